// Drives headless Chromium with the Ruffle runtime: one page per movie played.
import fs from 'node:fs';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import { chromium } from 'playwright-core';

const here = path.dirname(fileURLToPath(import.meta.url));
export const PAGE_DIR = path.join(here, 'page');
export const RUNTIME_DIR = path.join(here, 'node_modules', '@ruffle-rs', 'ruffle');

// Chromium from a setting, else the first one on PATH.
export function findChromium() {
  if (process.env.CHROMIUM_PATH) return process.env.CHROMIUM_PATH;
  for (const dir of (process.env.PATH ?? '').split(path.delimiter)) {
    for (const name of ['chromium', 'chromium-browser', 'google-chrome']) {
      const candidate = path.join(dir, name);
      try { fs.accessSync(candidate, fs.constants.X_OK); return candidate; } catch { /* next */ }
    }
  }
  return null;
}

export async function launchBrowser() {
  const executablePath = findChromium();
  if (!executablePath) throw new Error('no chromium on PATH (set CHROMIUM_PATH)');
  const args = [
    '--autoplay-policy=no-user-gesture-required', '--disable-gpu', '--disable-quic',
    '--disable-background-networking', '--disable-component-update', '--disable-sync',
    '--no-first-run', '--disable-background-timer-throttling', '--disable-renderer-backgrounding',
  ];
  // Chromium refuses to start as root with its sandbox on.
  if (process.getuid?.() === 0) args.push('--no-sandbox');
  // Playwright gives the browser a fresh temporary profile and removes it on close.
  const browser = await chromium.launch({ executablePath, args, headless: true });
  return { browser, close: () => browser.close() };
}

// Plays `movieUrl` (relative to `origin`) for `seconds`, or until `until(playback)` holds
// (checked every 100 ms, at least `minSeconds` in), and returns what the page recorded:
// { traces, console, audio, metadata, loadedAt, error }, times in ms of the page's clock.
export async function playMovie(browser, origin, movieUrl, { seconds, minSeconds = 0, until } = {}) {
  const context = await browser.newContext();
  const page = await context.newPage();
  const consoleLines = [];
  page.on('console', (msg) => consoleLines.push({ type: msg.type(), text: msg.text() }));
  page.on('pageerror', (err) => consoleLines.push({ type: 'pageerror', text: String(err) }));
  await page.addInitScript({ path: path.join(PAGE_DIR, 'audio_tap.js') });
  try {
    await page.goto(`${origin}/page/index.html`);
    await page.evaluate((opts) => window.playMovie(opts), {
      url: `${origin}${movieUrl}`,
      base: `${origin}${path.posix.dirname(movieUrl)}/`,
      publicPath: `${origin}/ruffle/`,
    });
    const deadline = Date.now() + seconds * 1000;
    const earliest = Date.now() + minSeconds * 1000;
    for (;;) {
      await page.waitForTimeout(100);
      if (Date.now() >= deadline) break;
      if (until && Date.now() >= earliest) {
        const done = await page.evaluate(
          (source) => new Function('p', `return (${source})(p)`)(window.playback), until.toString());
        if (done) break;
      }
    }
    const result = await page.evaluate(() => ({ ...window.playback, audio: window.playbackAudio }));
    return { ...result, console: consoleLines };
  } finally {
    await context.close();
  }
}
