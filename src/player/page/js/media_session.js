  if ('mediaSession' in navigator) {
    var actions = {
      play: function () { api('zorbePlay'); },
      pause: function () { api('zorbePause'); },
      previoustrack: function () { api('zorbePrevious'); },
      nexttrack: function () { api('zorbeNext'); },
      seekto: function (details) { seekTo(details.seekTime); },
      seekbackward: function () { api('zorbeKey', 37, false); },
      seekforward: function () { api('zorbeKey', 39, false); },
    };
    Object.keys(actions).forEach(function (name) {
      try { navigator.mediaSession.setActionHandler(name, actions[name]); } catch (e) { /* not in this browser */ }
    });
  }

