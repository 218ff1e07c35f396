#!/usr/bin/python3
# Tags an MP3 file with mutagen: a title, one or more artists and the album "Album" in one
# text encoding, as ID3v2.3 or 2.4, without padding; optionally unsynchronised with
# mutagen's own codec (mutagen reads the scheme but never writes it): the whole tag (2.3)
# or frame by frame (2.4).
#   mutagen_tag.py IN OUT VERSION ENCODING none|tag|frames TITLE ARTIST [ARTIST...]
import shutil
import sys

from mutagen.id3 import ID3, TALB, TIT2, TPE1
from mutagen.id3._util import unsynch


def synchsafe(value):
    return bytes([(value >> shift) & 0x7F for shift in (21, 14, 7, 0)])


def unsynchronised(tag, scheme):
    flags, size = tag[5], tag[6] << 21 | tag[7] << 14 | tag[8] << 7 | tag[9]
    body, rest = tag[10:10 + size], tag[10 + size:]
    if scheme == 'tag':
        body, flags = unsynch.encode(body), flags | 0x80
    else:
        frames, at = b'', 0
        while at + 10 <= len(body) and body[at] != 0:
            length = body[at + 4] << 21 | body[at + 5] << 14 | body[at + 6] << 7 | body[at + 7]
            data = unsynch.encode(body[at + 10:at + 10 + length])
            frames += body[at:at + 4] + synchsafe(len(data)) + bytes([body[at + 8], body[at + 9] | 0x02]) + data
            at += 10 + length
        body = frames
    return tag[:5] + bytes([flags]) + synchsafe(len(body)) + body + rest


source, out, version, encoding, scheme, title, *artists = sys.argv[1:]
shutil.copyfile(source, out)
tags = ID3()
tags.add(TIT2(encoding=int(encoding), text=[title]))
tags.add(TPE1(encoding=int(encoding), text=artists))
tags.add(TALB(encoding=int(encoding), text=["Album"]))
tags.save(out, v2_version=int(version), padding=lambda info: 0)
if scheme != 'none':
    with open(out, 'rb') as f:
        data = f.read()
    with open(out, 'wb') as f:
        f.write(unsynchronised(data, scheme))
