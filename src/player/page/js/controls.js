  // The page's own controls, for keyboards and screen readers; they show what the movie shows.
  var controls = byId('zorbe-controls');
  var play = byId('zorbe-play');
  var mute = byId('zorbe-mute');
  var shuffle = byId('zorbe-shuffle');
  var repeat = byId('zorbe-repeat');
  var volume = byId('zorbe-volume');
  var repeatNext = { off: 'all', all: 'one', one: 'off' };
  byId('zorbe-previous').addEventListener('click', function () { api(ZORBE.method.previous); });
  byId('zorbe-next').addEventListener('click', function () { api(ZORBE.method.next); });
  play.addEventListener('click', function () { api(lastState && lastState.playing ? ZORBE.method.pause : ZORBE.method.play); });
  mute.addEventListener('click', function () { api(ZORBE.method.mute, !(lastState && lastState.muted)); });
  shuffle.addEventListener('click', function () { api(ZORBE.method.shuffle, !(lastState && lastState.shuffle)); });
  repeat.addEventListener('click', function () { api(ZORBE.method.repeat, repeatNext[lastState ? lastState.repeat : 'all']); });
  volume.addEventListener('input', function () { api(ZORBE.method.volume, Number(volume.value)); });
  var showState = function (state) {
    lastState = state;
    // While a song loads to be played a press stops that.
    var loading = state.playing && state.state === 'loading';
    play.textContent = loading ? 'Loading\u2026' : state.playing ? 'Pause' : 'Play';
    play.setAttribute('aria-label', loading ? 'Loading; press to pause' : state.playing ? 'Pause' : 'Play');
    mute.setAttribute('aria-pressed', state.muted ? 'true' : 'false');
    shuffle.setAttribute('aria-pressed', state.shuffle ? 'true' : 'false');
    repeat.textContent = 'Repeat: ' + state.repeat;
    repeat.setAttribute('aria-label', 'Repeat: ' + state.repeat);
    if (document.activeElement !== volume) volume.value = String(state.volume);
    if (stored.volume !== state.volume) remember('volume', state.volume);
    if (!!stored.muted !== !!state.muted) remember('muted', state.muted ? 1 : 0);
    if (state.count > 0 && state.index !== current) markCurrent(state.index);
    if ('mediaSession' in navigator) {
      navigator.mediaSession.playbackState = state.playing ? 'playing' : 'paused';
      if (state.frames > 0 && state.fps > 0 && navigator.mediaSession.setPositionState) {
        var duration = state.frames / state.fps;
        try {
          navigator.mediaSession.setPositionState({ duration: duration, playbackRate: 1,
            position: Math.min(duration, Math.max(0, (state.frame - 1) / state.fps)) });
        } catch (e) { /* a state the browser refuses */ }
      }
    }
  };
  var refresh = function () {
    var state = readState();
    if (state) showState(state);
  };
  // A control's effect shows at once, not at the next poll.
  controls.addEventListener('click', function () { setTimeout(refresh, 0); });
  // The address of this song at this time (?song=N&t=S), to the clipboard.
  var copyButton = byId('zorbe-copy');
  var linkHere = function () {
    var address = new URLSearchParams(location.search);
    if (lastState) {
      address.set('song', String(lastState.index + 1));
      var seconds = lastState.fps > 0 ? Math.floor(Math.max(0, lastState.frame - 1) / lastState.fps) : 0;
      if (seconds > 0) address.set('t', String(seconds)); else address.delete('t');
    }
    return location.origin + location.pathname + '?' + address.toString();
  };
  var copied = function (text) {
    copyButton.textContent = text;
    setTimeout(function () { copyButton.textContent = 'Copy link'; }, 2000);
  };
  var copyByCommand = function (link) {
    var field = document.createElement('textarea');
    field.value = link;
    field.className = 'zorbe-hidden';
    document.body.appendChild(field);
    field.select();
    var done = false;
    try { done = document.execCommand('copy'); } catch (e) { done = false; }
    field.remove();
    copied(done ? 'Link copied' : 'Copying refused');
  };
  copyButton.addEventListener('click', function () {
    var link = linkHere();
    copyButton.setAttribute('data-link', link);
    if (navigator.clipboard && navigator.clipboard.writeText) {
      navigator.clipboard.writeText(link).then(function () { copied('Link copied'); }, function () { copyByCommand(link); });
    } else {
      copyByCommand(link);
    }
  });
  var seekTo = function (seconds) {
    if (lastState && lastState.frames > 1) api(ZORBE.method.seek, seconds * lastState.fps / (lastState.frames - 1));
  };
