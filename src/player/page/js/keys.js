  // The player's keys anywhere on the page, except in form fields and in the movie, which
  // has them itself; Space and Enter still press a focused button.
  var keys = ZORBE.keyCodes;
  document.addEventListener('keydown', function (event) {
    if (event.defaultPrevented || event.ctrlKey || event.metaKey || event.altKey || !keys[event.keyCode]) return;
    var target = event.target;
    if (target && (target.isContentEditable || /^(INPUT|TEXTAREA|SELECT)$/.test(target.tagName))) return;
    if (player && (target === player || player.contains(target))) return;
    if (target && target.tagName === 'BUTTON' && (event.keyCode === 32 || event.keyCode === 13)) return;
    if (api(ZORBE.method.key, event.keyCode, event.shiftKey) !== undefined) event.preventDefault();
  });

