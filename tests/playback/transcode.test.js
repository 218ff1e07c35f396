// A transcoded 48 kHz FLAC in the Ruffle Flash runtime: its timeline runs for the song's
// length and the sound, as heard, stays in step with the frames that carry it.
//
// ZORBE_MP3 names the converter to test; run.sh sets it.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import fs from 'node:fs';
import path from 'node:path';

import { playMovie } from './browser.js';
import { hostMovie } from './host_movie.js';
import { readTags } from './swf_reader.js';
import {
  runtimeFaults, songTraces, frameTraces, firstPass, frameArrivals, audioSamples, soundEvents, loudShare,
  assertSoundInStep,
} from './analysis.js';
import { useStage } from './stage.js';

const stage = useStage('zorbe-transcode-playback-');

const SEGMENTS = [{ seconds: 1.6, frequency: 440 }, { seconds: 0.4 }, { seconds: 1.0, frequency: 660 }];
const FPS = 10;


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
  const flac = path.join(stage.workDir, 'song.flac');
  makeFlac(flac);
  const output = execFileSync(process.env.ZORBE_MP3, ['-transcode', '1', flac], { encoding: 'latin1' });
  assert.match(output, /\tStereo {2}44100 hz {2}128 kbps\n\tTranscoded from FLAC 48000 hz stereo\n/);
  const bytes = fs.readFileSync(path.join(stage.workDir, 'song.swf'));
  const seconds = movieSeconds(bytes);
  const totalFrames = Number(/Number of frames = (\d+)/.exec(output)[1]);

  stage.server.put('/movies/transcoded/song.swf', bytes);
  stage.server.put('/movies/transcoded/host.swf', hostMovie({ songUrl: 'song.swf', frameRate: FPS }));
  const playback = await playMovie(stage.runtime.browser, stage.origin, '/movies/transcoded/host.swf', { seconds: seconds + 2.5 });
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
  const report = assertSoundInStep(events, arrivals, FPS);
  const share = loudShare(samples, SEGMENTS, events[0].heardAt);
  assert.ok(share >= 0.9, `the tones were loud for only ${(100 * share).toFixed(0)}% of their time`);
  t.diagnostic(`last frame ${totalFrames} after ${(end - start).toFixed(2)} s of ${seconds.toFixed(2)} s; ${report}`);
});
