  // The list: a button per song (the one playing marked) and a link to download it; a
  // search field filters it by title, and by artist and album once a song has told them.
  var list = byId('zorbe-list');
  var search = byId('zorbe-search');
  var found = byId('zorbe-found');
  var chosen = -1;  // a song clicked before the movie could take it
  var items = [];
  var searchText = [];
  var choose = function (i) {
    if (ready()) {
      api(ZORBE.method.go, i);
      return;
    }
    if (!markCurrent) return;  // a page that cannot play
    chosen = i;
    markCurrent(i);
    loadFirst(i);
  };
  var fragment = document.createDocumentFragment();
  var entries = songs.map(function (song, i) {
    var item = document.createElement('li');
    var number = document.createElement('span');
    number.className = 'zorbe-number';
    number.setAttribute('aria-hidden', 'true');
    number.textContent = (i + 1) + '.';
    item.appendChild(number);
    var button = document.createElement('button');
    button.type = 'button';
    button.textContent = song.title || fileName(song.url);
    button.addEventListener('click', function () { choose(i); });
    item.appendChild(button);
    if (allowed(song.url)) {
      var link = document.createElement('a');
      link.href = song.url;
      link.download = '';
      link.className = 'zorbe-download';
      link.textContent = 'Download';
      link.setAttribute('aria-label', 'Download ' + button.textContent);
      item.appendChild(link);
    }
    fragment.appendChild(item);
    items.push(item);
    searchText.push(button.textContent.toLowerCase());
    return button;
  });
  list.appendChild(fragment);
  var learn = function (i, text) {
    if (searchText[i] !== undefined && searchText[i].indexOf(text.toLowerCase()) < 0) searchText[i] += ' ' + text.toLowerCase();
  };
  var filter = function () {
    var words = search.value.toLowerCase().split(/\s+/).filter(Boolean);
    var shown = 0;
    items.forEach(function (item, i) {
      var match = words.every(function (word) { return searchText[i].indexOf(word) >= 0; });
      if (item.hidden === match) item.hidden = !match;
      if (match) shown += 1;
    });
    found.textContent = words.length ? shown + ' of ' + items.length + ' songs' : '';
  };
  search.addEventListener('input', filter);
  byId('zorbe-search-box').hidden = false;
  // The song that plays is scrolled into the list's view, unless the visitor is moving the list.
  var listTouched = 0;
  ['wheel', 'touchstart', 'pointerdown', 'keydown'].forEach(function (kind) {
    list.addEventListener(kind, function () { listTouched = Date.now(); }, { passive: true });
  });
  var showInList = function (i) {
    var item = items[i];
    if (!item || item.hidden || Date.now() - listTouched < 4000) return;
    var top = item.offsetTop;
    if (top >= list.scrollTop && top + item.offsetHeight <= list.scrollTop + list.clientHeight) return;
    list.scrollTop = Math.max(0, top - (list.clientHeight - item.offsetHeight) / 2);
  };

