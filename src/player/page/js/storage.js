  var storeKey = 'zorbe-player:' + location.pathname;
  var stored = {};
  try { stored = JSON.parse(localStorage.getItem(storeKey) || '{}') || {}; } catch (e) { stored = {}; }
  var remember = function (key, value) {
    stored[key] = value;
    try { localStorage.setItem(storeKey, JSON.stringify(stored)); } catch (e) { /* private mode */ }
  };

