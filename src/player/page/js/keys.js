  // The player's keys anywhere on the page, except in text fields: also on a button or the
  // volume slider that was clicked last, where Space and the arrows would otherwise press
  // the button again or move the slider (Enter still presses a button). In the movie the
  // page takes them too, before the runtime, so that Tab and Shift+Tab leave the movie and
  // Escape gives the focus back to the page: the runtime keeps every key it is given.
  var keys = ZORBE.keyCodes;
  var inPlayer = function (target) { return !!player && (target === player || player.contains(target)); };
  var typing = function (target) {
    return !!target && (target.isContentEditable || /^(TEXTAREA|SELECT)$/.test(target.tagName) ||
      (target.tagName === 'INPUT' && !/^(range|button|checkbox|radio)$/.test(target.type)));
  };
  var tabStops = function () {
    return Array.prototype.filter.call(document.querySelectorAll('a[href], button, input, select, textarea, [tabindex]'),
      function (element) { return element.tabIndex >= 0 && !element.disabled && element.getClientRects().length > 0; });
  };
  // The tab stop before or after the movie, as the browser would take it; before the first
  // one, the page's heading, from where Tab comes back to the movie.
  var leavePlayer = function (back) {
    var stops = tabStops();
    var next = stops[stops.indexOf(player) + (back ? -1 : 1)];
    if (next) next.focus();
    else if (back) byId('zorbe-heading').focus();
    else player.blur();
  };
  var modified = function (event) { return event.ctrlKey || event.metaKey || event.altKey; };
  window.addEventListener('keydown', function (event) {
    if (!inPlayer(event.target) || modified(event)) return;
    var leave = event.key === 'Tab' || event.key === 'Escape';
    if (!leave && !keys[event.keyCode]) return;
    event.preventDefault();
    event.stopImmediatePropagation();
    if (event.key === 'Tab') leavePlayer(event.shiftKey);
    else if (event.key === 'Escape') player.blur();
    else api(ZORBE.method.key, event.keyCode, event.shiftKey);
  }, true);
  document.addEventListener('keydown', function (event) {
    if (event.defaultPrevented || modified(event) || !keys[event.keyCode]) return;
    if (typing(event.target) || inPlayer(event.target)) return;
    if (api(ZORBE.method.key, event.keyCode, event.shiftKey) !== undefined) event.preventDefault();
  });
  // A button pressed by Space fires on the key's release.
  document.addEventListener('keyup', function (event) {
    if (event.keyCode === 32 && !typing(event.target) && !inPlayer(event.target)) event.preventDefault();
  });
  // The movie's focus ring shows when the keyboard brought the focus there.
  var byKeyboard = false;
  document.addEventListener('keydown', function () { byKeyboard = true; }, true);
  document.addEventListener('pointerdown', function () { byKeyboard = false; }, true);
  var ringOn = function () { if (byKeyboard) player.classList.add('zorbe-focus'); };
  var ringOff = function () { player.classList.remove('zorbe-focus'); };

