  var player = null;
  var api = function (name) {
    if (!player || typeof player[name] !== 'function') return undefined;
    try { return player[name].apply(player, Array.prototype.slice.call(arguments, 1)); } catch (e) { return undefined; }
  };

