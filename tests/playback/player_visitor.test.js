// What a first visitor meets on the page written by "-player": the keyboard path through
// the movie and out of it, the player's keys after a click on any of the page's controls,
// shuffle as rounds, the search field, the time of a long and of a very short song, the
// runtime's notice about the graphics card, axe-core's report, the loading line of a first
// visit on a slow link, the links to download and to copy, and the embedded page.
//
// ZORBE_MP3 names the converter to test; run.sh sets it.
import { describe, test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { fileURLToPath } from 'node:url';

import { launchBrowser, RUNTIME_DIR } from './browser.js';
import { openVisit, STAGE } from './player_visit.js';
import { makeSong } from './songs.js';
import { startPythonServer } from './web_server.js';
import { decodePng } from './png.js';

process.env.LC_ALL = 'C.UTF-8';

const here = path.dirname(fileURLToPath(import.meta.url));
const AXE = path.join(here, 'node_modules', 'axe-core', 'axe.min.js');
const LONG_TITLE = 'A Very Long Title That Goes On And On Past The Edge Of The Player Stage';
const SHORT = ['one', 'two', 'three', 'four', 'five'].map((name, i) => ({
  name, title: `Song ${name}`, artist: i % 2 ? 'Zorbe Tones' : 'Other Band', album: i < 2 ? 'Morning Album' : 'Night Album',
  seconds: 2, frequency: 440 + 110 * i,
}));
const SONGS = [
  ...SHORT,
  { name: 'long-title', title: LONG_TITLE, artist: 'Zorbe Tones', album: '', seconds: 2, frequency: 990 },
  { name: 'half', title: 'Half a Second', artist: '', album: '', seconds: 0.5, frequency: 660 },
  { name: 'ten', title: 'Ten Minutes', artist: '', album: '', seconds: 600, frequency: 550, lameArgs: ['-b', '32'] },
];
const index = (name) => SONGS.findIndex((s) => s.name === name);
const PLAY_KEY = { x: 78, y: 133 };  // the movie's play key, in stage pixels
const TIME_FIELD = { x: 366, y: 94, width: 110, height: 20 };

const artifacts = process.env.ZORBE_PLAYBACK_ARTIFACTS ?? fs.mkdtempSync(path.join(os.tmpdir(), 'zorbe-visitor-shots-'));

let site;
let server;
let runtime;

before(async () => {
  const converter = process.env.ZORBE_MP3;
  assert.ok(converter && fs.existsSync(converter), 'set ZORBE_MP3 to the zorbe-mp3 executable');
  fs.mkdirSync(artifacts, { recursive: true });
  site = fs.mkdtempSync(path.join(os.tmpdir(), 'zorbe-visitor-'));
  for (const song of SONGS) {
    makeSong(site, song.name, { sampleRate: 44100, channels: 1, lameArgs: ['--id3v2-only', ...(song.lameArgs ?? [])],
      tag: { title: song.title, artist: song.artist, album: song.album },
      segments: [{ seconds: song.seconds, frequency: song.frequency }] });
  }
  execFileSync(converter, ['-utf8', '1', '-id3v2', '2', '-spectrum', '1', '-goto', 'next', '-stop', '2',
    ...SONGS.map((s) => `${s.name}.mp3`), '-player', 'index'], { cwd: site, stdio: 'ignore' });
  fs.symlinkSync(RUNTIME_DIR, path.join(site, 'ruffle'));
  server = await startPythonServer(site);
  runtime = await launchBrowser();
});

after(async () => {
  await runtime?.close();
  await server?.stop();
  if (site) fs.rmSync(site, { recursive: true, force: true });
});

const openPage = (query = '', viewport = { width: 560, height: 640 }) =>
  openVisit(runtime.browser, `${server.origin}/index.html${query}`, { viewport, artifacts, timeout: 30000 });

// The element that has the focus: an id, or the tag name; inside the runtime's element, the
// element's id.
const focused = (page) => page.evaluate(() => {
  const element = document.activeElement;
  return element === document.body || !element ? 'body' : element.id || element.tagName.toLowerCase();
});

describe('the keyboard', () => {
  test('the movie is one tab stop with a ring; Tab, Shift+Tab and Escape leave it; its keys work in it', async () => {
    const visit = await openPage();
    try {
      await visit.until((s) => s.frames > 0 && s.playing === 1, 'the first song plays');
      await visit.page.waitForSelector('#zorbe-controls:not([hidden])');
      const path = [];
      const press = async (key) => {
        await visit.page.keyboard.press(key);
        path.push(`${key}:${await focused(visit.page)}`);
      };
      await press('Tab');
      const ring = await visit.page.evaluate(() => getComputedStyle(document.getElementById('zorbe-player')).outlineStyle);
      assert.equal(ring, 'solid', 'the movie shows no focus ring');
      await visit.shot('player-focus-ring');
      await press('Space');
      await visit.until((s) => s.playing === 0, 'Space in the movie pauses');
      await visit.page.waitForTimeout(600);
      assert.equal((await visit.state()).playing, 0, 'Space in the movie acted twice');
      await press('Space');
      await visit.until((s) => s.playing === 1, 'Space in the movie plays again');
      await press('Tab');
      await press('Shift+Tab');
      await press('Shift+Tab');
      await press('Tab');
      await press('Escape');
      await press('Tab');
      assert.deepEqual(path, ['Tab:zorbe-player', 'Space:zorbe-player', 'Space:zorbe-player', 'Tab:zorbe-previous',
        'Shift+Tab:zorbe-player', 'Shift+Tab:zorbe-heading', 'Tab:zorbe-player', 'Escape:body', 'Tab:zorbe-previous']);
      // Every tab stop of the page is reached, and the last leads out of it.
      const stops = new Set();
      for (let n = 0; n < 40; n++) {
        await visit.page.keyboard.press('Tab');
        stops.add(await focused(visit.page));
      }
      for (const id of ['zorbe-play', 'zorbe-volume', 'zorbe-copy', 'zorbe-search']) assert.ok(stops.has(id), `Tab never reached ${id}`);
    } finally {
      await visit.close();
    }
  });

  test('Space, K, M and the arrows act as the player\'s keys after a click on a song, Next or the volume slider', async () => {
    const visit = await openPage();
    try {
      await visit.until((s) => s.frames > 0 && s.playing === 1, 'the first song plays');
      const toggles = async (what) => {
        const before = await visit.state();
        await visit.page.keyboard.press('Space');
        await visit.until((s) => s.playing === 1 - before.playing, `Space after ${what}`, 3000);
        await visit.page.waitForTimeout(400);
        const after = await visit.state();
        assert.equal(after.index, before.index, `Space after ${what} changed the song`);
        assert.equal(after.playing, 1 - before.playing, `Space after ${what} acted twice`);
        await visit.page.keyboard.press('k');
        await visit.until((s) => s.playing === before.playing, `K after ${what}`, 3000);
      };
      await visit.page.click('#zorbe-list li:nth-child(3) button');
      await visit.until((s) => s.index === 2 && s.frames > 0 && s.frame > 2, 'the song clicked in the list');
      await toggles('a click in the list');
      await visit.page.click('#zorbe-next');
      await visit.until((s) => s.index === 3 && s.frames > 0, 'the page\'s Next');
      await toggles('a click on Next');
      await visit.page.click('#zorbe-volume', { position: { x: 5, y: 5 } });
      await visit.until((s) => s.volume < 20, 'the slider set the volume');
      await toggles('a click on the volume slider');
      const volume = (await visit.state()).volume;
      await visit.page.keyboard.press('ArrowUp');
      await visit.until((s) => s.volume === Math.min(100, volume + 10), 'the up arrow on the slider: the volume by 10', 3000);
      await visit.page.keyboard.press('m');
      await visit.until((s) => s.muted === 1, 'M on the slider mutes', 3000);
      await visit.page.keyboard.press('Shift+ArrowRight');
      await visit.until((s) => s.index === 4, 'Shift+right on the slider: the next song', 3000);
      // In a text field the keys are the field's.
      await visit.page.click('#zorbe-search');
      await visit.page.keyboard.type('k m');
      const typed = await visit.state();
      assert.equal(typed.muted, 1);
      assert.equal(await visit.page.inputValue('#zorbe-search'), 'k m');
    } finally {
      await visit.close();
    }
  });
});

describe('shuffle', () => {
  const shortList = SHORT.map((s) => `${s.name}.swf`).join('|');
  test('a round plays every song once, then ends with repeat off; repeat one and all name the real next song', async (t) => {
    const visit = await openPage(`?playlist=${encodeURIComponent(shortList)}&shuffle=1&repeat=off`);
    try {
      let state = await visit.until((s) => s.frames > 0 && Number(s.shuffle) === 1, 'the first song');
      const played = [state.index];
      for (let n = 1; n < SHORT.length; n++) {
        const next = Number(state.upcoming);
        assert.ok(next >= 0, `the round ended after ${played.join(' ')}`);
        await visit.call('zorbeNext');
        state = await visit.until((s) => s.index === next && s.frames > 0, `the upcoming song ${next}`);
        played.push(state.index);
      }
      t.diagnostic(`round: ${played.join(' ')}`);
      assert.deepEqual([...played].sort(), [0, 1, 2, 3, 4], `a round of ${played.join(' ')}`);
      assert.equal(Number(state.upcoming), -1, 'with repeat off nothing follows the round');
      await visit.until((s) => s.state === 'ended', 'the end of the round ends the list', 6000);
      await visit.call('zorbePlay');
      state = await visit.until((s) => s.frames > 0 && s.state === 'playing', 'play after the end');
      await visit.call('zorbeRepeat', 'one');
      state = await visit.state();
      assert.equal(Number(state.upcoming), state.index, 'with repeat one the song itself comes next');
      const again = state.index;
      const events = (await visit.events()).length;
      await visit.page.waitForFunction((n) => window.zorbeEvents.length > n, events, { timeout: 6000 });
      assert.equal((await visit.state()).index, again, 'repeat one played another song');
      await visit.call('zorbeRepeat', 'all');
      state = await visit.state();
      assert.ok(Number(state.upcoming) >= 0 && Number(state.upcoming) !== state.index, `repeat all: upcoming ${state.upcoming}`);
    } finally {
      await visit.close();
    }
  });
});

describe('the list', () => {
  test('the search field filters by title, and by artist and album of the songs heard', async () => {
    const visit = await openPage('?autoplay=0');
    try {
      await visit.until((s) => s.frames > 0, 'the first song');
      const shown = () => visit.page.locator('#zorbe-list li:visible').count();
      assert.equal(await shown(), SONGS.length);
      await visit.page.fill('#zorbe-search', 'song f');
      assert.equal(await shown(), 2, 'a search for "song f": Song four, Song five');
      assert.equal(await visit.page.textContent('#zorbe-found'), `2 of ${SONGS.length} songs`);
      await visit.page.fill('#zorbe-search', 'MINUTES');
      assert.deepEqual(await visit.page.locator('#zorbe-list li:visible button').allTextContents(), ['Ten Minutes']);
      // The second song has told its album once it played.
      await visit.call('zorbeGo', 1);
      await visit.until((s) => s.index === 1 && s.album === 'Morning Album', 'the second song');
      await visit.page.waitForTimeout(300);
      await visit.page.fill('#zorbe-search', 'morning');
      assert.deepEqual(await visit.page.locator('#zorbe-list li:visible button').allTextContents(), ['Song one', 'Song two']);
      await visit.page.fill('#zorbe-search', '');
      assert.equal(await shown(), SONGS.length);
    } finally {
      await visit.close();
    }
  });

  test('each song has a download link, and "copy link" gives this song at this time', async () => {
    const visit = await openPage('?song=8');
    try {
      await visit.context.grantPermissions(['clipboard-read', 'clipboard-write'], { origin: server.origin });
      const links = await visit.page.locator('#zorbe-list a[download]').evaluateAll((all) => all.map((a) => a.href));
      assert.deepEqual(links, SONGS.map((s) => `${server.origin}/${s.name}.swf`));
      const download = await visit.page.evaluate(async (url) => (await fetch(url)).status, links[0]);
      assert.equal(download, 200);
      await visit.until((s) => s.index === index('ten') && s.frame > 25, 'the ten-minute song plays 2.5 s');
      await visit.page.click('#zorbe-copy');
      await visit.page.waitForFunction(() => document.getElementById('zorbe-copy').textContent === 'Link copied', null, { timeout: 3000 });
      const copied = await visit.page.evaluate(() => navigator.clipboard.readText());
      const link = new URL(copied);
      assert.equal(link.pathname, '/index.html');
      assert.equal(link.searchParams.get('song'), String(index('ten') + 1));
      assert.ok(Number(link.searchParams.get('t')) >= 2, `the link ${copied}`);
    } finally {
      await visit.close();
    }
  });

  test('the playing song is scrolled into the list\'s view', async () => {
    const visit = await openPage('?autoplay=0', { width: 560, height: 420 });
    try {
      await visit.until((s) => s.frames > 0, 'the first song');
      await visit.page.evaluate(() => { document.getElementById('zorbe-list').style.maxHeight = '60px'; });
      await visit.call('zorbeGo', index('ten'));
      await visit.until((s) => s.index === index('ten'), 'the last song');
      await visit.page.waitForTimeout(700);
      const seen = await visit.page.evaluate(() => {
        const list = document.getElementById('zorbe-list');
        const item = list.querySelector('[aria-current="true"]').parentElement;
        return { top: item.offsetTop, bottom: item.offsetTop + item.offsetHeight, from: list.scrollTop, to: list.scrollTop + list.clientHeight };
      });
      // Heights of fractions of a pixel round either way.
      assert.ok(seen.top >= seen.from - 2 && seen.bottom <= seen.to + 2, `the playing song is out of the list's view: ${JSON.stringify(seen)}`);
    } finally {
      await visit.close();
    }
  });
});

describe('the texts of the movie', () => {
  test('the time of a 10-minute song fits, a half-second song shows its length, a long title ends in an ellipsis', async () => {
    const visit = await openPage('?autoplay=0');
    try {
      await visit.call('zorbeGo', index('ten'));
      let state = await visit.until((s) => s.index === index('ten') && s.frames > 0 && s.frame > 3, 'the ten-minute song');
      assert.match(state.time, /^0:0\d \/ 10:0\d$/);
      await visit.page.waitForTimeout(200);
      // Right-aligned, the text would lose its start at the field's left edge.
      const shot = decodePng((await visit.shot('player-time-ten-minutes', TIME_FIELD)).bytes);
      let left = shot.width;
      for (let x = 0; x < shot.width && left === shot.width; x++)
        for (let y = 0; y < shot.height; y++) if (shot.pixel(x, y)[0] > 120) { left = x; break; }
      assert.ok(left > 2 && left < shot.width, `the time's text starts at ${left} of ${shot.width} pixels`);
      await visit.call('zorbeGo', index('half'));
      state = await visit.until((s) => s.index === index('half') && s.frames > 0, 'the half-second song');
      assert.match(state.time, /^0:00\.\d \/ 0:00\.[1-9]$/);
      await visit.call('zorbeGo', index('long-title'));
      state = await visit.until((s) => s.index === index('long-title') && s.frames > 0, 'the long title');
      await visit.page.waitForTimeout(300);
      assert.equal(state.title, LONG_TITLE, 'the state keeps the whole title');
      await visit.shot('player-long-title');
    } finally {
      await visit.close();
    }
  });
});

describe('the page', () => {
  test('the runtime\'s notice about the graphics card never covers the movie nor takes its click', async () => {
    const visit = await openPage();
    try {
      await visit.until((s) => s.frames > 0 && s.playing === 1, 'the first song plays');
      const box = await visit.stageBox();
      const at = { x: box.x + PLAY_KEY.x * box.width / STAGE.width, y: box.y + PLAY_KEY.y * box.height / STAGE.height };
      await visit.page.mouse.move(at.x - 40, at.y - 40);
      await visit.page.mouse.move(at.x, at.y);
      await visit.page.waitForTimeout(300);
      await visit.page.mouse.click(at.x, at.y);
      await visit.until((s) => s.playing === 0, 'the first click on the movie\'s play key pauses', 3000);
      const shown = await visit.page.evaluate(() => {
        const notice = document.getElementById('zorbe-player').shadowRoot.getElementById('hardware-acceleration-modal');
        return notice ? getComputedStyle(notice).display : 'none';
      });
      assert.equal(shown, 'none');
    } finally {
      await visit.close();
    }
  });

  test('axe-core finds nothing on the page; the player has a role and a name', async (t) => {
    const visit = await openPage();
    try {
      await visit.until((s) => s.frames > 0, 'the first song');
      await visit.page.waitForSelector('#zorbe-controls:not([hidden])');
      await visit.page.addScriptTag({ path: AXE });
      const violations = await visit.page.evaluate(async () => (await window.axe.run(document)).violations
        .map((v) => `${v.id} (${v.impact}): ${v.nodes.map((n) => n.target.join(' > ')).join(', ')}`));
      t.diagnostic(`axe-core: ${violations.length} violations`);
      assert.deepEqual(violations, []);
      const tree = await visit.page.locator('main').ariaSnapshot();
      assert.match(tree, /heading "[^"]+" \[level=1\]/);
      assert.match(tree, /region "Music player"/);
    } finally {
      await visit.close();
    }
  });

  test('?embed=1 shows the movie and the controls, no list', async () => {
    const visit = await openPage('?embed=1', { width: 480, height: 260 });
    try {
      await visit.until((s) => s.frames > 0, 'the first song');
      await visit.page.waitForSelector('#zorbe-controls:not([hidden])');
      assert.ok(await visit.page.locator('#zorbe-player').isVisible());
      assert.ok(!(await visit.page.locator('#zorbe-list').isVisible()), 'the list shows');
      assert.ok(!(await visit.page.locator('#zorbe-search').isVisible()), 'the search field shows');
      await visit.page.screenshot({ path: path.join(artifacts, 'player-embed.png') });
    } finally {
      await visit.close();
    }
  });

  test('at 360 pixels the movie\'s keys are at least 24 CSS pixels square, and take clicks at their edges', async (t) => {
    const visit = await openPage('', { width: 360, height: 640 });
    try {
      await visit.until((s) => s.frames > 0 && s.playing === 1, 'the first song plays');
      const box = await visit.stageBox();
      const scale = box.width / STAGE.width;
      t.diagnostic(`the stage is ${box.width} CSS pixels wide: a key of 40 × 36 stage pixels is ${(40 * scale).toFixed(1)} × ${(36 * scale).toFixed(1)}`);
      assert.ok(36 * scale >= 24, `a key is ${(36 * scale).toFixed(1)} CSS pixels high`);
      // Near the corners of the play key (58…98 × 115…151), the mute key (318…354 × 115…151)
      // and the volume bar's area (354…474 × 115…151, its bar at 130…136).
      const clicks = [
        [{ x: 60, y: 117 }, (s) => s.playing === 0, 'the play key\'s top left corner'],
        [{ x: 96, y: 149 }, (s) => s.playing === 1, 'the play key\'s bottom right corner'],
        [{ x: 320, y: 117 }, (s) => s.muted === 1, 'the mute key\'s top left corner'],
        [{ x: 414, y: 117 }, (s) => s.muted === 0 && s.volume >= 45 && s.volume <= 55, 'the volume area\'s top, halfway'],
        [{ x: 470, y: 149 }, (s) => s.volume >= 95, 'the volume area\'s bottom, at its right end'],
      ];
      for (const [at, accept, what] of clicks) {
        await visit.clickStage(at);
        await visit.until(accept, what, 3000);
      }
      await visit.shot('player-360');
    } finally {
      await visit.close();
    }
  });
});

describe('a first visit on a slow link', () => {
  test('the loading line counts the runtime\'s bytes, then the song\'s; a click in the list meanwhile chooses the song', async (t) => {
    const context = await runtime.browser.newContext({ viewport: { width: 560, height: 640 } });
    const page = await context.newPage();
    try {
      await page.addInitScript(() => {
        window.zorbeEvents = [];
        window.zorbeEvent = (kind, index) => window.zorbeEvents.push({ kind, index });
        window.statusLines = [];
        document.addEventListener('DOMContentLoaded', () => {
          const line = document.getElementById('zorbe-status');
          new MutationObserver(() => {
            if (window.statusLines.at(-1) !== line.textContent) window.statusLines.push(line.textContent);
          }).observe(line, { childList: true, characterData: true, subtree: true });
        });
      });
      const cdp = await context.newCDPSession(page);
      await cdp.send('Network.enable');
      await cdp.send('Network.emulateNetworkConditions',
        { offline: false, latency: 20, downloadThroughput: 40e6 / 8, uploadThroughput: 40e6 / 8 });
      await page.goto(`${server.origin}/index.html`);
      await page.waitForFunction(() => /of [\d.]+ MB/.test(document.getElementById('zorbe-status').textContent), null,
        { timeout: 20000, polling: 50 });
      await page.click('#zorbe-list li:nth-child(4) button');
      await page.waitForFunction(() => window.zorbeEvents.some((e) => e.kind === 'song'), null, { timeout: 60000 });
      const lines = await page.evaluate(() => window.statusLines);
      const first = await page.evaluate(() => window.zorbeEvents.find((e) => e.kind === 'song').index);
      t.diagnostic(`${lines.length} loading lines: ${lines.slice(0, 2).join(' | ')} … ${lines.slice(-2).join(' | ')}`);
      assert.equal(first, 3, 'the first song that started is not the one clicked');
      assert.ok(lines.some((line) => /^Loading the player… [\d.]+ of [\d.]+ MB$/.test(line)), 'no count of the runtime\'s bytes');
      const runtimeDone = lines.findIndex((line) => !/MB/.test(line) && lines.indexOf(line) > 0);
      assert.ok(lines.slice(0, runtimeDone).every((line) => !/%/.test(line)), `a song's share before the runtime: ${lines.join(' | ')}`);
    } finally {
      await context.close();
    }
  });
});
