  // Songs are fetched ahead and held, and the runtime's own fetch of one is answered with
  // what was fetched (or is still arriving): the first song while the runtime loads, the
  // next one while a song plays. Only the current and the next song are held.
  var pageFetch = window.fetch.bind(window);
  var held = {};
  var keyOf = function (url) { return new URL(url, document.baseURI).href; };
  var fetchAhead = function (index, onProgress) {
    var song = songs[index];
    if (!song || !allowed(song.url)) return;
    var key = keyOf(song.url);
    if (held[key]) {
      if (onProgress) held[key].onProgress = onProgress;
      return;
    }
    var entry = held[key] = { onProgress: onProgress };
    entry.promise = pageFetch(key).then(function (response) {
      if (!response.ok || !response.body) throw new Error(String(response.status));
      var total = Number(response.headers.get('content-length')) || 0;
      var type = response.headers.get('content-type') || 'application/x-shockwave-flash';
      var parts = [];
      var done = 0;
      var reader = response.body.getReader();
      var pump = function () {
        return reader.read().then(function (part) {
          if (part.done) return new Blob(parts, { type: type });
          parts.push(part.value);
          done += part.value.length;
          if (entry.onProgress && total > 0) entry.onProgress(done / total);
          return pump();
        });
      };
      return pump();
    }).catch(function () {
      if (held[key] === entry) delete held[key];
      return null;
    });
  };
  var keepOnly = function (indices) {
    var keep = {};
    indices.forEach(function (i) { if (songs[i] && allowed(songs[i].url)) keep[keyOf(songs[i].url)] = true; });
    Object.keys(held).forEach(function (key) { if (!keep[key]) delete held[key]; });
  };
  window.fetch = function (input, init) {
    var request = typeof input === 'string' ? null : input;
    var url = request ? request.url : String(input);
    var method = (init && init.method) || (request && request.method) || 'GET';
    var entry = method.toUpperCase() === 'GET' ? held[keyOf(url)] : null;
    if (!entry) return pageFetch(input, init);
    return entry.promise.then(function (blob) {
      if (!blob) return pageFetch(input, init);
      var response = new Response(blob, { status: 200, headers: { 'Content-Type': blob.type } });
      Object.defineProperty(response, 'url', { value: keyOf(url) });
      return response;
    });
  };
  var first = Math.floor(Number(params.get('song'))) - 1;
  if (!(first >= 0 && first < songs.length)) first = Number(stored.song) - 1;
  if (!(first >= 0 && first < songs.length)) first = 0;
  fetchAhead(first, function (fraction) {
    if (!player || !player.ZORBE.methodName.state) status.textContent = 'Loading the player\u2026 (song ' + (first + 1) + ': ' + Math.floor(fraction * 100) + ' %)';
    api(ZORBE.method.progress, first, fraction);
  });

