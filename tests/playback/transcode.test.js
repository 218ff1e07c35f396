// A transcoded 48 kHz FLAC in the Ruffle Flash runtime: its timeline runs for the song's
// length and the sound, as heard, stays in step with the frames that carry it.
//
// ZORBE_MP3 names the converter to test; run.sh sets it.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';

import { StaticServer } from './server.js';
import { launchBrowser, playMovie, PAGE_DIR, RUNTIME_DIR } from './browser.js';
import { hostMovie } from './host_movie.js';
import { readTags } from './swf_reader.js';
import {
  runtimeFaults, songTraces, frameTraces, firstPass, frameArrivals, arrivalOf, audioSamples, soundEvents, loudShare,
} from './analysis.js';

const SEGMENTS = [{ seconds: 1.6, frequency: 440 }, { seconds: 0.4 }, { seconds: 1.0, frequency: 660 }];
// As in playback.test.js: the runtime's buffering plus the encoder's delay, and a frame or
// the analyser's resolution of drift.
const MAX_SOUND_LATENCY = 0.4;
const MAX_SOUND_LEAD = 0.1;
const FPS = 10;
const DRIFT_ALLOWED = Math.max(1 / FPS, 0.1) + 0.06;

let workDir;
let server;
let origin;
let runtime;

before(async () => {
  assert.ok(process.env.ZORBE_MP3 && fs.existsSync(process.env.ZORBE_MP3), 'set ZORBE_MP3 to the zorbe-mp3 executable');
  workDir = fs.mkdtempSync(path.join(os.tmpdir(), 'zorbe-transcode-playback-'));
  server = new StaticServer({ '/page/': PAGE_DIR, '/ruffle/': RUNTIME_DIR });
  origin = await server.start();
  runtime = await launchBrowser();
});

after(async () => {
  await runtime?.close();
  await server?.stop();
  if (workDir) fs.rmSync(workDir, { recursive: true, force: true });
});

// The tones at half scale, silence between, as one 48 kHz stereo FLAC.
function makeFlac(file) {
  const effects = [];
  SEGMENTS.forEach((segment, i) => {
    if (i > 0) effects.push(':');
    effects.push('synth', String(segment.seconds), 'sine', String(segment.frequency ?? 1000));
    effects.push('gain', segment.frequency ? '-6' : '-200');
  });
  execFileSync('sox', ['-n', '-r', '48000', '-c', '2', '-b', '16', file, ...effects], { stdio: 'ignore' });
}

// Seconds of sound the movie streams: the SampleCounts of its blocks at its rate.
function movieSeconds(bytes) {
  let samples = 0;
  for (const tag of readTags(bytes)) {
    if (tag.code === 19) samples += tag.body.readUInt16LE(0);
  }
  return samples / 44100;
}

test('a transcoded 48 kHz FLAC plays in step', async (t) => {
  const flac = path.join(workDir, 'song.flac');
  makeFlac(flac);
  const output = execFileSync(process.env.ZORBE_MP3, ['-transcode', '1', flac], { encoding: 'latin1' });
  assert.match(output, /\tStereo {2}44100 hz {2}128 kbps\n\tTranscoded from FLAC 48000 hz stereo\n/);
  const bytes = fs.readFileSync(path.join(workDir, 'song.swf'));
  const seconds = movieSeconds(bytes);
  const totalFrames = Number(/Number of frames = (\d+)/.exec(output)[1]);

  server.put('/movies/transcoded/song.swf', bytes);
  server.put('/movies/transcoded/host.swf', hostMovie({ songUrl: 'song.swf', frameRate: FPS }));
  const playback = await playMovie(runtime.browser, origin, '/movies/transcoded/host.swf', { seconds: seconds + 2.5 });
  assert.equal(playback.error, null, `page failed: ${playback.error}`);
  assert.deepEqual(runtimeFaults(playback.console), []);
  const traces = songTraces(playback);
  assert.ok(traces.length > 0, 'the host movie never saw the song in _level1');
  assert.equal(traces[0].total, totalFrames);

  const pass = firstPass(frameTraces(traces));
  const arrivals = frameArrivals(pass);
  const start = arrivals.get(1) ?? pass[0].t;
  const end = arrivals.get(totalFrames);
  assert.ok(end !== undefined, `the timeline never reached its last frame ${totalFrames}`);
  assert.ok(Math.abs(end - start - seconds) <= 0.1 * seconds,
    `last frame after ${(end - start).toFixed(2)} s, the sound lasts ${seconds.toFixed(2)} s`);

  const samples = audioSamples(playback);
  const events = soundEvents(samples, SEGMENTS, start - 0.2);
  assert.equal(events.length, 3, `heard ${JSON.stringify(events)}`);
  const lags = events.map((e) => ({ ...e, lag: e.heardAt - arrivalOf(arrivals, 1 + Math.floor(e.position * FPS)) }));
  const report = lags.map((e) => `${e.what}: heard ${e.lag.toFixed(3)} s after its frame`).join('; ');
  for (const e of lags) {
    assert.ok(e.lag <= MAX_SOUND_LATENCY && e.lag >= -MAX_SOUND_LEAD, `sound out of step: ${report}`);
    assert.ok(Math.abs(e.lag - lags[0].lag) <= DRIFT_ALLOWED, `sound drifts from the frames: ${report}`);
  }
  const share = loudShare(samples, SEGMENTS, events[0].heardAt);
  assert.ok(share >= 0.9, `the tones were loud for only ${(100 * share).toFixed(0)}% of their time`);
  t.diagnostic(`last frame ${totalFrames} after ${(end - start).toFixed(2)} s of ${seconds.toFixed(2)} s; ${report}`);
});
