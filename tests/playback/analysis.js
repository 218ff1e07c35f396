// Turns what the page recorded into facts about the song's playing: its timeline as the
// host movie traced it, the sound as the analyser heard it, and the runtime's complaints.
import assert from 'node:assert/strict';

import { parseTrace, FRAME_TRACE_PREFIX, MARKER_PREFIX } from './host_movie.js';

export const SOUND_FLOOR = 0.05; // RMS; the test tones have about 0.35, silence 0

// Latency of the sound behind the frame that carries it: the runtime's output buffering
// plus the encoder's delay. Drift is how far that latency may change along the song: a
// frame, or the analyser's 20 ms sampling and 21 ms window on both edges, whichever is more.
const MAX_SOUND_LATENCY = 0.4;
const MAX_SOUND_LEAD = 0.1;
const driftAllowed = (fps) => Math.max(1 / fps, 0.1) + 0.06;

// Asserts that each heard edge of the song's segments came with the frame that carries
// it, and that the lag does not drift along the song; returns the lags as a report.
export function assertSoundInStep(events, arrivals, fps, extraLatency = 0) {
  const lags = events.map((e) => ({ ...e, lag: e.heardAt - arrivalOf(arrivals, 1 + Math.floor(e.position * fps)) }));
  const report = lags.map((e) => `${e.what}: heard ${e.lag.toFixed(3)} s after its frame`).join('; ');
  for (const e of lags) {
    assert.ok(e.lag <= MAX_SOUND_LATENCY + extraLatency && e.lag >= -MAX_SOUND_LEAD, `sound out of step: ${report}`);
    assert.ok(Math.abs(e.lag - lags[0].lag) <= driftAllowed(fps), `sound drifts from the frames: ${report}`);
  }
  return report;
}
const EDGE = 0.08; // s of a segment's edges left out of the sound checks

// Runtime lines that mean the movie or its sound stream is broken.
const FAULT_PATTERNS = [
  /main_data_begin/i, /underflow/i, /doesn't match header/i, /may be corrupt/i,
  /panic/i, /%cERROR%c/, /Error during movie loading/i,
];

// The first line of each such complaint, without the console's style markers.
export function runtimeFaults(consoleLines) {
  return consoleLines.map((line) => line.text).filter((text) => FAULT_PATTERNS.some((p) => p.test(text)))
    .map((text) => text.split('\n')[0].replace(/%c/g, '').trim());
}

// The song's traced states: [{ t, kind, frame, total, vars }] for traces made once the song
// is in _level1, times in seconds of the page clock. While the movie is still loading the
// level holds an empty placeholder clip, so traces before the first one that shows the
// song's own frame count (the last one seen) are left out.
export function songTraces(playback) {
  const all = [];
  for (const { t, message } of playback.traces) {
    const parsed = parseTrace(message);
    if (!parsed || parsed.vars._totalframes?.type !== 'number') continue;
    all.push({
      t: t / 1000,
      kind: parsed.kind,
      frame: Number(parsed.vars._currentframe.value),
      total: Number(parsed.vars._totalframes.value),
      vars: parsed.vars,
    });
  }
  const songTotal = all.at(-1)?.total;
  const first = all.findIndex((s) => s.total === songTotal);
  return first < 0 ? [] : all.slice(first);
}

export const frameTraces = (traces) => traces.filter((s) => s.kind === FRAME_TRACE_PREFIX);
export const markerTraces = (traces) => traces.filter((s) => s.kind === MARKER_PREFIX);

// The first pass through the song's timeline: traces up to the first step back in frames.
export function firstPass(traces) {
  const pass = [];
  for (const s of traces) {
    if (pass.length && s.frame < pass[pass.length - 1].frame) break;
    pass.push(s);
  }
  return pass;
}

// Time at which each frame was first seen in a pass: Map frame -> t.
export function frameArrivals(pass) {
  const arrivals = new Map();
  for (const s of pass) if (!arrivals.has(s.frame)) arrivals.set(s.frame, s.t);
  return arrivals;
}

// Time the timeline reached `frame` or the first frame after it that was seen.
export function arrivalOf(arrivals, frame) {
  let best = null;
  for (const [f, t] of arrivals) if (f >= frame && (best === null || f < best.f)) best = { f, t };
  return best?.t ?? null;
}

export function audioSamples(playback) {
  return playback.audio.samples.map((s) => ({ t: s.t / 1000, rms: s.rms }));
}

// First time after `from` that the sound rises above the floor (loud) or falls below it.
export function firstCrossing(samples, from, loud) {
  const hit = samples.find((s) => s.t >= from && (loud ? s.rms >= SOUND_FLOOR : s.rms < SOUND_FLOOR));
  return hit ? hit.t : null;
}

// The song's sound events, as heard: where the sound starts, and where each silent segment
// after the first tone starts and ends. Each silence is looked for from a little before
// where the sound's start puts it. Returns [{ what, position, heardAt }], position in
// seconds of the song, heardAt in seconds of the page clock.
export function soundEvents(samples, segments, notBefore) {
  const onset = firstCrossing(samples, notBefore, true);
  if (onset === null) return [];
  const events = [{ what: 'sound starts', position: 0, heardAt: onset }];
  let position = 0;
  segments.forEach((segment, i) => {
    if (!segment.frequency && i > 0) {
      const start = firstCrossing(samples, onset + position - Math.min(0.3, position / 2), false);
      const end = start === null ? null : firstCrossing(samples, start, true);
      if (start !== null) events.push({ what: `silence at ${position} s starts`, position, heardAt: start });
      if (end !== null) {
        events.push({ what: `silence at ${position} s ends`, position: position + segment.seconds, heardAt: end });
      }
    }
    position += segment.seconds;
  });
  return events;
}

// Share of the analyser's samples above the floor over the tone segments of the first pass
// (edges left out), with the song's sound heard from `onset`.
export function loudShare(samples, segments, onset) {
  let loud = 0;
  let counted = 0;
  let position = 0;
  for (const segment of segments) {
    if (segment.frequency) {
      const from = onset + position + EDGE;
      const to = onset + position + segment.seconds - EDGE;
      for (const s of samples) {
        if (s.t < from || s.t > to) continue;
        counted += 1;
        if (s.rms >= SOUND_FLOOR) loud += 1;
      }
    }
    position += segment.seconds;
  }
  return counted ? loud / counted : 0;
}
