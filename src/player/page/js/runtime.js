  // The runtime's element: one tab stop with a role, a name and its keys described; the
  // runtime's own notice about a missing graphics card (drawn over the movie, taking the
  // first click, and not to be turned off by configuration in 0.6.0) hidden.
  var preparePlayer = function () {
    player.id = 'zorbe-player';
    player.tabIndex = 0;
    player.setAttribute('role', 'region');
    player.setAttribute('aria-label', 'Music player');
    player.setAttribute('aria-describedby', 'zorbe-keys');
    player.addEventListener('focusin', ringOn);
    player.addEventListener('focusout', ringOff);
    var inside = player.shadowRoot;
    if (!inside) return;
    var style = document.createElement('style');
    style.textContent = '#hardware-acceleration-modal { display: none !important; }';
    inside.appendChild(style);
    oneTabStop();
  };
  // The element hands its focus on to the first tab stop inside: that is to be the runtime's
  // drawing area, which takes the keys, not its hidden (aria-hidden) field for typing.
  var oneTabStop = function () {
    var inside = player.shadowRoot;
    var typingField = inside && inside.getElementById('virtual-keyboard');
    var area = inside && inside.getElementById('container');
    if (typingField) typingField.tabIndex = -1;
    if (area) area.tabIndex = 0;
  };
  window.zorbeStart = function () {
    player = window.RufflePlayer.newest().createPlayer();
    preparePlayer();
    byId('zorbe-stage').appendChild(player);
    if (chosen >= 0) {
      flashVars.set('song', String(chosen + 1));
      flashVars.delete('t');
    }
    player.ruffle().load({ url: config.movie, parameters: flashVars.toString() });
    var waiting = setInterval(function () {
      if (typeof player.ZORBE.methodName.state !== 'function') return;
      clearInterval(waiting);
      status.hidden = true;
      controls.hidden = false;
      oneTabStop();
      var state = readState();
      if (state && chosen >= 0 && state.index !== chosen) api(ZORBE.method.go, chosen);
      chosen = -1;
      refresh();
      setInterval(refresh, 500);
    }, 100);
  };
  window.zorbeMissing = function () {
    status.hidden = true;
    byId('zorbe-missing').hidden = false;
  };
  var runtime = document.createElement('script');
  runtime.src = 'ruffle/ruffle.js';
  runtime.onload = window.zorbeStart;
  runtime.onerror = window.zorbeMissing;
  document.body.appendChild(runtime);
