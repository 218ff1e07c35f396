// The page: the form made from the option table, a row per file, the conversions in a
// worker one file at a time, the downloads, and the player fed from memory.
'use strict';
(function () {
  // The fields of the form: the option table's CGI keys that the browser can act on.
  const FORM_KEYS = ['fps', 'spectrum', 'stop', 'goto', 'id3v2', 'utf8'];
  const byId = (id) => document.getElementById(id);
  const rowsBody = byId('rows').querySelector('tbody');
  const queue = [];
  const songs = [];  // the converted ones, in order: { name, url, blob, title }
  let worker = null;
  let current = null;
  let nextId = 1;
  let optionsReady = null;
  let playerRequest = 0;
  let player = null;
  // The songs of this visit, in a cache of its own (another tab keeps its own): dropped when
  // the page goes, and those of visits a day old, which could not drop theirs, at the next.
  const SONGS_PREFIX = 'zorbe-web-songs-';
  const SESSION = `${Date.now().toString(36)}-${Math.random().toString(36).slice(2, 8)}`;
  const SONGS_CACHE = SONGS_PREFIX + SESSION;
  const STALE_MS = 24 * 3600 * 1000;

  const state = window.zorbeWeb = { converting: false, converted: 0, failed: 0, cancelled: 0, heapBytes: 0 };

  function startWorker() {
    try {
      worker = new Worker('worker.js');
    } catch (error) {
      converterMissing();
      throw error;
    }
    worker.onmessage = (event) => onWorkerMessage(event.data);
    worker.onerror = converterMissing;
    let resolve;
    optionsReady = new Promise((r) => { resolve = r; });
    worker.addEventListener('message', (event) => { if (event.data.type === 'options') resolve(event.data.options); });
  }

  // Opened from a file, or where the module cannot load, nothing converts: say how to serve it.
  function converterMissing() {
    if (state.ready) return;
    byId('fields').textContent = location.protocol === 'file:'
      ? 'The converter runs from a web server, not from a file: serve this folder (for example '
        + 'python3 -m http.server -d build/web 8000) and open it from there.'
      : 'The converter could not be loaded (worker.js, zorbe-web.js and zorbe-web.wasm beside this page).';
  }

  function el(tag, attrs = {}, text) {
    const node = document.createElement(tag);
    for (const [k, v] of Object.entries(attrs)) node.setAttribute(k, v);
    if (text !== undefined) node.textContent = text;
    return node;
  }

  function buildForm(table) {
    const fields = byId('fields');
    fields.textContent = '';
    for (const key of FORM_KEYS) {
      const row = table.find((r) => r.key === key && !r.transcoding);
      if (!row) continue;
      // A key of the request alone (goto) has its help on its command-line row.
      const help = row.usage.length ? row.usage : (table.find((r) => r.commandLine === `-${key}`) || row).usage;
      const set = el('fieldset');
      set.appendChild(el('label', { for: `option-${key}` }, key));
      set.appendChild(el('input', { id: `option-${key}`, name: key, type: 'text', autocomplete: 'off' }));
      set.appendChild(el('div', { class: 'help' }, help.slice(1).join('').replace(/\t/g, '').trim()));
      fields.appendChild(set);
    }
  }

  function fieldsText() {
    const lines = [];
    for (const input of byId('options').querySelectorAll('input[name]'))
      if (input.value !== '') lines.push(`${input.name}=${input.value.replace(/\n/g, ' ')}`);
    return lines.join('\n');
  }

  function addFiles(files) {
    for (const file of files) {
      const row = el('tr', { class: 'waiting' });
      const cells = {};
      for (const name of ['file', 'title', 'artist', 'format', 'progress', 'movie']) {
        cells[name] = el('td', { class: name });
        row.appendChild(cells[name]);
      }
      cells.file.textContent = file.name;
      const bar = el('progress', { max: String(file.size || 1), value: '0' });
      cells.progress.appendChild(bar);
      rowsBody.appendChild(row);
      queue.push({ id: nextId++, file, row, cells, bar });
    }
    pump();
  }

  function pump() {
    if (current || queue.length === 0) {
      state.converting = !!current;
      byId('cancel').disabled = !current;
      // The player takes the batch when it is done, so that a song it plays is not cut off
      // by each one converted after it.
      if (!current && songs.length !== state.playerSongs) refreshPlayer();
      return;
    }
    current = queue.shift();
    state.converting = true;
    byId('cancel').disabled = false;
    current.row.className = 'converting';
    worker.postMessage({ type: 'convert', id: current.id, file: current.file, fields: fieldsText() });
  }

  function uniqueName(name) {
    let candidate = name;
    for (let n = 2; songs.some((s) => s.name === candidate); n++) candidate = name.replace(/\.swf$/, `-${n}.swf`);
    return candidate;
  }

  function finish(job, answer) {
    const { cells, row } = job;
    cells.title.textContent = answer.title;
    cells.artist.textContent = answer.artist;
    cells.format.textContent = answer.format;
    const lines = [...answer.lines, ...answer.errors].join('\n');
    if (answer.ok) {
      job.bar.value = job.bar.max;
      const name = uniqueName(answer.output);
      const url = URL.createObjectURL(answer.movie);
      const link = el('a', { href: url, download: name }, name);
      cells.movie.appendChild(link);
      cells.movie.appendChild(el('span', { class: 'size' }, ` ${answer.movie.size.toLocaleString('en')} bytes`));
      const song = { name, url, blob: answer.movie, title: answer.shownTitle || name, fps: answer.fps,
        path: `${job.id}/${name}` };
      // The cover beside the movie, named as -player names it (song.cover.jpg).
      if (answer.cover) song.cover = `${job.id}/${name.replace(/\.swf$/, '')}.cover.${answer.cover.extension}`;
      song.kept = 'caches' in window ? Promise.all([
        keep(urlPath(song.path), answer.movie, 'application/x-shockwave-flash'),
        answer.cover ? keep(urlPath(song.cover), answer.cover.blob, answer.cover.blob.type) : null,
      ]).catch(() => {}) : Promise.resolve();
      songs.push(song);
      row.className = 'done';
      state.converted++;
      byId('download-all').disabled = false;
    } else {
      row.className = 'failed';
      state.failed++;
    }
    cells.progress.appendChild(el('div', { class: 'lines' }, lines));
    state.heapBytes = Math.max(state.heapBytes, answer.heapBytes || 0);
    state.lastMs = answer.ms;
  }

  function onWorkerMessage(message) {
    if (message.type === 'options') return;
    if (message.type === 'failed' && !current) return converterMissing();
    if (message.type === 'player') return showPlayer(message);
    const job = current;
    if (!job || message.id !== job.id) return;
    if (message.type === 'progress') {
      job.bar.value = message.read;
      return;
    }
    if (message.type === 'done') finish(job, message.answer);
    if (message.type === 'failed') {
      job.row.className = 'failed';
      job.cells.movie.textContent = message.message;
      state.failed++;
    }
    current = null;
    pump();
  }

  // Ends the conversion under way and those waiting; a new worker takes the next files.
  function cancel() {
    if (!current) return;
    worker.terminate();
    for (const job of [current, ...queue.splice(0)]) {
      job.row.className = 'cancelled';
      job.cells.movie.textContent = 'Cancelled';
      state.cancelled++;
    }
    current = null;
    startWorker();
    pump();
  }

  function downloadAll() {
    if (songs.length === 0) return;
    Promise.all(songs.map((s) => s.blob.arrayBuffer())).then((buffers) => {
      const entries = {};
      songs.forEach((s, i) => { entries[s.name] = [new Uint8Array(buffers[i]), { level: 0 }]; });
      const zip = new Blob([window.fflate.zipSync(entries)], { type: 'application/zip' });
      const link = el('a', { href: URL.createObjectURL(zip), download: 'movies.zip' });
      link.id = 'zip-link';
      const old = byId('zip-link');
      if (old) old.remove();
      document.body.appendChild(link);
      link.hidden = true;
      link.click();
    });
  }

  // The player loads only URLs of the page's own site, so its page, its movie and the songs
  // are kept in the page's cache under songs/SESSION/, where the service worker serves them
  // from (and the runtime from ruffle/ beside the page); nothing goes to the network.
  const cleared = 'caches' in window ? caches.keys().then((keys) => Promise.all(keys
    .filter((k) => k.startsWith(SONGS_PREFIX) && Date.now() - parseInt(k.slice(SONGS_PREFIX.length), 36) > STALE_MS)
    .map((k) => caches.delete(k)))).catch(() => {}) : Promise.resolve();
  addEventListener('pagehide', () => { if ('caches' in window) caches.delete(SONGS_CACHE); });
  function songsCache() { return cleared.then(() => caches.open(SONGS_CACHE)); }

  function keep(relative, body, type) {
    return songsCache().then((cache) => cache.put(new URL(`songs/${SESSION}/${relative}`, location.href),
      new Response(body, { headers: { 'content-type': type } })));
  }

  // As the module percent-encodes the songs' paths for the player: UTF-8 bytes other than
  // letters, digits, "-._~" and "/".
  function urlPath(text) {
    let out = '';
    for (const byte of new TextEncoder().encode(text)) {
      const c = String.fromCharCode(byte);
      out += /[A-Za-z0-9\-._~\/]/.test(c) ? c : `%${byte.toString(16).toUpperCase().padStart(2, '0')}`;
    }
    return out;
  }

  function playerReady() {
    return state.runtime && navigator.serviceWorker && navigator.serviceWorker.controller;
  }

  function refreshPlayer() {
    if (!playerReady() || songs.length === 0) return;
    playerRequest++;
    state.playerSongs = songs.length;
    Promise.all(songs.map((s) => s.kept)).then(() => worker.postMessage({ type: 'player', id: playerRequest,
      fps: songs[0].fps, movieName: `player-${playerRequest}.swf`,
      songs: songs.map((s) => ({ path: s.path, title: s.title, cover: s.cover })) }));
  }

  function showPlayer(message) {
    if (message.id !== playerRequest || !message.movie) return;
    const id = message.id;
    Promise.all([keep(`player-${id}.swf`, message.movie, 'application/x-shockwave-flash'),
      keep(`player-${id}.html`, message.page, 'text/html; charset=utf-8')]).then(() => {
      if (id !== playerRequest) return;
      if (!player) {
        player = el('iframe', { id: 'player-frame', title: 'Player' });
        byId('stage').appendChild(player);
      }
      player.src = `songs/${SESSION}/player-${id}.html`;
      state.playerPage = player.src;
    });
  }

  // The player page runs the runtime itself; here it is only looked for.
  function lookForRuntime() {
    fetch('ruffle/ruffle.js').then((response) => {
      state.runtime = response.ok;
      if (response.ok) refreshPlayer();
      else byId('player-missing').hidden = false;
    }, () => { state.runtime = false; byId('player-missing').hidden = false; });
  }

  const drop = byId('drop');
  drop.addEventListener('dragover', (e) => { e.preventDefault(); drop.classList.add('over'); });
  drop.addEventListener('dragleave', () => drop.classList.remove('over'));
  drop.addEventListener('drop', (e) => {
    e.preventDefault();
    drop.classList.remove('over');
    addFiles([...e.dataTransfer.files]);
  });
  // The drop zone takes the keyboard too: Enter or Space opens the picker.
  drop.addEventListener('keydown', (e) => {
    if (e.key !== 'Enter' && e.key !== ' ') return;
    e.preventDefault();
    byId('files').click();
  });
  byId('files').addEventListener('change', (e) => { addFiles([...e.target.files]); e.target.value = ''; });
  byId('cancel').addEventListener('click', cancel);
  byId('download-all').addEventListener('click', downloadAll);

  startWorker();
  optionsReady.then((table) => { buildForm(table); state.ready = true; });
  lookForRuntime();
  if ('serviceWorker' in navigator && location.protocol.startsWith('http')) {
    navigator.serviceWorker.register('sw.js');
    navigator.serviceWorker.addEventListener('controllerchange', refreshPlayer);
  }
})();
