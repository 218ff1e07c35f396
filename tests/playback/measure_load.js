// Measures what a first visit to the page of "-player" costs: the time to the first sound
// and the pause at the change to a 10-minute song, at localhost and on emulated links, and
// the bytes fetched. Not a test: it prints a table for docs/player.md.
//
//   node measure_load.js path/to/zorbe-mp3 [label] [--deflate]
//
// --deflate serves the site with lighttpd and mod_deflate instead of Python's http.server.
import { execFileSync, spawn } from 'node:child_process';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';

import { launchBrowser, PAGE_DIR, RUNTIME_DIR } from './browser.js';
import { makeSong } from './songs.js';
import { SOUND_FLOOR } from './analysis.js';
import { startPythonServer } from './web_server.js';

const [converter, label = path.basename(path.dirname(converter ?? ''))] = process.argv.slice(2);
const deflate = process.argv.includes('--deflate');
const LINKS = [
  { name: 'localhost', bitsPerSecond: 0, latencyMs: 0 },
  { name: '10 Mbit/s', bitsPerSecond: 10e6, latencyMs: 20 },
  { name: '4 Mbit/s', bitsPerSecond: 4e6, latencyMs: 40 },
];
const FIRST_SECONDS = 15;

function startLighttpd(folder) {
  const port = 20000 + Math.floor(Math.random() * 20000);
  const config = path.join(folder, '..', `lighttpd-${port}.conf`);
  fs.writeFileSync(config, [
    `server.document-root = "${folder}"`, `server.port = ${port}`, 'server.bind = "127.0.0.1"',
    'server.modules = ("mod_deflate")', 'server.follow-symlink = "enable"',
    'mimetype.assign = (".html" => "text/html", ".js" => "text/javascript", ".wasm" => "application/wasm", ' +
      '".swf" => "application/x-shockwave-flash", ".ttf" => "font/ttf", ".jpg" => "image/jpeg")',
    'deflate.mimetypes = ("text/html", "text/javascript", "application/wasm")',
    'deflate.allowed-encodings = ("br", "gzip", "deflate")', `deflate.cache-dir = "${folder}/../deflate-cache"`,
  ].join('\n'));
  fs.mkdirSync(path.join(folder, '..', 'deflate-cache'), { recursive: true });
  const child = spawn('lighttpd', ['-D', '-f', config], { stdio: 'ignore' });
  return new Promise((resolve) => setTimeout(() => resolve({
    origin: `http://127.0.0.1:${port}`,
    stop: () => new Promise((done) => { child.once('exit', done); child.kill(); }),
  }), 500));
}

async function visit(browser, origin, link) {
  const context = await browser.newContext();
  const page = await context.newPage();
  await page.addInitScript({ path: path.join(PAGE_DIR, 'audio_tap.js') });
  const cdp = await context.newCDPSession(page);
  await cdp.send('Network.enable');
  if (link.bitsPerSecond > 0) {
    await cdp.send('Network.emulateNetworkConditions', { offline: false, latency: link.latencyMs,
      downloadThroughput: link.bitsPerSecond / 8, uploadThroughput: link.bitsPerSecond / 8 });
  }
  const bytes = {};
  const urls = new Map();
  cdp.on('Network.requestWillBeSent', (e) => urls.set(e.requestId, e.request.url));
  cdp.on('Network.loadingFinished', (e) => {
    const ext = path.extname(new URL(urls.get(e.requestId) ?? 'x:/').pathname) || 'other';
    bytes[ext] = (bytes[ext] ?? 0) + e.encodedDataLength;
  });
  await page.goto(`${origin}/index.html`);
  const samples = async () => page.evaluate(() => window.playbackAudio.samples.map((s) => [s.t, s.rms]));
  let firstSound = null;
  let stopped = null;
  let resumed = null;
  let firstBytes = null;
  const deadline = Date.now() + 240000;
  while (Date.now() < deadline && resumed === null) {
    await page.waitForTimeout(200);
    const heard = await samples();
    const loud = heard.find(([, rms]) => rms >= SOUND_FLOOR);
    if (!loud) continue;
    if (firstSound === null) {
      firstSound = loud[0];
      firstBytes = { ...bytes };
    }
    const quiet = heard.find(([t, rms]) => t > firstSound + (FIRST_SECONDS - 3) * 1000 && rms < SOUND_FLOOR);
    if (!quiet) continue;
    stopped = quiet[0];
    const back = heard.find(([t, rms]) => t > stopped && rms >= SOUND_FLOOR);
    if (back) resumed = back[0];
  }
  await context.close();
  return { firstSound, change: resumed !== null ? resumed - stopped : null, bytes: firstBytes };
}

const site = fs.mkdtempSync(path.join(os.tmpdir(), 'zorbe-measure-'));
const web = path.join(site, 'web');
fs.mkdirSync(web);
try {
  makeSong(web, 'first', { sampleRate: 44100, channels: 2, lameArgs: ['-b', '128'],
    segments: [{ seconds: FIRST_SECONDS, frequency: 440 }], tag: { title: 'First', artist: 'Measure', album: '' } });
  makeSong(web, 'long', { sampleRate: 44100, channels: 2, lameArgs: ['-b', '128'],
    segments: [{ seconds: 600, frequency: 660 }], tag: { title: 'Ten Minutes', artist: 'Measure', album: '' } });
  execFileSync(converter, ['-goto', 'next', '-stop', '2', 'first.mp3', 'long.mp3', '-player', 'index'], { cwd: web, stdio: 'ignore' });
  fs.cpSync(RUNTIME_DIR, path.join(web, 'ruffle'), { recursive: true, filter: (f) => !f.endsWith('.map') });
  const server = deflate ? await startLighttpd(web) : await startPythonServer(web);
  const runtime = await launchBrowser();
  const size = (f) => fs.statSync(path.join(web, f)).size;
  console.log(`${label}${deflate ? ' (lighttpd, mod_deflate)' : ' (python3 -m http.server)'}: page ${size('index.html')} B, ` +
    `player ${size('index.swf')} B, long song ${(size('long.swf') / 1e6).toFixed(2)} MB`);
  console.log('| link | first sound | change to the 10-minute song | fetched before the first sound |');
  console.log('|---|---|---|---|');
  for (const link of LINKS) {
    const r = await visit(runtime.browser, server.origin, link);
    const fetched = r.bytes ? Object.entries(r.bytes).map(([k, v]) => `${k} ${(v / 1e6).toFixed(2)} MB`).join(', ') : '-';
    console.log(`| ${link.name} | ${r.firstSound !== null ? (r.firstSound / 1000).toFixed(1) + ' s' : 'none'} | ` +
      `${r.change !== null ? (r.change / 1000).toFixed(2) + ' s' : 'none'} | ${fetched} |`);
  }
  await runtime.close();
  await server.stop();
} finally {
  fs.rmSync(site, { recursive: true, force: true });
}
