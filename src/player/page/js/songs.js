  // The name a URL plays under before its song tells its title, as the player names it.
  var fileName = function (url) {
    var query = url.indexOf('?');
    if (query >= 0) {
      var fields = url.slice(query + 1).split('&');
      for (var k = 0; k < fields.length; k++)
        if (fields[k].slice(0, 4) === 'mp3=') return decodeURIComponent(fields[k].slice(4).replace(/\+/g, ' '));
    }
    var path = url.split(/[?#]/)[0];
    var name = path.slice(path.lastIndexOf('/') + 1);
    try { name = decodeURIComponent(name); } catch (e) { /* as it is */ }
    return name.replace(/\.(swf|mp3)$/i, '');
  };
  var songs = config.songs;
  if (params.get('playlist')) {
    songs = params.get('playlist').split('|').map(function (url) { return { url: url, title: '', cover: '' }; });
  }
  // Only what the player itself would load: a path on this site, no scheme, no "//".
  var allowed = function (url) {
    return typeof url === 'string' && url !== '' && !/^[\/\\]{2}/.test(url) && !/[\x00-\x20\x7f]/.test(url) &&
      !/^[^\/?#]*:/.test(url);
  };

