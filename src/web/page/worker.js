// The conversion worker: the WebAssembly module, one file at a time. The file is mounted
// (WORKERFS reads slices of it as the driver asks), the movie comes back in pieces that are
// kept here, outside the module's memory, and leaves as a Blob. The page cancels by
// ending the worker.
'use strict';
importScripts('zorbe-web.js');

// Pieces of the movie in blocks of 1 MiB; the header's length is patched in place at the end.
class MovieSink {
  constructor() {
    this.blocks = [];
    this.block = new Uint8Array(1 << 20);
    this.used = 0;
    this.length = 0;
  }
  write(bytes) {
    let at = 0;
    while (at < bytes.length) {
      if (this.used === this.block.length) this.closeBlock();
      const n = Math.min(bytes.length - at, this.block.length - this.used);
      this.block.set(bytes.subarray(at, at + n), this.used);
      this.used += n;
      at += n;
    }
    this.length += bytes.length;
    return true;
  }
  closeBlock() {
    this.blocks.push(this.block.slice(0, this.used));
    this.block = new Uint8Array(1 << 20);
    this.used = 0;
  }
  overwrite(offset, bytes) {
    if (offset < 0 || offset + bytes.length > this.length) return false;
    let start = 0;
    for (const block of [...this.blocks, this.block.subarray(0, this.used)]) {
      for (let i = 0; i < bytes.length; i++) {
        const at = offset + i - start;
        if (at >= 0 && at < block.length) block[at] = bytes[i];
      }
      start += block.length;
    }
    return true;
  }
  blob() {
    if (this.used > 0) this.closeBlock();
    return new Blob(this.blocks, { type: 'application/x-shockwave-flash' });
  }
}

let module = null;
const ready = ZorbeWeb().then((m) => {
  module = m;
  m.FS.mkdir('/in');
  postMessage({ type: 'options', options: JSON.parse(m.ccall('zorbe_web_options', 'string', [], [])) });
});

// The name the driver is given: a name that does not end in ".mp3" would make it look
// for "NAME.mp3"; the browser has the file itself, so the contents decide.
function mountName(name) {
  const safe = name.replace(/\//g, '_') || 'song';
  return /\.mp3$/i.test(safe) ? safe : `${safe}.mp3`;
}

function convert({ id, file, fields }) {
  const name = mountName(file.name);
  // Progress: how far into the file the driver has read.
  const reading = new File([file], name);
  const slice = reading.slice.bind(reading);
  let lastPost = 0;
  reading.slice = (start, end, type) => {
    const now = Date.now();
    if (now - lastPost > 100) {
      lastPost = now;
      postMessage({ type: 'progress', id, read: Math.min(end ?? file.size, file.size), size: file.size });
    }
    return slice(start, end, type);
  };
  const dir = `/in/${id}`;
  module.FS.mkdir(dir);
  module.FS.mount(module.WORKERFS, { files: [reading] }, dir);
  const sink = new MovieSink();
  module.zorbeSink = sink;
  module.zorbeCover = null;
  const started = performance.now();
  let answer;
  try {
    const output = file.name.replace(/\.[^.]*$/, '') + '.swf';
    answer = JSON.parse(module.ccall('zorbe_web_convert', 'string', ['string', 'string', 'string'],
      [`${dir}/${name}`, output, fields]));
    answer.output = output;
  } finally {
    module.FS.unmount(dir);
    module.FS.rmdir(dir);
    module.zorbeSink = null;
  }
  answer.ms = performance.now() - started;
  answer.heapBytes = module.HEAPU8.length;
  if (answer.ok) answer.movie = sink.blob();
  const cover = module.zorbeCover;
  module.zorbeCover = null;
  if (answer.ok && cover) answer.cover = { blob: new Blob([cover.bytes], { type: cover.png ? 'image/png' : 'image/jpeg' }),
    extension: cover.png ? 'png' : 'jpg' };
  postMessage({ type: 'done', id, answer });
}

// The player's movie and its page (the one -player writes), for songs named relative to it.
function makePlayer({ id, songs, fps, movieName }) {
  const sink = new MovieSink();
  module.zorbeSink = sink;
  const list = songs.map((s) => `${s.path}\t${s.title.replace(/[\t\n]/g, ' ')}\t${s.cover || ''}`).join('\n');
  const page = module.ccall('zorbe_web_player', 'string', ['string', 'number', 'string'], [list, fps, movieName]);
  module.zorbeSink = null;
  postMessage({ type: 'player', id, movie: page ? sink.blob() : null, page });
}

onmessage = (event) => {
  ready.then(() => {
    try {
      if (event.data.type === 'convert') convert(event.data);
      else if (event.data.type === 'player') makePlayer(event.data);
    } catch (error) {
      postMessage({ type: 'failed', id: event.data.id, message: String(error && error.message || error) });
    }
  });
};
