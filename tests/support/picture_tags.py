#!/usr/bin/python3
# Tags an MP3 file with a picture, the way taggers leave one: mutagen's ID3v2 tag at the
# start ("front") or written alone and appended ("appended"), mutagen's APEv2 tag at the
# end ("ape"), or an ID3v2.4 tag with a footer at the end ("footer", which mutagen does
# not write, so it is put together here).
#   picture_tags.py front|appended|ape|footer IN PICTURE OUT
import os
import shutil
import sys

from mutagen.apev2 import APEv2, APEValue, BINARY
from mutagen.id3 import APIC, ID3, TIT2


def synchsafe(value):
    return bytes([(value >> shift) & 0x7F for shift in (21, 14, 7, 0)])


def id3_tag(picture, path):
    tags = ID3()
    tags.add(TIT2(encoding=3, text=['With a picture']))
    tags.add(APIC(encoding=3, mime='image/png', type=3, desc='front', data=picture))
    tags.save(path, v2_version=3)


def footer_tag(picture):
    def frame(name, data):
        return name.encode() + synchsafe(len(data)) + b'\0\0' + data
    body = frame('TIT2', b'\x03With a footer\x00') + frame('APIC', b'\x03image/png\x00\x03front\x00' + picture)
    return b'ID3\x04\x00\x10' + synchsafe(len(body)) + body + b'3DI\x04\x00\x10' + synchsafe(len(body))


mode, source, picture_path, out = sys.argv[1:]
with open(picture_path, 'rb') as f:
    picture = f.read()
shutil.copyfile(source, out)
if mode == 'front':
    id3_tag(picture, out)
elif mode == 'appended':
    with open(out + '.tag', 'wb'):
        pass
    id3_tag(picture, out + '.tag')
    with open(out + '.tag', 'rb') as tag, open(out, 'ab') as f:
        f.write(tag.read())
    os.remove(out + '.tag')
elif mode == 'ape':
    tags = APEv2()
    tags['Title'] = 'With a picture'
    tags['Cover Art (Front)'] = APEValue(b'front.png\x00' + picture, BINARY)
    tags.save(out)
elif mode == 'footer':
    with open(out, 'ab') as f:
        f.write(footer_tag(picture))
else:
    sys.exit('unknown mode ' + mode)
