// Writes the host movie that plays a song movie the way a user's player movie does:
// it loads the song into _level1, traces the song's variables on every frame, and has a
// labelled frame that traces a marker and stops (the song's goto action aims there).

const TAG_END = 0;
const TAG_SHOW_FRAME = 1;
const TAG_DO_ACTION = 12;
const TAG_FRAME_LABEL = 43;

const ACTION_STOP = 0x07;
const ACTION_PLAY = 0x06;
const ACTION_STRING_ADD = 0x21;
const ACTION_GET_VARIABLE = 0x1c;
const ACTION_TRACE = 0x26;
const ACTION_TYPE_OF = 0x44;
const ACTION_GOTO_FRAME = 0x81;
const ACTION_SET_TARGET = 0x8b;
const ACTION_PUSH = 0x96;
const ACTION_GET_URL2 = 0x9a;

// Song variables traced on every host frame, in this order.
export const TRACED_VARIABLES = [
  'Title', 'Artist', 'Album', 'Id3',
  ...Array.from({ length: 32 }, (_, k) => `s${k}`),
  '_currentframe', '_totalframes',
];

export const FRAME_TRACE_PREFIX = 'frame';
export const MARKER_PREFIX = 'marker';

class Bytes {
  constructor() { this.parts = []; this.length = 0; }
  push(buffer) { this.parts.push(buffer); this.length += buffer.length; return this; }
  u8(v) { return this.push(Buffer.from([v & 0xff])); }
  u16(v) { const b = Buffer.alloc(2); b.writeUInt16LE(v & 0xffff); return this.push(b); }
  u32(v) { const b = Buffer.alloc(4); b.writeUInt32LE(v >>> 0); return this.push(b); }
  cstring(s) { return this.push(Buffer.from(`${s}\0`, 'latin1')); }
  bytes() { return Buffer.concat(this.parts, this.length); }
}

// An action list built from small records; every method appends one action.
export class ActionList {
  constructor() { this.out = new Bytes(); }
  record(code, body) {
    this.out.u8(code).u16(body.length).push(body);
    return this;
  }
  pushString(s) { return this.record(ACTION_PUSH, Buffer.from(`\0${s}\0`, 'latin1')); }
  simple(code) { this.out.u8(code); return this; }
  getVariable(path) { return this.pushString(path).simple(ACTION_GET_VARIABLE); }
  // Appends `text` to the string on top of the stack.
  appendText(text) { return this.pushString(text).simple(ACTION_STRING_ADD); }
  // Appends "type:value" of a variable to the string on top of the stack, so that an
  // undefined variable can be told from one set to an empty string.
  appendTypedValue(path) {
    return this.getVariable(path).simple(ACTION_TYPE_OF).simple(ACTION_STRING_ADD)
      .appendText(':').getVariable(path).simple(ACTION_STRING_ADD);
  }
  trace() { return this.simple(ACTION_TRACE); }
  stop() { return this.simple(ACTION_STOP); }
  play() { return this.simple(ACTION_PLAY); }
  // Later actions address this target ("" for the movie itself).
  setTarget(target) { return this.record(ACTION_SET_TARGET, Buffer.from(`${target}\0`, 'latin1')); }
  gotoFrame(index) {
    const b = Buffer.alloc(2); b.writeUInt16LE(index);
    return this.record(ACTION_GOTO_FRAME, b);
  }
  // loadMovieNum(url, level): pushes the URL and the level target, then GetURL2 with flags 0.
  loadMovieIntoLevel(url, level) {
    return this.pushString(url).pushString(`_level${level}`).record(ACTION_GET_URL2, Buffer.from([0]));
  }
  bytes() { return Buffer.concat([this.out.bytes(), Buffer.from([0])]); }
}

function tag(code, body) {
  const out = new Bytes();
  if (body.length < 63) out.u16((code << 6) | body.length);
  else out.u16((code << 6) | 63).u32(body.length);
  return out.push(body).bytes();
}

// RECT with every coordinate in `bits` bits, MSB first, padded to a byte.
function rect(xMax, yMax) {
  const bits = 16;
  const fields = [[bits, 5], [0, bits], [xMax, bits], [0, bits], [yMax, bits]];
  let acc = 0n; let count = 0;
  for (const [value, width] of fields) { acc = (acc << BigInt(width)) | BigInt(value); count += width; }
  const padded = Math.ceil(count / 8) * 8;
  acc <<= BigInt(padded - count);
  const out = Buffer.alloc(padded / 8);
  for (let i = out.length - 1; i >= 0; i--) { out[i] = Number(acc & 0xffn); acc >>= 8n; }
  return out;
}

export function movie({ version = 8, frameRate, frames }) {
  const header = new Bytes().push(Buffer.from('FWS', 'latin1')).u8(version).u32(0)
    .push(rect(20 * 20, 20 * 20)).u16(Math.round(frameRate * 256)).u16(frames.length);
  const body = new Bytes();
  for (const frame of frames) {
    if (frame.label) body.push(tag(TAG_FRAME_LABEL, Buffer.from(`${frame.label}\0`, 'latin1')));
    if (frame.actions) body.push(tag(TAG_DO_ACTION, frame.actions.bytes()));
    body.push(tag(TAG_SHOW_FRAME, Buffer.alloc(0)));
  }
  body.push(tag(TAG_END, Buffer.alloc(0)));
  const swf = Buffer.concat([header.bytes(), body.bytes()]);
  swf.writeUInt32LE(swf.length, 4);
  return swf;
}

// One trace line: "frame|Title=string:...|Artist=...|...|_totalframes=number:N".
function traceSongVariables(prefix, level) {
  const a = new ActionList().pushString(prefix);
  for (const name of TRACED_VARIABLES) {
    a.appendText(`|${name}=`).appendTypedValue(`_level${level}:${name}`);
  }
  return a.trace();
}

// Frame 1 loads the song; then come the trace frames, the last of which is played again and
// again by the frame after it, so every host frame traces once. With `releaseAfter`, the
// first that many trace frames come before one that also tells the song to play, as a player
// movie starts a song that stops on its first frame. The labelled frame traces the marker
// (with the song's frame at that moment) and stops; the frame after it stops too, so that a
// song that keeps re-sending the goto with a play never sends the host back to frame 1.
export function hostMovie({ songUrl, frameRate, label = 'end', releaseAfter = 0 }) {
  const trace = () => traceSongVariables(FRAME_TRACE_PREFIX, 1);
  const frames = [{ actions: new ActionList().loadMovieIntoLevel(songUrl, 1) }];
  if (releaseAfter > 0) {
    for (let i = 0; i < releaseAfter; i++) frames.push({ actions: trace() });
    frames.push({ actions: trace().setTarget('_level1').play().setTarget('') });
  }
  frames.push({ actions: trace() });
  frames.push({ actions: new ActionList().gotoFrame(frames.length - 1).play() });
  frames.push({ label, actions: traceSongVariables(MARKER_PREFIX, 1).stop() });
  frames.push({ actions: new ActionList().stop() });
  return movie({ frameRate, frames });
}

// Parses one trace line of traceSongVariables back into { kind, vars }, where every
// variable is { type, value } as the runtime saw it.
export function parseTrace(line) {
  const fields = line.split('|');
  const kind = fields[0];
  if (kind !== FRAME_TRACE_PREFIX && kind !== MARKER_PREFIX) return null;
  const vars = {};
  for (const field of fields.slice(1)) {
    const eq = field.indexOf('=');
    const colon = field.indexOf(':', eq);
    if (eq < 0 || colon < 0) return null;
    vars[field.slice(0, eq)] = { type: field.slice(eq + 1, colon), value: field.slice(colon + 1) };
  }
  return { kind, vars };
}
