// Songs for the play-back cases: sox makes the signal, lame encodes it (with its usual
// ID3v2 tag in front and ID3v1 tag at the end), zorbe-mp3 converts it.
import { execFileSync } from 'node:child_process';
import fs from 'node:fs';
import path from 'node:path';

function run(program, args, options = {}) {
  return execFileSync(program, args, { encoding: 'latin1', stdio: ['ignore', 'pipe', 'pipe'], ...options });
}

// segments: [{ seconds, frequency }] where a segment without frequency is silence, or
// [{ seconds, noise: peakDb }]: pink noise peaking at that level (dBFS), as a stand-in for
// a mix of music.
// Tones are sines at half scale, so their RMS is about 0.35.
export function makeSong(dir, name, { sampleRate, channels, segments, tag, lameArgs = [] }) {
  const wav = path.join(dir, `${name}.wav`);
  const mp3 = path.join(dir, `${name}.mp3`);
  const effects = [];
  segments.forEach((segment, i) => {
    if (i > 0) effects.push(':');
    if (segment.noise !== undefined) {
      effects.push('synth', String(segment.seconds), 'pinknoise', 'gain', '-n', String(segment.noise));
      return;
    }
    effects.push('synth', String(segment.seconds), 'sine', String(segment.frequency ?? 1000));
    effects.push('gain', segment.frequency ? '-6' : '-200');
  });
  run('sox', ['-n', '-r', String(sampleRate), '-c', String(channels), '-b', '16', wav, ...effects]);
  const tagArgs = tag ? ['--tt', tag.title, '--ta', tag.artist, '--tl', tag.album] : [];
  run('lame', ['--silent', ...lameArgs, ...tagArgs, wav, mp3]);
  fs.rmSync(wav);
  // The timeline follows the encoded frames, which add the encoder's delay and padding.
  return { mp3, seconds: mp3Seconds(mp3), segments, sampleRate, channels, tag };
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

// Bit rates of Layer III in kbit/s, by bitrate_index: MPEG-1, then MPEG-2 and MPEG-2.5.
const BITRATES = [
  [0, 32, 40, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320, 0],
  [0, 8, 16, 24, 32, 40, 48, 56, 64, 80, 96, 112, 128, 144, 160, 0],
];

// Seconds of sound in an MP3 file as its frames give it: the frames that follow one another
// from the first header after an ID3v2 tag, each 1152 (MPEG-1) or 576 samples long.
export function mp3Seconds(file) {
  const data = fs.readFileSync(file);
  let pos = 0;
  if (data.toString('latin1', 0, 3) === 'ID3') {
    pos = 10 + ((data[6] << 21) | (data[7] << 14) | (data[8] << 7) | data[9]);
  }
  let samples = 0;
  let sampleRate = 0;
  while (pos + 4 <= data.length) {
    const h = data.readUInt32BE(pos);
    const version = (h >>> 19) & 3;
    const bitrateIndex = (h >>> 12) & 15;
    const valid = h >>> 21 === 0x7ff && ((h >>> 17) & 3) === 1 && version !== 1 &&
      ((h >>> 10) & 3) === 0 && bitrateIndex !== 0 && bitrateIndex !== 15;
    if (!valid) break;
    const lsf = version === 3 ? 0 : 1;
    sampleRate = { 3: 44100, 2: 22050, 0: 11025 }[version];
    pos += Math.floor((BITRATES[lsf][bitrateIndex] * 144000) / (sampleRate << lsf)) + ((h >>> 9) & 1);
    samples += lsf ? 576 : 1152;
  }
  return sampleRate ? samples / sampleRate : 0;
}
