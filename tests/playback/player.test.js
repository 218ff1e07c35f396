// The player written by "-player": its page, served with the runtime in ruffle/ beside it,
// plays the songs of the run in Ruffle (WebAssembly, in headless Chromium). What a listener
// and the page see is checked through the page script API (zorbeState() and the rest),
// the zorbeEvent calls, the sound as the analyser hears it, clicks and keys, and screenshots.
//
// ZORBE_MP3 names the converter to test; run.sh sets it. Screenshots go to
// ZORBE_PLAYBACK_ARTIFACTS (run.sh: build/playback-artifacts).
import { describe, test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';

import { StaticServer } from './server.js';
import { launchBrowser, RUNTIME_DIR } from './browser.js';
import { median, openVisit, STAGE } from './player_visit.js';
import { makeSong } from './songs.js';
import { readTags } from './swf_reader.js';
import { runtimeFaults, SOUND_FLOOR } from './analysis.js';

const SAMPLE_RATE = 44100;
const FPS = 10;
// Centre of subband k: the 32 subbands split 0 to half the sampling rate evenly.
const bandFrequency = (k) => Math.round((k + 0.5) * SAMPLE_RATE / 64);
// Silence around the tones, so that no song's levels carry into the next one's first frames.
const toneSong = (frequency) => [{ seconds: 0.4 }, { seconds: 2.0, frequency }, { seconds: 0.4 }];
const SONGS = [
  { name: 'band3', band: 3, tag: { title: 'Band Three', artist: 'Zorbe Tones', album: 'Player Test' } },
  { name: 'band10', band: 10, tag: { title: 'Band Ten', artist: 'Zorbe Tones', album: 'Player Test' } },
  { name: 'plain' },
];

// Where the stage's parts are, in pixels of the 480 by 160 stage (src/player/player_layout.h).
const BUTTON_Y = 133;
const PREVIOUS = { x: 32, y: BUTTON_Y };
const PLAY = { x: 78, y: BUTTON_Y };
const NEXT = { x: 124, y: BUTTON_Y };
const progressAt = (fraction) => ({ x: 12 + fraction * 350, y: 104 });
const BARS = { x: 294, y: 8, width: 180, height: 80 };

const artifacts = process.env.ZORBE_PLAYBACK_ARTIFACTS ?? fs.mkdtempSync(path.join(os.tmpdir(), 'zorbe-player-shots-'));

let converter;
let site;
let server;
let origin;
let runtime;
let songs;
let consoleOutput;

function runConverter(args) {
  return execFileSync(converter, args, { cwd: site, encoding: 'utf8', stdio: ['ignore', 'pipe', 'pipe'] });
}

before(async () => {
  converter = process.env.ZORBE_MP3;
  assert.ok(converter && fs.existsSync(converter), 'set ZORBE_MP3 to the zorbe-mp3 executable');
  fs.mkdirSync(artifacts, { recursive: true });
  site = fs.mkdtempSync(path.join(os.tmpdir(), 'zorbe-player-'));
  songs = SONGS.map((s) => ({
    ...s,
    ...makeSong(site, s.name, {
      sampleRate: SAMPLE_RATE, channels: 1, tag: s.tag,
      segments: s.band === undefined ? [{ seconds: 1.5, frequency: 440 }] : toneSong(bandFrequency(s.band)),
    }),
  }));
  // The two spectrum songs as recommended for the player; the third with neither spectrum
  // nor goto label, and no stop, so it loops.
  consoleOutput = runConverter([
    '-spectrum', '1', '-goto', 'next', '-stop', '2', 'band3.mp3', 'band10.mp3',
    '-spectrum', '0', '-goto', '', '-stop', '0', 'plain.mp3', '-player', 'player',
  ]);
  // A long song, for the controls, played through a FlashVars playlist.
  makeSong(site, 'long', { sampleRate: SAMPLE_RATE, channels: 1, segments: [{ seconds: 12, frequency: 1000 }] });
  runConverter(['-spectrum', '1', 'long.mp3']);
  // The runtime beside the page, as the documentation says to put it there.
  fs.symlinkSync(RUNTIME_DIR, path.join(site, 'ruffle'));
  fs.mkdirSync(path.join(site, 'bare'));
  fs.copyFileSync(path.join(site, 'player.html'), path.join(site, 'bare', 'player.html'));
  server = new StaticServer({ '/site/': site });
  origin = await server.start();
  runtime = await launchBrowser();
});

after(async () => {
  await runtime?.close();
  await server?.stop();
  if (site) fs.rmSync(site, { recursive: true, force: true });
});

const loudestBand = (levels) => levels.indexOf(Math.max(...levels));

// Opens the page written by -player (with `query` as its query string).
const openPlayer = (query = '', folder = '/site') =>
  openVisit(runtime.browser, `${origin}${folder}/player.html${query}`, { viewport: { width: 560, height: 240 }, artifacts });

describe('the player written by -player', () => {
  test('the converter writes the player movie and its page after the songs', () => {
    assert.match(consoleOutput, /Player: 3 songs at 10 frames per second\n\tWrote file: player\.swf\n\tWrote file: player\.html\n$/);
    const movie = fs.readFileSync(path.join(site, 'player.swf'));
    assert.equal(movie.toString('latin1', 0, 3), 'FWS');
    assert.equal(movie[3], 8, 'SWF version');
    assert.equal(movie.readUInt32LE(4), movie.length, 'FileLength');
    const tags = readTags(movie);
    assert.ok(tags.some((t) => t.code === 43 && t.body.toString('latin1') === 'next\0'), 'the "next" frame label');
    const html = fs.readFileSync(path.join(site, 'player.html'), 'utf8');
    assert.match(html, /'ruffle\/ruffle\.js'/);
    assert.doesNotMatch(html, /(src|href|url)\s*[=(]\s*["']?(https?:)?\/\//, 'the page reaches for nothing outside its folder');
  });

  test('without the runtime beside it, the page says so in one line', async () => {
    const context = await runtime.browser.newContext();
    try {
      const page = await context.newPage();
      await page.goto(`${origin}/site/bare/player.html`);
      const message = page.locator('#zorbe-missing');
      await message.waitFor({ state: 'visible', timeout: 5000 });
      assert.match(await message.innerText(), /ruffle\/ beside this page/);
      await page.screenshot({ path: path.join(artifacts, 'player-no-runtime.png') });
    } finally {
      await context.close();
    }
  });
});

describe('the three songs play one after another', () => {
  // One visit records the player's state every 100 ms from the first song to the return
  // to it after the third; the cases below read the record.
  let record;
  before(async () => {
    const player = await openPlayer();
    const started = Date.now();
    const states = [];
    const shots = {};
    try {
      const metadata = await player.page.evaluate(() => ({ ...document.getElementById('zorbe-player').ruffle().metadata }));
      for (;;) {
        const t = await player.now();
        const state = await player.state();
        states.push({ t, ...state });
        const steady = state.index === 0 && state.frame >= 10 && state.frame <= 20;
        if (steady && !shots.tone) {
          shots.tone = await player.shot('player-song1-bars', BARS);
          shots.whole = await player.shot('player-song1');
        }
        if (state.index === 2 && state.frame >= 5 && !shots.flat) shots.flat = await player.shot('player-song3-bars', BARS);
        const events = await player.events();
        const back = events.findIndex((e, i) => i > 0 && e.kind === 'song' && e.index === 0);
        if (back >= 0 && t - events[back].t > 1500) break;
        if (Date.now() - started > 30000) break;
        await player.wait(100);
      }
      const events = await player.events();
      const audio = await player.page.evaluate(() => window.playbackAudio.samples);
      record = { states, events, audio, shots, metadata, faults: runtimeFaults(player.consoleLines) };
    } finally {
      await player.close();
    }
  });

  // The states of the first visit to song `index`, once it has loaded.
  const statesOf = (index) => {
    const starts = record.events.filter((e) => e.kind === 'song');
    const from = starts.find((e) => e.index === index)?.t ?? Infinity;
    const to = starts.find((e) => e.t > from)?.t ?? Infinity;
    return record.states.filter((s) => s.index === index && s.frames > 0 && s.t >= from && s.t < to);
  };
  // The states of a spectrum song while its tone holds (0.4 s in from either edge).
  const steadyStates = (index) => statesOf(index).filter((s) => s.frame >= 0.8 * FPS && s.frame <= 2.0 * FPS);

  test('the runtime reads the player movie as written', () => {
    assert.deepEqual(record.faults, [], `the runtime complained:\n${record.faults.join('\n')}`);
    const bytes = fs.readFileSync(path.join(site, 'player.swf'));
    assert.equal(record.metadata.swfVersion, 8);
    assert.equal(record.metadata.frameRate, FPS);
    assert.equal(record.metadata.uncompressedLength, bytes.length);
    assert.equal(record.metadata.width, STAGE.width);
    assert.equal(record.metadata.height, STAGE.height);
  });

  test('autoplay: song 1 plays with its title, and its band leads the bars', (t) => {
    const first = statesOf(0);
    assert.ok(first.length > 5, `song 1 was seen ${first.length} times`);
    assert.equal(record.events[0].kind, 'song');
    assert.equal(record.events[0].index, 0);
    for (const s of first) {
      assert.equal(s.count, 3);
      assert.equal(s.title, 'Band Three');
      assert.equal(s.artist, 'Zorbe Tones');
      assert.equal(s.album, 'Player Test');
      assert.equal(s.playing, 1);
    }
    assert.ok(first.at(-1).frame > first[0].frame + 10, `frames went from ${first[0].frame} to ${first.at(-1).frame}`);
    const steady = steadyStates(0);
    const leading = steady.filter((s) => loudestBand(s.levels) === 3 && s.levels[3] > 0);
    assert.ok(steady.length >= 5 && leading.length >= 0.8 * steady.length,
      `band 3 led in ${leading.length} of ${steady.length} states, e.g. ${steady[0]?.levels}`);
    const heard = record.audio.filter((a) => a.t >= steady[0].t && a.t <= steady.at(-1).t).map((a) => a.rms);
    const loud = heard.filter((rms) => rms >= SOUND_FLOOR).length;
    assert.ok(loud >= 0.9 * heard.length, `the tone was heard in ${loud} of ${heard.length} samples`);
    assert.ok(record.shots.tone && record.shots.flat, 'screenshots of the bars were taken');
    assert.notDeepEqual(record.shots.tone.bytes, record.shots.flat.bytes, 'the bars look the same as without sound');
    t.diagnostic(`band 3 led in ${leading.length} of ${steady.length} states; median RMS ${median(heard).toFixed(2)}; ` +
      `screenshot ${record.shots.whole.file}`);
  });

  test('the end of song 1 starts song 2, and the end of song 2 starts song 3', (t) => {
    const songEvents = record.events.filter((e) => e.kind === 'song');
    assert.deepEqual(songEvents.slice(0, 3).map((e) => e.index), [0, 1, 2]);
    for (const index of [0, 1]) {
      const before = statesOf(index);
      const last = before.at(-1);
      // Polled every 100 ms, about once a frame.
      assert.ok(last.frame >= last.frames - 2, `song ${index + 1} left at frame ${last.frame} of ${last.frames}`);
      const took = (songEvents[index + 1].t - songEvents[index].t) / 1000;
      const duration = songs[index].seconds;
      assert.ok(took >= duration - 0.3 && took <= duration + 1.5,
        `song ${index + 2} started ${took.toFixed(2)} s after song ${index + 1}, which lasts ${duration.toFixed(2)} s`);
      t.diagnostic(`song ${index + 2} started ${took.toFixed(2)} s after song ${index + 1} (${duration.toFixed(2)} s long)`);
    }
    const second = statesOf(1);
    assert.ok(second.every((s) => s.title === 'Band Ten'));
    const steady = steadyStates(1);
    const leading = steady.filter((s) => loudestBand(s.levels) === 10 && s.levels[10] > 0);
    assert.ok(steady.length >= 5 && leading.length >= 0.8 * steady.length,
      `band 10 led in ${leading.length} of ${steady.length} states, e.g. ${steady[0]?.levels}`);
  });

  test('song 3, without spectrum or goto label, shows its file name, flat bars, and moves on once', () => {
    const third = statesOf(2);
    assert.ok(third.length > 5);
    for (const s of third) {
      assert.equal(s.title, 'plain', 'a song without Title and Artist is shown by its file name');
      assert.equal(s.artist, '');
      assert.deepEqual(s.levels, new Array(18).fill(0));
    }
    // It loops on its own: the player sees its last frame and goes back to song 1, once.
    const songEvents = record.events.filter((e) => e.kind === 'song');
    assert.deepEqual(songEvents.map((e) => e.index), [0, 1, 2, 0], 'the songs started, in order');
    const took = (songEvents[3].t - songEvents[2].t) / 1000;
    assert.ok(took >= songs[2].seconds - 0.3 && took <= songs[2].seconds + 1.5,
      `song 1 came back ${took.toFixed(2)} s after song 3 started, which lasts ${songs[2].seconds.toFixed(2)} s`);
  });
});

describe('the controls', () => {
  // A long song first, through FlashVars, so that each control has time to show.
  // The second URL has a query, as a song converted on request by the CGI program has.
  const query = `?playlist=${encodeURIComponent('long.swf|band3.swf?mp3=band3&spectrum=1&loop=0|band10.swf')}`;

  test('pause silences the song and holds its frame; play resumes; volume 0 silences', async (t) => {
    const player = await openPlayer(query);
    try {
      await player.until((s) => s.index === 0 && s.frame >= 5, 'the long song plays');
      assert.ok(await player.listen(400) >= SOUND_FLOOR, 'the long song is not heard');
      await player.clickStage(PLAY);
      const paused = await player.until((s) => s.playing === 0, 'the play key pauses');
      await player.wait(300);
      const silence = await player.listen(500);
      const held = await player.state();
      assert.ok(silence < SOUND_FLOOR, `paused, the analyser still heard RMS ${silence.toFixed(3)}`);
      assert.ok(held.frame - paused.frame <= 1, `paused at frame ${paused.frame}, then at ${held.frame}`);
      await player.shot('player-paused');
      await player.call('zorbePlay');
      await player.wait(300);
      const resumed = await player.listen(400);
      assert.ok(resumed >= SOUND_FLOOR, `resumed, the sound is only RMS ${resumed.toFixed(3)}`);
      assert.equal((await player.state()).playing, 1);
      assert.ok((await player.state()).frame > held.frame, 'the frames go on after play');
      await player.call('zorbeVolume', 0);
      await player.wait(300);
      const muted = await player.listen(400);
      assert.ok(muted < SOUND_FLOOR, `at volume 0 the analyser heard RMS ${muted.toFixed(3)}`);
      assert.equal((await player.state()).volume, 0);
      await player.call('zorbeVolume', 100);
      await player.wait(300);
      const full = await player.listen(400);
      assert.ok(full >= SOUND_FLOOR, `back at volume 100 the sound is only RMS ${full.toFixed(3)}`);
      t.diagnostic(`RMS playing ${resumed.toFixed(2)}, paused ${silence.toFixed(3)}, volume 0 ${muted.toFixed(3)}`);
    } finally {
      await player.close();
    }
  });

  test('a click at three quarters of the progress bar seeks there', async (t) => {
    const player = await openPlayer(query);
    try {
      const before = await player.until((s) => s.index === 0 && s.frame >= 3, 'the long song plays');
      await player.clickStage(progressAt(0.75));
      const after = await player.until((s) => s.frame > 0.5 * s.frames, 'the seek', 3000);
      const expected = 0.75 * after.frames;
      assert.ok(Math.abs(after.frame - expected) <= 5,
        `after the click at 3/4 the song is at frame ${after.frame} of ${after.frames}`);
      await player.wait(500);
      assert.ok(await player.listen(300) >= SOUND_FLOOR, 'no sound after the seek');
      t.diagnostic(`frame ${before.frame} -> ${after.frame} of ${after.frames}`);
    } finally {
      await player.close();
    }
  });

  test('next and previous, by the script API, the buttons and the keys; space toggles pause', async () => {
    const player = await openPlayer(query);
    try {
      await player.until((s) => s.index === 0 && s.frames > 0, 'the first song');
      const steps = [
        ['zorbeNext()', () => player.call('zorbeNext'), 1],
        ['zorbePrevious()', () => player.call('zorbePrevious'), 0],
        ['zorbePrevious() from the first song', () => player.call('zorbePrevious'), 2],
        ['the next button', () => player.clickStage(NEXT), 0],
        ['the next button', () => player.clickStage(NEXT), 1],
        ['the previous button', () => player.clickStage(PREVIOUS), 0],
        ['Shift and the right arrow', () => player.page.keyboard.press('Shift+ArrowRight'), 1],
        ['Shift and the left arrow', () => player.page.keyboard.press('Shift+ArrowLeft'), 0],
        ['N', () => player.page.keyboard.press('n'), 1],
        ['P', () => player.page.keyboard.press('p'), 0],
      ];
      // Keys reach the runtime once it has the focus, which a click gives.
      await player.clickStage({ x: 240, y: 40 });
      for (const [what, act, index] of steps) {
        await act();
        const state = await player.until((s) => s.index === index && s.frames > 0 && s.state === 'playing',
          `${what} goes to song ${index + 1}`);
        assert.equal(state.playing, 1);
      }
      const events = (await player.events()).filter((e) => e.kind === 'song').map((e) => e.index);
      assert.deepEqual(events, [0, ...steps.map((s) => s[2])], 'zorbeEvent("song", …) for each song started');
      await player.page.keyboard.press('Space');
      await player.until((s) => s.playing === 0, 'space pauses');
      await player.page.keyboard.press('Space');
      await player.until((s) => s.playing === 1, 'space plays again');
    } finally {
      await player.close();
    }
  });
});

describe('FlashVars', () => {
  test('autoplay=0 loads the first song and waits on its first frame for play', async () => {
    const player = await openPlayer('?autoplay=0');
    try {
      const waiting = await player.until((s) => s.frames > 0 && s.title === 'Band Three', 'the first song loads');
      assert.equal(waiting.playing, 0);
      await player.wait(500);
      const held = await player.state();
      assert.ok(held.frame <= 2, `the song went on to frame ${held.frame} before play`);
      assert.ok(await player.listen(800) < SOUND_FLOOR, 'the song sounds before play');
      await player.call('zorbePlay');
      await player.until((s) => s.frame > held.frame + 5 && s.playing === 1, 'play starts the song');
    } finally {
      await player.close();
    }
  });

  test('loop=0 stops after the last song', async () => {
    const player = await openPlayer('?playlist=band10.swf&loop=0');
    try {
      const ended = await player.until((s) => s.state === 'ended', 'the end of the list', 10000);
      assert.equal(ended.playing, 0);
      assert.equal(ended.message, 'End of the list');
      await player.wait(1000);
      const events = (await player.events()).map((e) => [e.kind, e.index]);
      assert.deepEqual(events, [['song', 0]], 'the list started again');
    } finally {
      await player.close();
    }
  });
});

describe('songs that cannot be played', () => {
  test('a playlist naming a missing song and a foreign one moves on to the next and tells the page', async (t) => {
    // The second entry is on another site (protocol-relative): the player refuses it unasked.
    const foreign = `//${new URL(origin).host}/site/refused.swf`;
    const player = await openPlayer(`?playlist=${encodeURIComponent(`missing.swf|${foreign}|band10.swf`)}`);
    try {
      const failed = await player.until((s) => s.state === 'error', 'the missing song fails');
      assert.equal(failed.index, 0);
      assert.equal(failed.title, 'missing');
      assert.equal(failed.message, 'Cannot load: missing');
      await player.shot('player-missing-song');
      // A playlist of FlashVars has no titles: the file name shows until the song sets its own.
      await player.until((s) => s.index === 2 && s.title === 'Band Ten' && s.frames > 0, 'the player moves on', 15000);
      const events = await player.events();
      assert.deepEqual(events.map((e) => [e.kind, e.index]), [['error', 0], ['error', 1], ['song', 2]]);
      const pause = (events[1].t - events[0].t) / 1000;
      assert.ok(pause >= 2 && pause <= 6, `the player waited ${pause.toFixed(1)} s on the failed song`);
      assert.ok(server.requests.includes('/site/missing.swf'));
      assert.ok(!server.requests.includes('/site/refused.swf'), 'the foreign song was fetched');
      t.diagnostic(`moved on after ${pause.toFixed(1)} s`);
    } finally {
      await player.close();
    }
  });

  test('a list with nothing playable says so and stops', async () => {
    const player = await openPlayer('?playlist=gone.swf%7Cplayer.html&loop=0');
    try {
      await player.until((s) => s.state === 'stopped', 'the player gives up', 15000);
      const events = await player.events();
      assert.deepEqual(events.map((e) => [e.kind, e.index]), [['error', 0], ['error', 1]]);
      await player.shot('player-nothing-playable');
      await player.wait(1000);
      const state = await player.state();
      assert.equal(state.state, 'stopped');
      assert.equal(state.playing, 0);
      assert.equal(state.message, 'Nothing playable in the list');
      assert.equal((await player.events()).length, 2, 'the player tried again after giving up');
    } finally {
      await player.close();
    }
  });
});
