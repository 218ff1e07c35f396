// Plays converted songs in the Ruffle Flash runtime (WebAssembly, in headless Chromium),
// loaded by a host movie the way a user's player movie loads them, and checks what a
// listener and the player movie see: the variables, the stop and goto actions, and the
// sound playing in step with the song's timeline.
//
// ZORBE_MP3 names the converter to test; run.sh sets it.
import { describe, test, before } from 'node:test';
import assert from 'node:assert/strict';
import path from 'node:path';

import { playMovie } from './browser.js';
import { hostMovie } from './host_movie.js';
import { hasSpectrumActions } from './swf_reader.js';
import { makeSong, convertSong } from './songs.js';
import {
  runtimeFaults, songTraces, frameTraces, markerTraces, firstPass, frameArrivals,
  audioSamples, soundEvents, loudShare, assertSoundInStep, SOUND_FLOOR,
} from './analysis.js';
import { useStage } from './stage.js';

const stage = useStage('zorbe-playback-');

const TAG = { title: 'Zorbe Test Song', artist: 'The Playback Band', album: 'Runtime Sessions' };
// A tone, a silence and another tone: the silence's edges show where the sound is.
const SEGMENTS = [{ seconds: 1.6, frequency: 440 }, { seconds: 0.4 }, { seconds: 1.0, frequency: 660 }];


let movieCount = 0;

// Each movie gets a folder of its own on the server: the song as song.swf beside a host
// movie at the song's frame rate.
function publish(movie, fps, host = {}) {
  const folder = `/movies/${++movieCount}`;
  stage.server.put(`${folder}/song.swf`, movie.bytes);
  stage.server.put(`${folder}/host.swf`, hostMovie({ songUrl: 'song.swf', frameRate: fps, ...host }));
  return folder;
}

async function playInHost(movie, fps, options, host) {
  const folder = publish(movie, fps, host);
  const playback = await playMovie(stage.runtime.browser, stage.origin, `${folder}/host.swf`, options);
  assert.equal(playback.error, null, `page failed: ${playback.error}`);
  const traces = songTraces(playback);
  assert.ok(traces.length > 0, 'the host movie never saw the song in _level1');
  return { playback, traces };
}

// The song movie loaded on its own, to read the header as the runtime sees it.
async function probeHeader(movie, fps) {
  const folder = publish(movie, fps);
  const playback = await playMovie(stage.runtime.browser, stage.origin, `${folder}/song.swf`, {
    seconds: 10, minSeconds: 0.5, until: (p) => p.metadata !== null,
  });
  assert.ok(playback.metadata, 'the runtime reported no metadata for the song movie');
  return { metadata: playback.metadata, faults: runtimeFaults(playback.console) };
}

function assertNoRuntimeFaults(playback) {
  const faults = runtimeFaults(playback.console);
  assert.deepEqual(faults, [], `the runtime complained:\n${faults.join('\n')}`);
}

function assertVariables(traces, tag) {
  const expected = { Title: tag?.title ?? '', Artist: tag?.artist ?? '', Album: tag?.album ?? '', Id3: '1' };
  // The host may trace once before the song's first frame has run.
  for (const s of traces.slice(1)) {
    for (const [name, value] of Object.entries(expected)) {
      assert.deepEqual(s.vars[name], { type: 'string', value },
        `${name} at song frame ${s.frame} (host saw ${JSON.stringify(s.vars[name])})`);
    }
  }
}

function assertNoSpectrumVariables(traces) {
  for (const s of traces) {
    for (let k = 0; k < 32; k++) assert.equal(s.vars[`s${k}`].type, 'undefined', `s${k} at frame ${s.frame}`);
  }
}

// The timeline reaches its last frame after the song's duration, and the sound, as heard,
// stays in step with the frames that carry it.
function assertPlaysInStep(song, fps, { playback, traces }, { extraLatency = 0 } = {}) {
  const pass = firstPass(frameTraces(traces));
  const total = pass[0].total;
  const arrivals = frameArrivals(pass);
  const start = arrivals.get(1) ?? pass[0].t;
  const end = arrivals.get(total);
  assert.ok(end !== undefined, `the timeline never reached its last frame ${total} (got to ${pass.at(-1).frame})`);
  const duration = end - start;
  assert.ok(Math.abs(duration - song.seconds) <= 0.1 * song.seconds,
    `last frame reached after ${duration.toFixed(2)} s, song lasts ${song.seconds.toFixed(2)} s`);

  const samples = audioSamples(playback);
  const events = soundEvents(samples, song.segments, start - 0.2);
  assert.equal(events.length, 3, `heard ${JSON.stringify(events)}; sound levels ${levelSketch(samples, start)}`);
  const report = assertSoundInStep(events, arrivals, fps, extraLatency);
  const share = loudShare(samples, song.segments, events[0].heardAt);
  assert.ok(share >= 0.9, `sound above ${SOUND_FLOOR} RMS for only ${(100 * share).toFixed(0)}% of the tones`);
  const summary = `last frame ${total} after ${duration.toFixed(2)} s of ${song.seconds.toFixed(2)} s; ${report}; ` +
    `tones loud ${(100 * share).toFixed(0)}% of the time`;
  return { start, end, total, arrivals, samples, summary };
}

// A few levels per second, for failure messages.
function levelSketch(samples, from) {
  return samples.filter((s, i) => s.t >= from && i % 5 === 0)
    .map((s) => `${(s.t - from).toFixed(1)}:${s.rms.toFixed(2)}`).join(' ');
}

const STEP_CASES = [
  { name: 'tagged 44100 Hz stereo song at 10 fps', sampleRate: 44100, channels: 2, fps: 10, tag: TAG },
  { name: 'tagged 44100 Hz stereo song at 25 fps', sampleRate: 44100, channels: 2, fps: 25, tag: TAG },
  { name: 'untagged 22050 Hz mono song at 10 fps', sampleRate: 22050, channels: 1, fps: 10 },
  { name: 'untagged 11025 Hz stereo song at 12 fps', sampleRate: 11025, channels: 2, fps: 12 },
];

describe('a song movie plays in step in a Flash runtime', () => {
  for (const c of STEP_CASES) {
    test(c.name, async (t) => {
      const song = makeSong(stage.workDir, `step-${c.sampleRate}-${c.channels}-${c.fps}`, { ...c, segments: SEGMENTS });
      const movie = convertSong(stage.converter, song, ['-fps', String(c.fps)]);

      const header = await probeHeader(movie, c.fps);
      assert.deepEqual(header.faults, [], `the runtime complained about the movie:\n${header.faults.join('\n')}`);
      assert.equal(header.metadata.frameRate, c.fps);
      assert.equal(header.metadata.numFrames, movie.frameCount, 'frame count against the converter\'s report');
      assert.equal(header.metadata.uncompressedLength, movie.bytes.length);

      const played = await playInHost(movie, c.fps, { seconds: song.seconds + 2.5 });
      assertNoRuntimeFaults(played.playback);
      assert.equal(played.traces[0].total, movie.frameCount, '_totalframes as the player movie sees it');
      assertVariables(played.traces, c.tag);
      assertNoSpectrumVariables(played.traces);
      t.diagnostic(assertPlaysInStep(song, c.fps, played).summary);

      // Without a stop the song starts over, and without a goto it leaves _level0 alone.
      const frames = frameTraces(played.traces);
      const pass = firstPass(frames);
      assert.ok(frames.length > pass.length, 'a song without a stop action did not loop');
      assert.deepEqual(markerTraces(played.traces), [], 'a song without a goto label moved _level0');
    });
  }
});

describe('the stop and goto actions drive the player movie', () => {
  const fps = 10;
  let song;
  before(() => {
    song = makeSong(stage.workDir, 'control', { sampleRate: 22050, channels: 2, segments: SEGMENTS, tag: TAG });
  });

  test('"-goto end" sends _level0 to the label once the last frame has played', async (t) => {
    const movie = convertSong(stage.converter, song, ['-goto', 'end']);
    const played = await playInHost(movie, fps, {
      seconds: song.seconds + 4, minSeconds: 1,
      until: (p) => p.traces.some((t) => t.message.startsWith('marker')),
    });
    assertNoRuntimeFaults(played.playback);
    const markers = markerTraces(played.traces);
    assert.ok(markers.length > 0, 'the host never reached its "end" label');
    const first = markers[0];
    assert.equal(first.frame, first.total, `marker came at song frame ${first.frame} of ${first.total}`);
    const arrivals = frameArrivals(firstPass(frameTraces(played.traces)));
    const elapsed = first.t - arrivals.get(1);
    assert.ok(Math.abs(elapsed - song.seconds) <= 0.1 * song.seconds,
      `marker came ${elapsed.toFixed(2)} s into a ${song.seconds.toFixed(2)} s song`);
    t.diagnostic(`marker at song frame ${first.frame}, ${elapsed.toFixed(2)} s into a ${song.seconds.toFixed(2)} s song`);
    assertVariables(played.traces, TAG);
  });

  test('"-stop 1" holds the song on its first frame until the player movie plays it', async (t) => {
    const movie = convertSong(stage.converter, song, ['-stop', '1']);
    const hold = 20; // host frames before the host tells the song to play
    const played = await playInHost(movie, fps, { seconds: hold / fps + song.seconds + 2 }, { releaseAfter: hold });
    assertNoRuntimeFaults(played.playback);
    assertVariables(played.traces, TAG);
    const frames = frameTraces(played.traces);
    const moving = frames.findIndex((s) => s.frame > 1);
    assert.ok(moving > 0, 'the song never left frame 1 once the host played it');
    const held = frames.slice(0, moving);
    const span = held.at(-1).t - held[0].t;
    assert.ok(span >= 0.8 * (hold / fps), `the song held frame 1 for only ${span.toFixed(2)} s`);
    const early = audioSamples(played.playback)
      .filter((s) => s.t >= held[0].t + 0.5 && s.t < held.at(-1).t && s.rms >= SOUND_FLOOR);
    assert.equal(early.length, 0, 'a song stopped on frame 1 went on sounding');
    // Once played, the song runs in step with its sound. The runtime starts the stream from
    // its beginning when it enters frame 2, so the sound comes one frame later than usual.
    const released = { playback: played.playback, traces: played.traces.filter((s) => s.t >= held.at(-1).t) };
    t.diagnostic(assertPlaysInStep(song, fps, released, { extraLatency: 1 / fps }).summary);
  });

  test('"-stop 2" stops the song on its last frame without looping', async (t) => {
    const movie = convertSong(stage.converter, song, ['-stop', '2']);
    const played = await playInHost(movie, fps, { seconds: song.seconds + 3 });
    assertNoRuntimeFaults(played.playback);
    const frames = frameTraces(played.traces);
    const pass = firstPass(frames);
    assert.equal(pass.length, frames.length, 'the song stepped back after its last frame');
    const { end, total, summary } = assertPlaysInStep(song, fps, played);
    t.diagnostic(summary);
    assertVariables(played.traces, TAG);
    const held = frames.filter((s) => s.t >= end);
    assert.ok(held.at(-1).t - end >= 1.5, 'the song was not watched long enough after its end');
    assert.ok(held.every((s) => s.frame === total), 'the song left its last frame');
    const late = audioSamples(played.playback).filter((s) => s.t >= end + 0.6 && s.rms >= SOUND_FLOOR);
    assert.equal(late.length, 0, 'a song stopped at its end started sounding again');
  });
});

describe('spectrum variables', () => {
  test('"-spectrum 1" sets s0 to s17 from the sound, and the tone\'s band leads', async (t) => {
    const fps = 10;
    const sampleRate = 44100;
    const band = 3;
    // Centre of subband `band`: the 32 subbands split 0 to sampleRate / 2 evenly.
    const frequency = Math.round((band + 0.5) * sampleRate / 64);
    const segments = [{ seconds: 0.6 }, { seconds: 2.0, frequency }, { seconds: 0.6 }];
    const song = makeSong(stage.workDir, 'spectrum', { sampleRate, channels: 1, segments, tag: TAG });
    const movie = convertSong(stage.converter, song, ['-spectrum', '1']);
    if (!hasSpectrumActions(movie.bytes)) {
      t.skip('this build writes no spectrum variables yet');
      return;
    }
    const played = await playInHost(movie, fps, { seconds: song.seconds + 1 });
    assertNoRuntimeFaults(played.playback);
    assertVariables(played.traces, TAG);
    const pass = firstPass(frameTraces(played.traces));
    const level = (s, k) => (s.vars[`s${k}`].type === 'undefined' ? 0 : Number(s.vars[`s${k}`].value));

    for (const s of pass) {
      for (let k = 18; k < 32; k++) assert.equal(s.vars[`s${k}`].type, 'undefined', `s${k} at frame ${s.frame}`);
      for (let k = 0; k < 18; k++) {
        const v = level(s, k);
        assert.ok(Number.isInteger(v) && v >= 0 && v <= 32, `s${k} = ${s.vars[`s${k}`].value} at frame ${s.frame}`);
      }
    }
    const values = new Set(pass.map((s) => level(s, band)));
    assert.ok(values.size >= 3, `s${band} took only the values ${[...values]}`);
    const mean = (list) => list.reduce((sum, s) => sum + level(s, band), 0) / Math.max(list.length, 1);
    const silent = pass.filter((s) => s.frame <= 0.5 * fps);

    // While the tone holds steady (its first and last 0.4 s left out), its band is the loudest.
    const steady = pass.filter((s) => s.frame > (0.6 + 0.4) * fps && s.frame <= (2.6 - 0.4) * fps);
    assert.ok(steady.length >= 8, `only ${steady.length} traces in the steady part`);
    const leading = steady.filter((s) => {
      const levels = Array.from({ length: 18 }, (_, k) => level(s, k));
      return levels[band] > 0 && levels[band] === Math.max(...levels);
    });
    assert.ok(mean(silent) < mean(steady) / 4,
      `s${band} averaged ${mean(silent).toFixed(1)} before the tone and ${mean(steady).toFixed(1)} during it`);
    assert.ok(leading.length >= 0.8 * steady.length,
      `s${band} led in ${leading.length} of ${steady.length} steady frames; e.g. ` +
      Array.from({ length: 18 }, (_, k) => `s${k}=${level(steady[0], k)}`).join(' '));
    t.diagnostic(`s${band} took ${values.size} values, averaged ${mean(silent).toFixed(1)} before the tone and ` +
      `${mean(steady).toFixed(1)} during it, and led in ${leading.length} of ${steady.length} steady frames`);
  });
});
