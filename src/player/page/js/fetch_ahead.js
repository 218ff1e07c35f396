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
  // The runtime's own code (the .wasm file, most of a first visit's bytes) is counted as
  // it arrives, for the loading line.
  var runtimeBytes = { done: 0, total: 0, finished: false };
  var countRuntime = function (response) {
    if (!response.ok || !response.body || typeof ReadableStream !== 'function') return response;
    // A compressed file's length is not that of the bytes read.
    runtimeBytes.total = response.headers.get('content-encoding') ? 0 : Number(response.headers.get('content-length')) || 0;
    var reader = response.body.getReader();
    var counted = new ReadableStream({
      pull: function (controller) {
        return reader.read().then(function (part) {
          if (part.done) {
            runtimeBytes.finished = true;
            controller.close();
          } else {
            runtimeBytes.done += part.value.length;
            controller.enqueue(part.value);
          }
          showLoading();
        });
      },
      cancel: function (reason) { return reader.cancel(reason); },
    });
    return new Response(counted, { status: response.status, statusText: response.statusText, headers: response.headers });
  };
  window.fetch = function (input, init) {
    var request = typeof input === 'string' || input instanceof URL ? null : input;
    var url = request ? request.url : String(input);
    var method = (init && init.method) || (request && request.method) || 'GET';
    if (/\.wasm([?#]|$)/.test(url)) return pageFetch(input, init).then(countRuntime);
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
  // Until the movie runs: the runtime's bytes, then the first song's share.
  var firstShare = -1;
  var megabytes = function (bytes) { return (bytes / 1e6).toFixed(1); };
  var showLoading = function () {
    if (ready() || location.protocol === 'file:') return;
    var text = 'Loading the player\u2026';
    if (!runtimeBytes.finished && runtimeBytes.done > 0) {
      text += ' ' + megabytes(runtimeBytes.done) +
        (runtimeBytes.total >= runtimeBytes.done ? ' of ' + megabytes(runtimeBytes.total) : '') + ' MB';
    } else if (runtimeBytes.finished && firstShare >= 0) {
      text += ' (song ' + (first + 1) + ': ' + Math.floor(firstShare * 100) + ' %)';
    }
    status.textContent = text;
  };
  var loadFirst = function (index) {
    first = index;
    firstShare = -1;
    showLoading();
    fetchAhead(index, function (fraction) {
      if (first === index) firstShare = fraction;
      showLoading();
      api(ZORBE.method.progress, index, fraction);
    });
  };
  loadFirst(first);

