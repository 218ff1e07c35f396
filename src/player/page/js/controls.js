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
    play.textContent = state.playing ? 'Pause' : 'Play';
    play.setAttribute('aria-label', state.playing ? 'Pause' : 'Play');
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
  var seekTo = function (seconds) {
    if (lastState && lastState.frames > 1) api(ZORBE.method.seek, seconds * lastState.fps / (lastState.frames - 1));
  };
