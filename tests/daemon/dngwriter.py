#!/usr/bin/env python3
# A minimal DNG for the tests and the benchmark, as no program here writes
# a RAW file (see tests/daemon/rawsample_fixture.h):
#     dngwriter.py OUT WIDTH HEIGHT jpeg|rgb|none PREVIEW_WIDTH PREVIEW_HEIGHT
#                  ORIENTATION CLAIMED_WIDTH CLAIMED_HEIGHT [PICTURE]
# (claimed 0 0: the true size; PICTURE: an image file convert scales to the
# size, in place of the drawn one). TIFF little-endian: the first directory
# holds the embedded preview (a baseline JPEG or 8-bit RGB) where cameras put
# it, a sub-directory the drawn picture as uncompressed 16-bit sensor data
# behind an RGGB colour filter; the raw data comes last, after the
# preview's. ImageMagick's convert draws the picture: a red to blue gradient
# with a yellow block in its top left quarter.
import struct, subprocess, sys
out, w, h, kind, pw, ph, orient = sys.argv[1], int(sys.argv[2]), int(sys.argv[3]), sys.argv[4], int(sys.argv[5]), int(sys.argv[6]), int(sys.argv[7])
claim = (int(sys.argv[8]), int(sys.argv[9])) if int(sys.argv[8]) > 0 else (w, h)
draw = ['-size', '%dx%d' % (w, h), 'gradient:red-blue', '-fill', 'yellow', '-draw',
        'rectangle 0,0 %d,%d' % (w // 4, h // 4)]
if len(sys.argv) > 10:
    draw = [sys.argv[10], '-resize', '%dx%d!' % (w, h)]
rgb = subprocess.run(['convert'] + draw + ['-depth', '16', 'rgb:-'], check=True, capture_output=True).stdout
# An RGGB mosaic of 16-bit samples (convert writes them little-endian).
from array import array
cfa = bytearray()
for y in range(h):
    row = array('H', rgb[y * w * 6:(y + 1) * w * 6])
    mosaic = array('H', bytes(w * 2))
    first, second = (row[0::3], row[1::3]) if y % 2 == 0 else (row[1::3], row[2::3])
    mosaic[0::2] = first[0::2]
    mosaic[1::2] = second[1::2]
    cfa += mosaic.tobytes()
preview = b''
if kind == 'jpeg':
    preview = subprocess.run(['convert'] + draw + ['-resize', '%dx%d!' % (pw, ph), '-quality', '90',
                              '-sampling-factor', '1x1', 'jpg:-'], check=True, capture_output=True).stdout
elif kind == 'rgb':
    preview = subprocess.run(['convert'] + draw + ['-resize', '%dx%d!' % (pw, ph), '-depth', '8', 'rgb:-'], check=True, capture_output=True).stdout

SHORT, LONG, RATIONAL, SRATIONAL, BYTE, ASCII = 3, 4, 5, 10, 1, 2
# A directory to lie at offset: its entries (tag, type, values), sorted,
# then the values longer than four bytes.
def ifd(entries, offset):
    entries = sorted(entries)
    size = 2 + 12 * len(entries) + 4
    data = bytearray()
    body = bytearray(struct.pack('<H', len(entries)))
    for tag, kind, values in entries:
        if kind == ASCII:
            raw = values + b'\0'; count = len(raw)
        elif kind in (RATIONAL, SRATIONAL):
            fmt = '<ii' if kind == SRATIONAL else '<II'
            raw = b''.join(struct.pack(fmt, *v) for v in values); count = len(values)
        else:
            fmt = {SHORT: '<H', LONG: '<I', BYTE: '<B'}[kind]
            raw = b''.join(struct.pack(fmt, v) for v in values); count = len(values)
        if len(raw) <= 4:
            body += struct.pack('<HHI', tag, kind, count) + raw.ljust(4, b'\0')
        else:
            body += struct.pack('<HHII', tag, kind, count, offset + size + len(data))
            data += raw
            if len(data) % 2: data += b'\0'
    body += struct.pack('<I', 0)
    return bytes(body + data)

def matrix(m):
    return [(int(round(v * 10000)), 10000) for v in m]

# The header, the first directory (the preview's, or the camera's alone),
# the raw one, the preview's data, the raw data; laid out twice to learn
# the offsets. The colour matrix takes the sensor's samples as linear sRGB.
def build(ifd0_at, raw_at, preview_at, data_at):
    common = [(271, ASCII, b'Test'), (272, ASCII, b'Sample'), (274, SHORT, [orient]),
              (50706, BYTE, [1, 4, 0, 0]), (50707, BYTE, [1, 1, 0, 0]), (50708, ASCII, b'Test Sample'),
              (50721, SRATIONAL, matrix([3.2406, -1.5372, -0.4986, -0.9689, 1.8758, 0.0415, 0.0557, -0.2040, 1.0570])),
              (50778, SHORT, [21]), (50728, RATIONAL, [(1, 1), (1, 1), (1, 1)]), (330, LONG, [raw_at])]
    if kind == 'none':
        ifd0 = common
    else:
        ifd0 = common + [(254, LONG, [1]), (256, LONG, [pw]), (257, LONG, [ph]), (258, SHORT, [8, 8, 8]),
                (259, SHORT, [7 if kind == 'jpeg' else 1]), (262, SHORT, [6 if kind == 'jpeg' else 2]),
                (273, LONG, [preview_at]), (277, SHORT, [3]), (278, LONG, [ph]), (279, LONG, [len(preview)]),
                (284, SHORT, [1])] + ([(530, SHORT, [1, 1])] if kind == 'jpeg' else [])
    rawifd = [(254, LONG, [0]), (256, LONG, [claim[0]]), (257, LONG, [claim[1]]), (258, SHORT, [16]),
              (259, SHORT, [1]), (262, SHORT, [32803]), (273, LONG, [data_at]), (277, SHORT, [1]),
              (278, LONG, [claim[1]]), (279, LONG, [len(cfa)]), (284, SHORT, [1]),
              (33421, SHORT, [2, 2]), (33422, BYTE, [0, 1, 1, 2]), (50717, LONG, [65535]),
              (50714, LONG, [0])]
    return ifd(ifd0, ifd0_at), ifd(rawifd, raw_at)

a, b = build(8, 0, 0, 0)
raw_at = 8 + len(a) + (len(a) % 2)
a, b = build(8, raw_at, 0, 0)
preview_at = raw_at + len(b) + (len(b) % 2)
data_at = preview_at + len(preview) + (len(preview) % 2)
a, b = build(8, raw_at, preview_at, data_at)
blob = bytearray(b'II*\0' + struct.pack('<I', 8))
blob += a; blob += b'\0' * (raw_at - len(blob))
blob += b; blob += b'\0' * (preview_at - len(blob))
blob += preview; blob += b'\0' * (data_at - len(blob))
blob += cfa
open(out, 'wb').write(blob)
