// Songs for the play-back cases: sox makes the signal, lame encodes it (with its usual
// ID3v2 tag in front and ID3v1 tag at the end), zorbe-mp3 converts it.
import { execFileSync } from 'node:child_process';
import fs from 'node:fs';
import path from 'node:path';

function run(program, args, options = {}) {
  return execFileSync(program, args, { encoding: 'latin1', stdio: ['ignore', 'pipe', 'pipe'], ...options });
}

// segments: [{ seconds, frequency }] where a segment without frequency is silence.
// Tones are sines at half scale, so their RMS is about 0.35.
export function makeSong(dir, name, { sampleRate, channels, segments, tag, lameArgs = [] }) {
  const wav = path.join(dir, `${name}.wav`);
  const mp3 = path.join(dir, `${name}.mp3`);
  const effects = [];
  segments.forEach((segment, i) => {
    if (i > 0) effects.push(':');
    effects.push('synth', String(segment.seconds), 'sine', String(segment.frequency ?? 1000));
    effects.push('gain', segment.frequency ? '-6' : '-200');
  });
  run('sox', ['-n', '-r', String(sampleRate), '-c', String(channels), '-b', '16', wav, ...effects]);
  const tagArgs = tag ? ['--tt', tag.title, '--ta', tag.artist, '--tl', tag.album] : [];
  run('lame', ['--silent', ...lameArgs, ...tagArgs, wav, mp3]);
  fs.rmSync(wav);
  const seconds = segments.reduce((sum, s) => sum + s.seconds, 0);
  return { mp3, seconds, segments, sampleRate, channels, tag };
}

// Converts with the given options; returns the movie's path and bytes and what the
// converter printed, with the frame count it reported.
export function convertSong(converter, song, options = []) {
  const stem = path.basename(song.mp3, '.mp3');
  const suffix = options.join('').replace(/[^A-Za-z0-9]+/g, '') || 'plain';
  const swf = path.join(path.dirname(song.mp3), `${stem}-${suffix}.swf`);
  const output = run(converter, [...options, '-out', swf, song.mp3]);
  const reported = /Number of frames = (\d+)/.exec(output);
  return {
    swf,
    bytes: fs.readFileSync(swf),
    output,
    frameCount: reported ? Number(reported[1]) : null,
  };
}
