// Measures how the page of "-player" copes with a long list: 5,000 songs (a FlashVars
// playlist of the same five movies, so that the movie has them too) against 5: the time to
// build the list, to filter it as one types (with the page's layout after each key), to go
// to a song far down (marked and scrolled into view), to turn shuffle on (a round of all
// songs in the movie) and one zorbeState() call. Not a test: it prints a table for
// docs/player.md.
//
//   node measure_list.js path/to/zorbe-mp3
import { execFileSync } from 'node:child_process';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';

import { launchBrowser, RUNTIME_DIR } from './browser.js';
import { makeSong } from './songs.js';
import { startPythonServer } from './web_server.js';

const [converter] = process.argv.slice(2);
if (!converter) throw new Error('usage: node measure_list.js path/to/zorbe-mp3');
const site = fs.mkdtempSync(path.join(os.tmpdir(), 'zorbe-list-'));
const names = ['a', 'b', 'c', 'd', 'e'];
names.forEach((name, i) => makeSong(site, name, { sampleRate: 44100, channels: 1, segments: [{ seconds: 2, frequency: 440 + 55 * i }],
  tag: { title: `Song ${name}`, artist: 'Zorbe Tones', album: '' } }));
execFileSync(path.resolve(converter), ['-goto', 'next', '-stop', '2', ...names.map((n) => `${n}.mp3`), '-player', 'index'],
  { cwd: site, stdio: 'ignore' });
fs.symlinkSync(RUNTIME_DIR, path.join(site, 'ruffle'));
const server = await startPythonServer(site);
const runtime = await launchBrowser();

const median = (values) => [...values].sort((a, b) => a - b)[Math.floor(values.length / 2)];

async function measure(count) {
  const playlist = Array.from({ length: count }, (_, i) => `${names[i % names.length]}.swf`).join('|');
  const context = await runtime.browser.newContext({ viewport: { width: 560, height: 800 } });
  const page = await context.newPage();
  await page.goto(`${server.origin}/index.html?autoplay=0&playlist=${encodeURIComponent(playlist)}`);
  await page.waitForFunction(() => typeof document.getElementById('zorbe-player')?.zorbeState === 'function', null, { timeout: 30000 });
  await page.waitForTimeout(1000);
  const result = await page.evaluate(async (n) => {
    const timed = (work) => { const from = performance.now(); work(); document.body.getBoundingClientRect(); return performance.now() - from; };
    const navigation = performance.getEntriesByType('navigation')[0];
    const search = document.getElementById('zorbe-search');
    // Nothing matches "x": every entry hidden, then shown again letter by letter.
    const typing = ['x', 's', 'so', 'son', 'song', 'song c', ''].map((text) => timed(() => {
      search.value = text;
      search.dispatchEvent(new Event('input'));
    }));
    const player = document.getElementById('zorbe-player');
    const state = [];
    for (let k = 0; k < 20; k++) state.push(timed(() => player.zorbeState()));
    return {
      script: navigation.domContentLoadedEventEnd - navigation.responseEnd,
      typing,
      go: timed(() => player.zorbeGo(n - 1)),
      shuffle: timed(() => player.zorbeShuffle(true)),
      state,
      items: document.querySelectorAll('#zorbe-list li').length,
    };
  }, count);
  await page.waitForTimeout(500);
  const scrolled = await page.evaluate(() => document.getElementById('zorbe-list').scrollTop > 0);
  await context.close();
  return { ...result, scrolled };
}

console.log('| songs | page script to DOMContentLoaded | filter, per key (median / worst) | zorbeGo(last) | zorbeShuffle(true) | zorbeState() median |');
console.log('|---|---|---|---|---|---|');
for (const count of [5, 5000]) {
  const r = await measure(count);
  if (r.items !== count) throw new Error(`${r.items} list entries for ${count} songs`);
  console.log(`| ${count} | ${r.script.toFixed(0)} ms | ${median(r.typing).toFixed(1)} / ${Math.max(...r.typing).toFixed(1)} ms | ` +
    `${r.go.toFixed(1)} ms${count > 5 && !r.scrolled ? ' (not scrolled!)' : ''} | ${r.shuffle.toFixed(1)} ms | ${median(r.state).toFixed(2)} ms |`);
}
await runtime.close();
await server.stop();
fs.rmSync(site, { recursive: true, force: true });
