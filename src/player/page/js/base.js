  var config = window.zorbeConfig;
  var byId = function (id) { return document.getElementById(id); };
  var status = byId('zorbe-status');
  var params = new URLSearchParams(location.search);
  // ?embed=1: the movie and its controls, for a frame in another page.
  if (params.get('embed') === '1') document.documentElement.classList.add('zorbe-embed');
