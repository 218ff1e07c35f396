  if ('mediaSession' in navigator) {
    var actions = {
      play: function () { api(ZORBE.method.play); },
      pause: function () { api(ZORBE.method.pause); },
      previoustrack: function () { api(ZORBE.method.previous); },
      nexttrack: function () { api(ZORBE.method.next); },
      seekto: function (details) { seekTo(details.seekTime); },
      seekbackward: function () { api(ZORBE.method.key, ZORBE.key.seekBack, false); },
      seekforward: function () { api(ZORBE.method.key, ZORBE.key.seekForward, false); },
    };
    Object.keys(actions).forEach(function (name) {
      try { navigator.mediaSession.setActionHandler(name, actions[name]); } catch (e) { /* not in this browser */ }
    });
  }

