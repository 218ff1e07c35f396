// The converter in the browser (build/web, made by scripts/build-web.sh) in headless
// Chromium: files picked in the page become the command line's movies byte for byte, an
// unsupported file gets the command line's message and the others go on, "download all"
// holds every movie, a cancelled conversion is never marked done, the songs play in the
// player at once, and no request leaves for anything but the page's own files.
//
// ZORBE_MP3 names the native converter; ZORBE_WEB_DIR the built page (run.sh sets both;
// without ZORBE_WEB_DIR the cases skip).
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync, spawnSync } from 'node:child_process';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';

import { launchBrowser, RUNTIME_DIR } from './browser.js';
import { StaticServer } from './server.js';
import { makeSong } from './songs.js';

const webDir = process.env.ZORBE_WEB_DIR;
const skip = webDir && fs.existsSync(path.join(webDir, 'zorbe-web.wasm')) ? false
  : 'no browser build (set ZORBE_WEB_DIR to the folder scripts/build-web.sh made)';
const stage = {};

function run(program, args) {
  return execFileSync(program, args, { encoding: 'utf8', stdio: ['ignore', 'pipe', 'pipe'] });
}

// Junk of `bytes` bytes put into the middle of an MP3, at a frame's start or not.
function insertJunk(file, bytes) {
  const data = fs.readFileSync(file);
  const at = Math.floor(data.length / 2);
  fs.writeFileSync(file, Buffer.concat([data.subarray(0, at), Buffer.alloc(bytes, 0x55), data.subarray(at)]));
}

function makeFiles(dir) {
  const cover = path.join(dir, 'cover.png');
  run('ffmpeg', ['-v', 'error', '-f', 'lavfi', '-i', 'color=c=red:s=32x32', '-frames:v', '1', cover]);
  const first = makeSong(dir, 'first', {
    // Over 64 KiB of movie, so that its header is patched after the module handed it out;
    // the second song's stays within the module's first block.
    sampleRate: 44100, channels: 2, segments: [{ seconds: 4, frequency: 440 }, { seconds: 2, frequency: 880 }],
    tag: { title: 'Première chanson', artist: 'Zoë', album: 'Tests' }, lameArgs: ['--id3v2-only', '--ti', cover],
  });
  const second = makeSong(dir, 'second', {
    sampleRate: 22050, channels: 1, segments: [{ seconds: 3, noise: -10 }],
    tag: { title: 'Deuxième', artist: 'Ñu', album: 'B' }, lameArgs: ['-b', '32', '--id3v1-only'],
  });
  insertJunk(second.mp3, 3000);
  const png = path.join(dir, 'picture.mp3');
  fs.copyFileSync(cover, png);
  const flac = path.join(dir, 'lossless.flac');
  run('sox', ['-n', '-r', '48000', '-c', '2', '-b', '16', flac, 'synth', '1', 'sine', '500']);
  return { first: first.mp3, second: second.mp3, png, flac };
}

before(async () => {
  if (skip) return;
  stage.dir = fs.mkdtempSync(path.join(os.tmpdir(), 'zorbe-web-'));
  stage.files = makeFiles(stage.dir);
  // The command line's movies of the same files, in one run as the page converts them.
  // The PNG is not converted, so the run ends with status 1.
  const native = spawnSync(process.env.ZORBE_MP3, ['-spectrum', '1', '-utf8', '1', '-keep-going', '1',
    stage.files.first, stage.files.second, stage.files.png], { encoding: 'utf8' });
  assert.equal(native.status, 1, native.stderr);
  stage.native = native.stdout;
  stage.server = new StaticServer({ '/ruffle/': RUNTIME_DIR, '/': webDir });
  stage.origin = await stage.server.start();
  stage.runtime = await launchBrowser();
});

after(async () => {
  await stage.runtime?.close();
  await stage.server?.stop();
  if (stage.dir) fs.rmSync(stage.dir, { recursive: true, force: true });
});

// A fresh page with every request it makes recorded; waits for the form.
async function openPage() {
  const context = await stage.runtime.browser.newContext({ acceptDownloads: true });
  const page = await context.newPage();
  const requests = [];
  const responses = [];
  // The page's, its workers' and its service worker's requests alike.
  context.on('request', (request) => requests.push(request.url()));
  context.on('response', (response) => responses.push(response));
  const errors = [];
  page.on('pageerror', (error) => errors.push(String(error)));
  await page.goto(`${stage.origin}/index.html`);
  await page.waitForFunction(() => window.zorbeWeb && window.zorbeWeb.ready);
  return { context, page, requests, responses, errors };
}

async function setOptions(page, values) {
  for (const [key, value] of Object.entries(values)) await page.fill(`input[name="${key}"]`, value);
}

async function rowsOf(page) {
  return page.$$eval('#rows tbody tr', (rows) => rows.map((row) => ({
    state: row.className,
    file: row.querySelector('.file').textContent,
    title: row.querySelector('.title').textContent,
    artist: row.querySelector('.artist').textContent,
    format: row.querySelector('.format').textContent,
    lines: row.querySelector('.lines')?.textContent ?? '',
    link: row.querySelector('a[download]')?.getAttribute('download') ?? null,
    href: row.querySelector('a[download]')?.href ?? null,
  })));
}

async function blobBytes(page, url) {
  const text = await page.evaluate(async (u) => {
    const bytes = new Uint8Array(await (await fetch(u)).arrayBuffer());
    let s = '';
    for (let i = 0; i < bytes.length; i += 0x8000) s += String.fromCharCode(...bytes.subarray(i, i + 0x8000));
    return btoa(s);
  }, url);
  return Buffer.from(text, 'base64');
}

test('the page makes the command line\'s movies, reports the others and zips them', { skip }, async () => {
  const { context, page, requests, responses, errors } = await openPage();
  try {
    for (const key of ['fps', 'spectrum', 'stop', 'goto', 'id3v2', 'utf8'])
      assert.ok(await page.$(`input[name="${key}"]`), `the form has the field ${key}`);
    await setOptions(page, { spectrum: '1', utf8: '1' });
    await page.setInputFiles('#files', [stage.files.first, stage.files.second, stage.files.png, stage.files.flac]);
    await page.waitForFunction(() => window.zorbeWeb.converted + window.zorbeWeb.failed === 4, null, { timeout: 60000 });
    const rows = await rowsOf(page);
    assert.deepEqual(rows.map((r) => r.state), ['done', 'done', 'failed', 'failed']);

    // Byte for byte the command line's movies.
    for (const [row, mp3] of [[rows[0], stage.files.first], [rows[1], stage.files.second]]) {
      const name = path.basename(mp3, '.mp3') + '.swf';
      assert.equal(row.link, name);
      const native = fs.readFileSync(path.join(stage.dir, name));
      assert.ok(name === 'first.swf' ? native.length > 65536 : native.length < 65536, `${name}: ${native.length} bytes`);
      assert.ok((await blobBytes(page, row.href)).equals(native), `${name} differs from the command line's`);
    }
    // The texts and the format as the console shows them.
    assert.equal(rows[0].title, 'Première chanson');
    assert.equal(rows[0].artist, 'Zoë');
    assert.equal(rows[0].format, 'Stereo  44100 hz  128 kbps');
    assert.match(stage.native, /\tStereo {2}44100 hz {2}128 kbps\n/);
    assert.equal(rows[1].format, 'Mono  22050 hz  32 kbps');
    // From the ID3v1 tag at the file's end, its bytes read as Windows-1252.
    assert.equal(rows[1].title, 'Deuxième');
    assert.equal(rows[1].artist, 'Ñu');
    const skipped = /Skipped \d+ bytes that are not MPEG audio/.exec(stage.native);
    assert.ok(skipped, 'the command line skipped the junk');
    assert.ok(rows[1].lines.includes(skipped[0]), rows[1].lines);
    assert.ok(rows[0].lines.includes('(with frequency spectrum)'));
    // The command line's message for what it does not convert; the FLAC points at -transcode 1.
    assert.match(stage.native, /Unsupported format/);
    assert.equal(rows[2].lines, 'Unsupported format');
    assert.match(rows[3].lines, /^Unsupported format\n.*-transcode 1/);

    // "Download all" holds both movies.
    const download = page.waitForEvent('download');
    await page.click('#download-all');
    const zipPath = path.join(stage.dir, 'movies.zip');
    await (await download).saveAs(zipPath);
    const listing = run('unzip', ['-Z1', zipPath]).trim().split('\n').sort();
    assert.deepEqual(listing, ['first.swf', 'second.swf']);
    const unzipped = execFileSync('unzip', ['-p', zipPath, 'second.swf']);
    assert.ok(unzipped.equals(fs.readFileSync(path.join(stage.dir, 'second.swf'))));

    // The songs go into the player at once: its movie and theirs come from the page's own
    // cache, through its service worker, and never from the server.
    // One player for the batch, once it is done.
    await page.waitForFunction(() => /player-1\.html$/.test(window.zorbeWeb.playerPage ?? ''), null, { timeout: 30000 });
    const played = async () => (await Promise.all(responses.filter((r) => /\/songs\/.*\/(first|second)\.swf$/.test(r.url()))
      .map(async (r) => `${r.status()} ${path.basename(r.url())} ${(await r.body()).length}`)));
    for (let i = 0; i < 100 && (await played()).length === 0; i++) await page.waitForTimeout(100);
    assert.deepEqual((await played()).slice(0, 1), [`200 first.swf ${fs.statSync(path.join(stage.dir, 'first.swf')).size}`]);
    assert.equal(await page.$eval('#player-missing', (e) => e.hidden), true);
    // The player's page, as -player writes it, runs the runtime from the site's ruffle/.
    const playerFrame = () => page.frames().find((f) => /\/songs\/[^/]+\/player-1\.html$/.test(f.url()));
    for (let i = 0; i < 100 && !playerFrame(); i++) await page.waitForTimeout(100);
    const frame = playerFrame();
    assert.ok(frame, 'the player page is on the page');
    await frame.waitForLoadState();
    await frame.waitForSelector('#zorbe-player', { timeout: 30000 });
    assert.match(await frame.textContent('body'), /Première chanson[^]*Deuxième/);
    // The cover from the ID3v2 tag, beside the movie as -player puts it.
    const cover = fs.readFileSync(path.join(stage.dir, 'cover.png'));
    let shown = null;
    for (let i = 0; i < 100 && !shown; i++) {
      shown = responses.find((r) => /\/songs\/.*\/first\.cover\.png$/.test(r.url()));
      if (!shown) await page.waitForTimeout(100);
    }
    assert.ok(shown, 'the player asked for the cover');
    assert.ok((await shown.body()).equals(cover));

    // Nothing but the page's own files and its object URLs.
    const own = new Set(['/index.html', '/web.css', '/web.js', '/worker.js', '/zorbe-web.js', '/zorbe-web.wasm',
      '/vendor/fflate.js', '/sw.js', '/favicon.ico']);
    for (const url of requests) {
      if (url.startsWith('blob:')) continue;
      const parsed = new URL(url);
      assert.equal(parsed.origin, stage.origin, `a request left the page's site: ${url}`);
      assert.ok(own.has(parsed.pathname) || /^\/(ruffle|songs)\//.test(parsed.pathname), `not a file of the page: ${url}`);
    }
    for (const urlPath of stage.server.requests)
      assert.ok(own.has(urlPath) || urlPath.startsWith('/ruffle/'), `the server was asked for ${urlPath}`);
    assert.deepEqual(errors, []);
  } finally {
    await context.close();
  }
});

test('a cancelled conversion leaves no row marked done', { skip }, async () => {
  const long = makeSong(stage.dir, 'long', {
    sampleRate: 44100, channels: 2, segments: [{ seconds: 600, noise: -10 }], lameArgs: ['-b', '320'],
  });
  const { context, page, errors } = await openPage();
  try {
    await setOptions(page, { spectrum: '1' });
    await page.setInputFiles('#files', [long.mp3, stage.files.first]);
    await page.waitForFunction(() => {
      const bar = document.querySelector('#rows tbody tr progress');
      return bar && bar.value > 0;
    }, null, { timeout: 30000 });
    await page.click('#cancel');
    const rows = await rowsOf(page);
    assert.deepEqual(rows.map((r) => r.state), ['cancelled', 'cancelled']);
    assert.deepEqual(rows.map((r) => r.link), [null, null]);
    // The page goes on: a file picked after converts in a new worker.
    await page.setInputFiles('#files', [stage.files.first]);
    await page.waitForFunction(() => window.zorbeWeb.converted === 1, null, { timeout: 60000 });
    assert.deepEqual((await rowsOf(page)).map((r) => r.state), ['cancelled', 'cancelled', 'done']);
    assert.deepEqual(errors, []);
  } finally {
    await context.close();
  }
});

test('once visited, the page converts offline', { skip }, async () => {
  const { context, page, errors } = await openPage();
  try {
    await page.waitForFunction(() => navigator.serviceWorker.controller !== null, null, { timeout: 30000 });
    await context.setOffline(true);
    const before = stage.server.requests.length;
    await page.reload();
    await page.waitForFunction(() => window.zorbeWeb && window.zorbeWeb.ready, null, { timeout: 30000 });
    await page.setInputFiles('#files', [stage.files.first]);
    await page.waitForFunction(() => window.zorbeWeb.converted === 1, null, { timeout: 60000 });
    const [row] = await rowsOf(page);
    assert.equal(row.link, 'first.swf');
    assert.deepEqual(stage.server.requests.slice(before), [], 'nothing reached the server while offline');
    assert.deepEqual(errors, []);
  } finally {
    await context.close();
  }
});

// Each form field goes through the option table as the command line's option does.
const OPTION_SETS = [
  { fields: { fps: '25', stop: '2', goto: 'end', id3v2: '2' }, args: ['-fps', '25', '-stop', '2', '-goto', 'end', '-id3v2', '2'] },
  { fields: { fps: '0', stop: '1', id3v2: '0', utf8: '1', spectrum: '1' },
    args: ['-fps', '0', '-stop', '1', '-id3v2', '0', '-utf8', '1', '-spectrum', '1'] },
];

test('the form\'s fields make the movies of the same command-line options', { skip }, async () => {
  for (const { fields, args } of OPTION_SETS) {
    const out = path.join(stage.dir, `options-${args.join('')}.swf`);
    run(process.env.ZORBE_MP3, [...args, '-out', out, stage.files.first]);
    const { context, page, errors } = await openPage();
    try {
      await setOptions(page, fields);
      await page.setInputFiles('#files', [stage.files.first]);
      await page.waitForFunction(() => window.zorbeWeb.converted + window.zorbeWeb.failed === 1, null, { timeout: 60000 });
      const [row] = await rowsOf(page);
      assert.equal(row.state, 'done', row.lines);
      assert.ok((await blobBytes(page, row.href)).equals(fs.readFileSync(out)), `${args.join(' ')}: not the command line's movie`);
      assert.deepEqual(errors, []);
    } finally {
      await context.close();
    }
  }
});

test('a file dropped on the page converts as a picked one', { skip }, async () => {
  const { context, page, errors } = await openPage();
  try {
    const bytes = fs.readFileSync(stage.files.second).toString('base64');
    const transfer = await page.evaluateHandle((data) => {
      const dt = new DataTransfer();
      dt.items.add(new File([Uint8Array.from(atob(data), (c) => c.charCodeAt(0))], 'second.mp3'));
      return dt;
    }, bytes);
    await page.dispatchEvent('#drop', 'drop', { dataTransfer: transfer });
    await page.waitForFunction(() => window.zorbeWeb.converted + window.zorbeWeb.failed === 1, null, { timeout: 60000 });
    const [row] = await rowsOf(page);
    assert.equal(row.link, 'second.swf');
    // A fresh page, as a fresh command line: the default options, no state from an earlier song.
    const out = path.join(stage.dir, 'dropped.swf');
    run(process.env.ZORBE_MP3, ['-out', out, stage.files.second]);
    assert.ok((await blobBytes(page, row.href)).equals(fs.readFileSync(out)));
    assert.deepEqual(errors, []);
  } finally {
    await context.close();
  }
});

test('without ruffle/ the page converts and says how to add the player', { skip }, async () => {
  const bare = new StaticServer({ '/': webDir });
  const origin = await bare.start();
  const context = await stage.runtime.browser.newContext();
  try {
    const page = await context.newPage();
    await page.goto(`${origin}/index.html`);
    await page.waitForFunction(() => window.zorbeWeb && window.zorbeWeb.ready);
    await page.setInputFiles('#files', [stage.files.second]);
    await page.waitForFunction(() => window.zorbeWeb.converted === 1, null, { timeout: 60000 });
    await page.waitForSelector('#player-missing:not([hidden])');
    assert.match(await page.textContent('#player-missing'), /Ruffle runtime in the folder\s+ruffle\//);
    assert.equal(await page.$('#player-frame'), null);
  } finally {
    await context.close();
    await bare.stop();
  }
});
