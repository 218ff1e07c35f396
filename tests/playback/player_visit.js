// A visit to a page written by -player, in a browser context of its own: the player's
// script API (zorbeState() and the rest), the zorbeEvent calls with their times, the
// sound the page's analyser hears, clicks on the stage and screenshots of it.
import assert from 'node:assert/strict';
import path from 'node:path';

import { PAGE_DIR } from './browser.js';

export const STAGE = { width: 480, height: 160 };

const NUMBERS = ['index', 'count', 'frame', 'frames', 'playing', 'volume', 'muted'];

// zorbeState()'s answer, "key=value&...", with its numbers as numbers and the bar levels
// as a list.
export function parseState(text) {
  const state = {};
  for (const field of text.split('&')) {
    const eq = field.indexOf('=');
    state[field.slice(0, eq)] = decodeURIComponent(field.slice(eq + 1));
  }
  for (const key of NUMBERS) if (key in state) state[key] = Number(state[key]);
  if (typeof state.levels === 'string') state.levels = state.levels.split(',').map(Number);
  return state;
}

export const median = (values) => {
  const sorted = [...values].sort((a, b) => a - b);
  return sorted.length ? sorted[Math.floor(sorted.length / 2)] : 0;
};

// Opens `url` and waits for the player's script API. Screenshots go to `artifacts`.
export async function openVisit(browser, url, { viewport, storage = null, deviceScaleFactor = 1, artifacts,
  timeout = 15000 }) {
  const context = await browser.newContext({ viewport, deviceScaleFactor, ...(storage ? { storageState: storage } : {}) });
  const page = await context.newPage();
  const consoleLines = [];
  const errors = [];
  page.on('console', (msg) => consoleLines.push({ type: msg.type(), text: msg.text() }));
  page.on('pageerror', (err) => {
    errors.push(String(err));
    consoleLines.push({ type: 'pageerror', text: String(err) });
  });
  await page.addInitScript({ path: path.join(PAGE_DIR, 'audio_tap.js') });
  await page.addInitScript(() => {
    window.zorbeEvents = [];
    window.zorbeEvent = (kind, index) => window.zorbeEvents.push({ kind, index, t: performance.now() });
  });
  await page.goto(url);
  const visit = {
    page,
    context,
    consoleLines,
    errors,
    close: () => context.close(),
    now: () => page.evaluate(() => performance.now()),
    wait: (ms) => page.waitForTimeout(ms),
    call: (name, ...args) => page.evaluate(([n, a]) => document.getElementById('zorbe-player')[n](...a), [name, args]),
    state: async () => parseState(await visit.call('zorbeState')),
    events: () => page.evaluate(() => window.zorbeEvents),
    // Waits (polling every 100 ms) until `accept(state)` holds; returns that state.
    async until(accept, what, ms = 10000) {
      const deadline = Date.now() + ms;
      let state;
      while (Date.now() < deadline) {
        state = await visit.state();
        if (accept(state)) return state;
        await page.waitForTimeout(100);
      }
      assert.fail(`${what}: not within ${ms / 1000} s; last state ${JSON.stringify(state)}`);
    },
    // Median RMS the analyser heard over the next `ms` milliseconds.
    async listen(ms) {
      const from = await visit.now();
      await page.waitForTimeout(ms);
      return median(await page.evaluate(([a, b]) => window.playbackAudio.samples
        .filter((s) => s.t >= a && s.t <= b).map((s) => s.rms), [from, from + ms]));
    },
    stageBox: () => page.locator('#zorbe-player').boundingBox(),
    // A click at a point of the stage, in stage pixels.
    async clickStage({ x, y }) {
      // Headless Chromium has no GPU: the runtime's notice about it would take the click.
      await page.evaluate(() => {
        const notice = document.getElementById('zorbe-player').shadowRoot?.getElementById('hardware-acceleration-modal');
        if (notice) notice.style.display = 'none';
      });
      const box = await visit.stageBox();
      await page.mouse.click(box.x + x * box.width / STAGE.width, box.y + y * box.height / STAGE.height);
    },
    // A screenshot of the stage, or of an area of it in stage pixels: its file and PNG bytes.
    async shot(name, area) {
      const box = await visit.stageBox();
      const scale = box.width / STAGE.width;
      const clip = area
        ? { x: box.x + area.x * scale, y: box.y + area.y * scale, width: area.width * scale, height: area.height * scale }
        : box;
      const file = path.join(artifacts, `${name}.png`);
      return { file, bytes: await page.screenshot({ clip, path: file }) };
    },
  };
  await page.waitForFunction(() => typeof document.getElementById('zorbe-player')?.zorbeState === 'function', null,
    { timeout });
  return visit;
}
