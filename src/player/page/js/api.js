  var player = null;
  var api = function (name) {
    if (!player || typeof player[name] !== 'function') return undefined;
    try { return player[name].apply(player, Array.prototype.slice.call(arguments, 1)); } catch (e) { return undefined; }
  };
  // The movie runs and takes calls.
  var ready = function () { return !!player && typeof player.ZORBE.methodName.state === 'function'; };

