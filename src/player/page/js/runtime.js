  window.zorbeStart = function () {
    player = window.RufflePlayer.newest().createPlayer();
    player.id = 'zorbe-player';
    player.tabIndex = 0;
    player.setAttribute('aria-label', 'Music player');
    byId('zorbe-stage').appendChild(player);
    player.ruffle().load({ url: config.movie, parameters: flashVars.toString() });
    var waiting = setInterval(function () {
      if (typeof player.ZORBE.methodName.state !== 'function') return;
      clearInterval(waiting);
      status.hidden = true;
      controls.hidden = false;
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
