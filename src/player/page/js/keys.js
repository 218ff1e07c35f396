  // The player's keys anywhere on the page, except in form fields and in the movie, which
  // has them itself; Space and Enter still press a focused button.
  var keys = { 32: 1, 75: 1, 37: 1, 39: 1, 80: 1, 78: 1, 38: 1, 40: 1, 77: 1 };
  document.addEventListener('keydown', function (event) {
    if (event.defaultPrevented || event.ctrlKey || event.metaKey || event.altKey || !keys[event.keyCode]) return;
    var target = event.target;
    if (target && (target.isContentEditable || /^(INPUT|TEXTAREA|SELECT)$/.test(target.tagName))) return;
    if (player && (target === player || player.contains(target))) return;
    if (target && target.tagName === 'BUTTON' && (event.keyCode === 32 || event.keyCode === 13)) return;
    if (api('zorbeKey', event.keyCode, event.shiftKey) !== undefined) event.preventDefault();
  });

