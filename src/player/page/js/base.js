  var config = window.zorbeConfig;
  var byId = function (id) { return document.getElementById(id); };
  var status = byId('zorbe-status');
  var params = new URLSearchParams(location.search);
