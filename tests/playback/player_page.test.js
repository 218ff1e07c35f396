// The page written by "-player" as a visitor meets it: its song list, its address, keys
// anywhere on the page, mute and volume, the browser's media session and the document
// title, titles in other scripts, cover pictures, the next song fetched ahead on a slow
// link, a narrow window, the accessibility tree, and the pages shown from a file and
// without JavaScript. Served by Python's http.server, as docs/player.md suggests.
//
// ZORBE_MP3 names the converter to test; run.sh sets it.
import { describe, test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { pathToFileURL } from 'node:url';

import { launchBrowser, RUNTIME_DIR } from './browser.js';
import { median, openVisit, parseState } from './player_visit.js';
import { makeSong } from './songs.js';
import { SOUND_FLOOR } from './analysis.js';
import { startPythonServer } from './web_server.js';
import { decodePng } from './png.js';

// lame and mid3v2 read their tag arguments in the locale's character set.
process.env.LC_ALL = 'C.UTF-8';

const TITLE_AREA = { x: 84, y: 6, width: 200, height: 26 };  // beside a cover's place
const COVER_AREA = { x: 12, y: 8, width: 64, height: 64 };
const VOLUME_LEFT_END = { x: 357, y: 133 };  // just left of the volume bar
const FPS = 10;

const TITLES = {
  japanese: '日本の歌 東京',
  cyrillic: 'Русская песня',
};
// The same number of characters as each title, as '?', and a field of blanks.
const asQuestionMarks = (text) => [...text].map((c) => (c === ' ' ? ' ' : '?')).join('');
const SONGS = [
  { name: 'morning', title: 'Morning Light', artist: 'Zorbe Tones', album: 'Page Test', cover: true, frequency: 440 },
  { name: 'japanese', title: TITLES.japanese, artist: 'アーティスト', frequency: 550 },
  { name: 'cyrillic', title: TITLES.cyrillic, artist: 'Исполнитель', frequency: 660 },
  { name: 'japanese-q', title: asQuestionMarks(TITLES.japanese), frequency: 770 },
  { name: 'cyrillic-q', title: asQuestionMarks(TITLES.cyrillic), frequency: 880 },
  { name: 'blank', title: '   ', frequency: 990 },
  // Pink noise peaking at -3 dBFS: levels as an ordinary mix gives them.
  { name: 'noise', title: 'Noise', noise: -3, seconds: 6 },
];
const BARS = { x: 294, y: 8, width: 180, height: 80 };
const BAR_HEIGHT = 72;

const artifacts = process.env.ZORBE_PLAYBACK_ARTIFACTS ?? fs.mkdtempSync(path.join(os.tmpdir(), 'zorbe-page-shots-'));

let converter;
let site;
let server;
let runtime;
let consoleOutput;

const run = (program, args) => execFileSync(program, args, { cwd: site, encoding: 'utf8', stdio: ['ignore', 'pipe', 'pipe'] });

before(async () => {
  converter = process.env.ZORBE_MP3;
  assert.ok(converter && fs.existsSync(converter), 'set ZORBE_MP3 to the zorbe-mp3 executable');
  fs.mkdirSync(artifacts, { recursive: true });
  site = fs.mkdtempSync(path.join(os.tmpdir(), 'zorbe-page-'));
  // A red square as the front cover, attached by ffmpeg as taggers do.
  run('ffmpeg', ['-v', 'error', '-f', 'lavfi', '-i', 'color=c=red:s=96x96', '-frames:v', '1', 'red.jpg']);
  for (const song of SONGS) {
    makeSong(site, song.name, {
      sampleRate: 44100, channels: 1, lameArgs: ['--id3v2-only'],
      tag: { title: song.title, artist: song.artist ?? '', album: song.album ?? '' },
      segments: [song.noise !== undefined ? { seconds: song.seconds, noise: song.noise } : { seconds: 3, frequency: song.frequency }],
    });
    if (song.cover) {
      run('ffmpeg', ['-v', 'error', '-i', `${song.name}.mp3`, '-i', 'red.jpg', '-map', '0', '-map', '1', '-c', 'copy',
        '-id3v2_version', '3', '-metadata:s:v', 'comment=Cover (front)', `${song.name}-covered.mp3`]);
      fs.renameSync(path.join(site, `${song.name}-covered.mp3`), path.join(site, `${song.name}.mp3`));
    }
  }
  consoleOutput = run(converter, ['-utf8', '1', '-id3v2', '2', '-spectrum', '1', '-goto', 'next', '-stop', '2',
    ...SONGS.map((s) => `${s.name}.mp3`), '-player', 'index']);
  fs.symlinkSync(RUNTIME_DIR, path.join(site, 'ruffle'));
  server = await startPythonServer(site);
  runtime = await launchBrowser();
});

after(async () => {
  await runtime?.close();
  await server?.stop();
  if (site) fs.rmSync(site, { recursive: true, force: true });
});

// Opens the page (with `query`) in a fresh browser context.
const openPage = ({ query = '', page: pagePath = '/index.html', viewport = { width: 560, height: 520 },
  storage = null, deviceScaleFactor = 1 } = {}) =>
  openVisit(runtime.browser, `${server.origin}${pagePath}${query}`,
    { viewport, storage, deviceScaleFactor, artifacts, timeout: 30000 });

describe('the page written by -player', () => {
  test('the run writes the cover beside its song and a font for the titles beside the page', () => {
    assert.match(consoleOutput, /\tWrote file: morning\.swf\n\tWrote file: morning\.cover\.jpg\n/);
    assert.deepEqual(fs.readFileSync(path.join(site, 'morning.cover.jpg')), fs.readFileSync(path.join(site, 'red.jpg')),
      'the picture beside the song is the one in its tag');
    assert.ok(!fs.existsSync(path.join(site, 'japanese.cover.jpg')), 'a song without a picture has none');
    const font = fs.readdirSync(site).find((f) => /^index\.font\.(ttf|otf)$/.test(f));
    assert.ok(font, `no font beside the page: ${fs.readdirSync(site).join(' ')}`);
    const size = fs.statSync(path.join(site, font)).size;
    assert.ok(size < 200000, `the font weighs ${size} bytes`);
    const html = fs.readFileSync(path.join(site, 'index.html'), 'utf8');
    assert.ok(html.includes(`fontSources: ["${font}"]`), 'the page gives the runtime the font');
  });

  test('a click on a list entry plays that song; the list marks it, the address and the title follow', async (t) => {
    const visit = await openPage();
    try {
      await visit.until((s) => s.index === 0 && s.frames > 0, 'the first song');
      assert.equal(await visit.page.getAttribute('#zorbe-list li:nth-child(1) button', 'aria-current'), 'true');
      await visit.page.click('#zorbe-list li:nth-child(3) button');
      const state = await visit.until((s) => s.index === 2 && s.state === 'playing' && s.frame > 3, 'the third song plays');
      assert.equal(state.title, TITLES.cyrillic);
      assert.ok(await visit.listen(400) >= SOUND_FLOOR, 'the song chosen in the list is not heard');
      assert.equal(await visit.page.getAttribute('#zorbe-list li:nth-child(3) button', 'aria-current'), 'true');
      assert.equal(await visit.page.getAttribute('#zorbe-list li:nth-child(1) button', 'aria-current'), null);
      await visit.page.waitForFunction(() => location.search === '?song=3', null, { timeout: 3000 });
      await visit.page.waitForFunction((title) => document.title === title, `${TITLES.cyrillic} - Исполнитель`, { timeout: 3000 });
      assert.equal(await visit.page.textContent('#zorbe-now'), `Now playing: ${TITLES.cyrillic} - Исполнитель`);
      await visit.call('zorbeGo', 1);
      await visit.until((s) => s.index === 1 && s.frames > 0, 'zorbeGo(1)');
      await visit.page.waitForFunction(() => location.search === '?song=2', null, { timeout: 3000 });
      t.diagnostic(`title "${await visit.page.title()}"`);
      await visit.until((s) => s.index === 1 && s.frame >= 8, 'the second song plays on');
      await visit.page.screenshot({ path: path.join(artifacts, 'player-list.png') });
    } finally {
      await visit.close();
    }
  });

  test('?song=3 starts at song 3, ?t= in it; the next visit remembers the song and the volume', async () => {
    const visit = await openPage({ query: '?song=3&t=1.5' });
    let storage;
    try {
      const state = await visit.until((s) => s.frames > 0 && s.state === 'playing', 'the song of the address');
      assert.equal(state.index, 2);
      assert.ok(state.frame >= 1.5 * FPS - 1, `the song started at frame ${state.frame}, not at 1.5 s`);
      await visit.call('zorbeNext');
      await visit.call('zorbeVolume', 40);
      await visit.until((s) => s.index === 3 && s.frames > 0, 'the next song');
      await visit.page.waitForFunction(() => location.search === '?song=4', null, { timeout: 3000 });
      await visit.page.waitForTimeout(700);  // the page remembers what its poll sees
      storage = await visit.context.storageState();
    } finally {
      await visit.close();
    }
    const again = await openPage({ storage });
    try {
      const state = await again.until((s) => s.frames > 0, 'the remembered song');
      assert.equal(state.index, 3);
      assert.equal(state.volume, 40);
    } finally {
      await again.close();
    }
  });

  test('keys work anywhere on the page without a click into the movie; M mutes; volume 0 by mouse', async (t) => {
    const visit = await openPage();
    try {
      await visit.until((s) => s.index === 0 && s.frame > 3, 'the first song plays');
      assert.equal(await visit.page.evaluate(() => document.activeElement === document.body), true);
      const steps = [
        ['n', (s) => s.index === 1],
        ['p', (s) => s.index === 0],
        ['Shift+ArrowRight', (s) => s.index === 1],
        ['k', (s) => s.playing === 0],
        ['Space', (s) => s.playing === 1],
        ['ArrowDown', (s) => s.volume === 90],
        ['ArrowUp', (s) => s.volume === 100],
        ['m', (s) => s.muted === 1],
      ];
      for (const [key, accept] of steps) {
        await visit.page.keyboard.press(key);
        await visit.until(accept, `the key ${key}`, 4000);
      }
      await visit.until((s) => s.frame > 5 && s.state === 'playing', 'the song plays muted');
      const muted = await visit.listen(500);
      assert.ok(muted < SOUND_FLOOR, `muted, the analyser heard RMS ${muted.toFixed(3)}`);
      await visit.page.keyboard.press('m');
      await visit.until((s) => s.muted === 0 && s.volume === 100, 'unmuted');
      assert.ok(await visit.listen(400) >= SOUND_FLOOR, 'unmuted, nothing is heard');
      // The right arrow seeks 5 s on: to the song's last frame in a 3 s song.
      const before = await visit.state();
      await visit.page.keyboard.press('ArrowRight');
      await visit.until((s) => s.index !== before.index || s.frame >= s.frames - 3, 'the right arrow seeks on', 3000);
      await visit.until((s) => s.frames > 0 && s.frame > 3 && s.state === 'playing', 'a song plays');
      await visit.clickStage(VOLUME_LEFT_END);
      await visit.until((s) => s.volume === 0, 'a click at the left end of the volume bar');
      const silent = await visit.listen(500);
      assert.ok(silent < SOUND_FLOOR, `at volume 0 the analyser heard RMS ${silent.toFixed(3)}`);
      t.diagnostic(`muted RMS ${muted.toFixed(4)}, volume 0 RMS ${silent.toFixed(4)}`);
      assert.deepEqual(visit.errors, []);
    } finally {
      await visit.close();
    }
  });

  test('the media session and the document title tell what plays, with the cover as artwork', async () => {
    const visit = await openPage();
    try {
      await visit.until((s) => s.index === 0 && s.frames > 0, 'the first song');
      await visit.page.waitForFunction(() => navigator.mediaSession.metadata?.title === 'Morning Light', null, { timeout: 3000 });
      const metadata = await visit.page.evaluate(() => {
        const m = navigator.mediaSession.metadata;
        return { title: m.title, artist: m.artist, album: m.album, artwork: m.artwork.map((a) => a.src) };
      });
      assert.deepEqual(metadata, { title: 'Morning Light', artist: 'Zorbe Tones', album: 'Page Test',
        artwork: [`${server.origin}/morning.cover.jpg`] });
      assert.equal(await visit.page.title(), 'Morning Light - Zorbe Tones');
      // The cover shows in the player: its area is the red of the picture.
      await visit.page.waitForTimeout(500);
      const cover = decodePng((await visit.shot('player-cover', COVER_AREA)).bytes);
      const [r, g, b] = cover.pixel(Math.floor(cover.width / 2), Math.floor(cover.height / 2));
      assert.ok(r > 200 && g < 60 && b < 60, `the cover's middle is rgb(${r}, ${g}, ${b})`);
      await visit.shot('player-cover-whole');
      await visit.call('zorbeGo', 1);
      await visit.page.waitForFunction((title) => navigator.mediaSession.metadata?.title === title, TITLES.japanese, { timeout: 5000 });
      assert.deepEqual(await visit.page.evaluate(() => navigator.mediaSession.metadata.artwork.length), 0);
      assert.equal(await visit.page.title(), `${TITLES.japanese} - アーティスト`);
      const after = decodePng((await visit.shot('player-no-cover', COVER_AREA)).bytes);
      const [r2] = after.pixel(Math.floor(after.width / 2), Math.floor(after.height / 2));
      assert.ok(r2 < 100, 'a song without a picture still shows the last one');
    } finally {
      await visit.close();
    }
  });

  test('Japanese and Cyrillic titles are drawn: neither blank nor question marks', async (t) => {
    const visit = await openPage({ query: '?autoplay=0' });
    try {
      const shots = {};
      for (const [index, name] of [[1, 'japanese'], [2, 'cyrillic'], [3, 'japanese-q'], [4, 'cyrillic-q'], [5, 'blank']]) {
        await visit.call('zorbeGo', index);
        await visit.until((s) => s.index === index && s.frames > 0 && s.title === SONGS[index].title, `song ${name}`);
        await visit.page.waitForTimeout(300);
        shots[name] = (await visit.shot(`player-title-${name}`, { x: 12, y: 6, width: 200, height: 26 })).bytes;
        if (name === 'japanese') await visit.shot('player-japanese');
      }
      for (const script of ['japanese', 'cyrillic']) {
        assert.notDeepEqual(shots[script], shots.blank, `the ${script} title is blank`);
        assert.notDeepEqual(shots[script], shots[`${script}-q`], `the ${script} title is drawn as question marks`);
      }
      assert.notDeepEqual(shots['japanese-q'], shots.blank, 'question marks are drawn');
      t.diagnostic(`screenshots in ${artifacts}`);
    } finally {
      await visit.close();
    }
  });

  test('the bars move over most of their height at ordinary levels, and fall to nothing while paused', async (t) => {
    const visit = await openPage({ query: '?song=7&repeat=one' });
    // The height in stage pixels of the tallest bar and of the median one.
    const barHeights = async (name) => {
      const shot = decodePng((await visit.shot(name, BARS)).bytes);
      const scale = shot.width / BARS.width;
      const heights = [];
      for (let band = 0; band < 18; band++) {
        const x = Math.round((6 + band * 9.3 + 3) * scale);
        let lit = 0;
        for (let y = 0; y < shot.height; y++) {
          const [r, g, b] = shot.pixel(x, y);
          if (b > 200 && g > 150 && r < 120) lit += 1;
        }
        heights.push(lit / scale);
      }
      return { tallest: Math.max(...heights), median: median(heights) };
    };
    try {
      const playing = await visit.until((s) => s.index === 6 && s.frame >= 30 && s.frame <= 50 && s.playing === 1, 'the noise plays');
      const { levels } = playing;
      const shown = await barHeights('player-bars-noise');
      t.diagnostic(`levels ${levels.join(' ')}; bars: tallest ${shown.tallest.toFixed(0)} px, median ${shown.median.toFixed(0)} px of ${BAR_HEIGHT}`);
      assert.ok(Math.max(...levels) <= 16, `the levels themselves reach ${Math.max(...levels)} of 32: no ordinary mix`);
      assert.ok(shown.tallest >= 0.7 * BAR_HEIGHT, `the tallest bar is ${shown.tallest} px of ${BAR_HEIGHT}`);
      assert.ok(shown.median >= 0.3 * BAR_HEIGHT, `the median bar is ${shown.median} px of ${BAR_HEIGHT}`);
      await visit.call('zorbePause');
      await visit.page.waitForTimeout(1500);
      const paused = await barHeights('player-bars-paused');
      assert.equal(paused.tallest, 0, 'paused, a bar still stands');
    } finally {
      await visit.close();
    }
  });

  test('at 360 pixels wide the page does not scroll sideways, and the player draws at the screen\'s density', async () => {
    const visit = await openPage({ viewport: { width: 360, height: 640 }, deviceScaleFactor: 2 });
    try {
      await visit.until((s) => s.frames > 0, 'the first song');
      const widths = await visit.page.evaluate(() => ({ scroll: document.documentElement.scrollWidth, client: document.documentElement.clientWidth }));
      assert.ok(widths.scroll <= widths.client, `the page is ${widths.scroll} px wide in a ${widths.client} px window`);
      const box = await visit.stageBox();
      assert.ok(box.width <= 360 && Math.abs(box.width / box.height - 3) < 0.05, `the player is ${box.width} × ${box.height}`);
      const canvas = await visit.page.evaluate(() => {
        const drawn = document.getElementById('zorbe-player').shadowRoot.querySelector('canvas');
        return { width: drawn.width, css: drawn.getBoundingClientRect().width };
      });
      assert.ok(canvas.width >= 1.9 * canvas.css, `a ${canvas.css} px wide player draws ${canvas.width} pixels at 2× density`);
      await visit.page.screenshot({ path: path.join(artifacts, 'player-narrow.png') });
    } finally {
      await visit.close();
    }
  });

  test('the accessibility tree names the controls and the songs', async () => {
    const visit = await openPage();
    try {
      await visit.until((s) => s.frames > 0 && s.playing === 1, 'the first song');
      await visit.page.waitForSelector('#zorbe-controls:not([hidden])');
      await visit.page.waitForFunction(() => document.getElementById('zorbe-play').textContent === 'Pause');
      const tree = await visit.page.locator('main').ariaSnapshot();
      for (const name of ['button "Previous song"', 'button "Pause"', 'button "Next song"', 'button "Mute"',
        'slider "Volume"', 'button "Shuffle"', 'button "Repeat: all"', 'list "Songs"', `button "${TITLES.japanese}"`]) {
        assert.ok(tree.includes(name), `no ${name} in\n${tree}`);
      }
      assert.equal(await visit.page.getAttribute('#zorbe-now', 'aria-live'), 'polite');
    } finally {
      await visit.close();
    }
  });
});

describe('where the player cannot play', () => {
  test('opened from a file, the page says how to serve it', async () => {
    const context = await runtime.browser.newContext();
    try {
      const page = await context.newPage();
      await page.goto(pathToFileURL(path.join(site, 'index.html')).href);
      const status = page.locator('#zorbe-status');
      await status.waitFor({ state: 'visible', timeout: 5000 });
      assert.match(await status.innerText(), /python3 -m http\.server/);
      assert.equal(await page.locator('#zorbe-list li').count(), SONGS.length, 'the list shows all the same');
      assert.equal(await page.locator('ruffle-player, #zorbe-player').count(), 0, 'the runtime was started');
      assert.ok(!(await page.locator('#zorbe-controls').isVisible()), 'controls that cannot work are shown');
      await page.screenshot({ path: path.join(artifacts, 'player-file.png') });
    } finally {
      await context.close();
    }
  });

  test('without JavaScript the page lists the songs and says what it needs', async () => {
    const context = await runtime.browser.newContext({ javaScriptEnabled: false });
    try {
      const page = await context.newPage();
      await page.goto(`${server.origin}/index.html`);
      const text = await page.locator('main').innerText();
      assert.match(text, /needs JavaScript/);
      assert.match(text, /python3 -m http\.server/);
      for (const song of SONGS.slice(0, 3)) assert.ok(text.includes(song.title), `${song.title} is not listed`);
      for (const part of ['#zorbe-controls', '#zorbe-stage', '#zorbe-status'])
        assert.ok(!(await page.locator(part).isVisible()), `${part} shows without JavaScript`);
      await page.screenshot({ path: path.join(artifacts, 'player-no-script.png') });
    } finally {
      await context.close();
    }
  });
});

describe('the next song is fetched while one plays', () => {
  // A 10-minute song after a short one, on an emulated 10 Mbit/s link: the page fetches it
  // while the first plays, so it starts as soon as the first ends.
  let longSite;
  let longServer;
  before(async () => {
    longSite = fs.mkdtempSync(path.join(os.tmpdir(), 'zorbe-long-'));
    makeSong(longSite, 'first', { sampleRate: 44100, channels: 1, segments: [{ seconds: 12, frequency: 440 }],
      tag: { title: 'First', artist: 'Zorbe Tones', album: '' } });
    makeSong(longSite, 'long', { sampleRate: 44100, channels: 1, lameArgs: ['-b', '128'],
      segments: [{ seconds: 600, frequency: 660 }], tag: { title: 'Ten Minutes', artist: 'Zorbe Tones', album: '' } });
    execFileSync(converter, ['-goto', 'next', '-stop', '2', 'first.mp3', 'long.mp3', '-player', 'index'],
      { cwd: longSite, stdio: 'ignore' });
    fs.symlinkSync(RUNTIME_DIR, path.join(longSite, 'ruffle'));
    longServer = await startPythonServer(longSite);
  });
  after(async () => {
    await longServer?.stop();
    if (longSite) fs.rmSync(longSite, { recursive: true, force: true });
  });

  test('at 10 Mbit/s the 10-minute song starts within a second of the end of the one before', async (t) => {
    const bytes = fs.statSync(path.join(longSite, 'long.swf')).size;
    const context = await runtime.browser.newContext();
    const page = await context.newPage();
    try {
      await page.addInitScript(() => {
        window.zorbeEvents = [];
        window.zorbeEvent = (kind, index) => window.zorbeEvents.push({ kind, index, t: performance.now() });
      });
      const cdp = await context.newCDPSession(page);
      await cdp.send('Network.enable');
      await cdp.send('Network.emulateNetworkConditions',
        { offline: false, latency: 20, downloadThroughput: 10e6 / 8, uploadThroughput: 10e6 / 8 });
      await page.goto(`${longServer.origin}/index.html`);
      await page.waitForFunction(() => window.zorbeEvents.some((e) => e.kind === 'song' && e.index === 1), null,
        { timeout: 90000, polling: 100 });
      const events = await page.evaluate(() => window.zorbeEvents.filter((e) => e.kind === 'song'));
      const state = parseState(await page.evaluate(() => document.getElementById('zorbe-player').zorbeState()));
      const firstSeconds = 12;
      const gap = (events[1].t - events[0].t) / 1000 - firstSeconds;
      t.diagnostic(`the ${(bytes / 1e6).toFixed(2)} MB song started ${gap.toFixed(2)} s after the first ended; ` +
        `the first started ${(events[0].t / 1000).toFixed(1)} s after the page opened`);
      assert.equal(state.index, 1);
      assert.ok(gap <= 1, `the 10-minute song started ${gap.toFixed(2)} s after the end of the first`);
    } finally {
      await context.close();
    }
  });
});
