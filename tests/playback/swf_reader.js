// Reads the tag list of an uncompressed SWF, enough to see what a movie carries.
export function readTags(swf) {
  if (swf.toString('latin1', 0, 3) !== 'FWS') throw new Error('not an uncompressed SWF');
  const rectBits = swf[8] >> 3;
  let pos = 8 + Math.ceil((5 + 4 * rectBits) / 8) + 4;
  const tags = [];
  while (pos + 2 <= swf.length) {
    const codeAndLength = swf.readUInt16LE(pos);
    pos += 2;
    let length = codeAndLength & 0x3f;
    if (length === 0x3f) { length = swf.readUInt32LE(pos); pos += 4; }
    const code = codeAndLength >> 6;
    tags.push({ code, body: swf.subarray(pos, pos + length) });
    pos += length;
    if (code === 0) break;
  }
  return tags;
}

// True when some DoAction pushes a spectrum variable name (s0 to s31).
export function hasSpectrumActions(swf) {
  return readTags(swf).some((tag) => tag.code === 12 && /\x96..\x00s\d{1,2}\x00/s.test(tag.body.toString('latin1')));
}
