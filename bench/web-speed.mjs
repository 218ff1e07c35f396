// The browser build's speed and memory beside the native program's, for one song: the
// page converts it in headless Chromium (copy, then -spectrum 1), the native program does
// the same, and the times, the module's largest heap and the page's weight are printed.
// A measurement, not a test.
//   node bench/web-speed.mjs SONG.mp3 [ZORBE_MP3 [WEB_DIR]]
// (run from the checkout, with tests/playback's node packages installed: tests/playback/run.sh does)
import { execFileSync } from 'node:child_process';
import fs from 'node:fs';
import path from 'node:path';
import { fileURLToPath } from 'node:url';

const root = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '..');
const { launchBrowser, RUNTIME_DIR } = await import(path.join(root, 'tests/playback/browser.js'));
const { StaticServer } = await import(path.join(root, 'tests/playback/server.js'));

const [song, converter = path.join(root, 'build/release/src/zorbe-mp3'), webDir = path.join(root, 'build/web')] =
  process.argv.slice(2);
if (!song) throw new Error('usage: node bench/web-speed.mjs SONG.mp3 [ZORBE_MP3 [WEB_DIR]]');

function nativeMs(options) {
  const out = path.join(fs.mkdtempSync('/tmp/zorbe-web-speed-'), 'song.swf');
  let best = Infinity;
  for (let i = 0; i < 3; i++) {
    const start = process.hrtime.bigint();
    execFileSync(converter, [...options, '-out', out, song], { stdio: 'ignore' });
    best = Math.min(best, Number(process.hrtime.bigint() - start) / 1e6);
  }
  fs.rmSync(path.dirname(out), { recursive: true });
  return best;
}

const server = new StaticServer({ '/ruffle/': RUNTIME_DIR, '/': webDir });
const origin = await server.start();
const { browser, close } = await launchBrowser();
const results = [];
try {
  for (const [label, fields] of [['copy', {}], ['-spectrum 1', { spectrum: '1' }]]) {
    let best = Infinity;
    let heap = 0;
    for (let i = 0; i < 3; i++) {
      const page = await browser.newPage();
      await page.goto(`${origin}/index.html`);
      await page.waitForFunction(() => window.zorbeWeb && window.zorbeWeb.ready);
      for (const [key, value] of Object.entries(fields)) await page.fill(`input[name="${key}"]`, value);
      await page.setInputFiles('#files', [song]);
      await page.waitForFunction(() => window.zorbeWeb.converted + window.zorbeWeb.failed === 1, null, { timeout: 600000 });
      const state = await page.evaluate(() => window.zorbeWeb);
      best = Math.min(best, state.lastMs);
      heap = Math.max(heap, state.heapBytes);
      await page.close();
    }
    const options = label === 'copy' ? [] : ['-spectrum', '1'];
    results.push({ label, webMs: Math.round(best), nativeMs: Math.round(nativeMs(options)), heapMiB: heap / 2 ** 20 });
  }
} finally {
  await close();
  await server.stop();
}
const weight = (names) => names.reduce((sum, name) => sum + fs.statSync(path.join(webDir, name)).size, 0);
const pageFiles = ['index.html', 'web.css', 'web.js', 'worker.js', 'sw.js', 'zorbe-web.js', 'zorbe-web.wasm', 'vendor/fflate.js'];
const gzip = (name) => execFileSync('gzip', ['-9c', path.join(webDir, name)]).length;
console.log(`song: ${song} (${fs.statSync(song).size} bytes)`);
for (const r of results)
  console.log(`${r.label.padEnd(12)} browser ${r.webMs} ms  native ${r.nativeMs} ms  (x${(r.webMs / r.nativeMs).toFixed(1)})  largest heap ${r.heapMiB} MiB`);
console.log(`page weight: ${weight(pageFiles)} bytes (${pageFiles.reduce((s, n) => s + gzip(n), 0)} with gzip -9), ` +
  `of which the module ${weight(['zorbe-web.wasm'])}`);
