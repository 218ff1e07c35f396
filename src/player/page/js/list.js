  // The list: a button per song; the one playing is marked.
  var list = byId('zorbe-list');
  var entries = songs.map(function (song, i) {
    var item = document.createElement('li');
    var button = document.createElement('button');
    button.type = 'button';
    button.textContent = song.title || fileName(song.url);
    button.addEventListener('click', function () { api(ZORBE.method.go, i); });
    item.appendChild(button);
    list.appendChild(item);
    return button;
  });

