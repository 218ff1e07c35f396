  var current = -1;
  var lastState = null;
  var marked = -1;
  var markCurrent = function (index) {
    if (index !== marked) {
      if (entries[marked]) entries[marked].removeAttribute('aria-current');
      if (entries[index]) entries[index].setAttribute('aria-current', 'true');
      marked = index;
      showInList(index);
    }
    if (index === current) return;
    current = index;
    remember('song', index + 1);
    var address = new URLSearchParams(location.search);
    if (address.get('song') !== String(index + 1)) {
      address.set('song', String(index + 1));
      address.delete('t');
      history.replaceState(history.state, '', '?' + address.toString() + location.hash);
    }
  };
  var announce = byId('zorbe-now');
  var songStarted = function (index) {
    var state = readState();
    if (!state) return;
    markCurrent(index);
    var song = songs[index];
    if (entries[index] && !song.title && state.title) entries[index].textContent = state.title;
    learn(index, state.title + ' ' + state.artist + ' ' + state.album);
    document.title = state.artist ? state.title + ' - ' + state.artist : state.title;
    announce.textContent = 'Now playing: ' + document.title;
    if ('mediaSession' in navigator && typeof MediaMetadata === 'function') {
      var artwork = state.cover ? [{ src: new URL(state.cover, document.baseURI).href }] : [];
      navigator.mediaSession.metadata = new MediaMetadata({ title: state.title, artist: state.artist, album: state.album, artwork: artwork });
    }
    keepOnly([index, state.upcoming]);
    if (state.upcoming >= 0) fetchAhead(state.upcoming);
  };
  window.ZORBE.handler.page = function (kind, index) {
    // Called from inside the movie: answered once the movie's call has returned.
    setTimeout(function () {
      refresh();
      if (kind === ZORBE.event.loading) {
        markCurrent(index);
        fetchAhead(index, function (fraction) { api(ZORBE.method.progress, index, fraction); });
      } else if (kind === ZORBE.event.song) {
        songStarted(index);
      } else if (kind === ZORBE.event.error) {
        var state = readState();
        if (state) announce.textContent = state.message;
      }
    }, 0);
  };

