#!/bin/sh
# Makes the seeds of jxlpreview_fuzz in the folder given: JPEG XL files from
# cjxl (none is kept in the tree): lossy, progressive, lossless, alpha
# (lossy and lossless), grey, 16-bit, and a JPEG recompressed with its EXIF
# orientation in the codestream.
set -eu
out=$1
mkdir -p "$out"
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
convert -size 64x48 gradient:red-blue -fill yellow -draw 'rectangle 0,0 16,12' "$tmp/p.png"
convert -size 64x48 gradient:'#ff000020-#0000ffff' "PNG32:$tmp/a.png"
convert -size 64x48 gradient:white-black -colorspace Gray "$tmp/g.png"
convert -size 64x48 gradient:orange-navy -depth 16 "PNG48:$tmp/d.png"
convert "$tmp/p.png" -quality 90 "$tmp/p.jpg"
# The JPEG's EXIF orientation 6 in an APP1 segment right after its start.
python3 - "$tmp/p.jpg" <<'PY'
import struct, sys
data = open(sys.argv[1], 'rb').read()
tiff = b'MM\x00\x2a' + struct.pack('>IH', 8, 1) + struct.pack('>HHIHH', 0x0112, 3, 1, 6, 0) \
       + struct.pack('>I', 0)
body = b'Exif\x00\x00' + tiff
open(sys.argv[1], 'wb').write(data[:2] + b'\xff\xe1' + struct.pack('>H', len(body) + 2) + body
                              + data[2:])
PY
cjxl "$tmp/p.png" "$out/lossy.jxl" -d 1 >/dev/null 2>&1
cjxl "$tmp/p.png" "$out/progressive.jxl" -d 1 -p >/dev/null 2>&1
cjxl "$tmp/p.png" "$out/lossless.jxl" -d 0 >/dev/null 2>&1
cjxl "$tmp/a.png" "$out/alpha.jxl" -d 2 >/dev/null 2>&1
cjxl "$tmp/a.png" "$out/alpha-lossless.jxl" -d 0 >/dev/null 2>&1
cjxl "$tmp/g.png" "$out/grey.jxl" -d 0 >/dev/null 2>&1
cjxl "$tmp/d.png" "$out/deep.jxl" -d 0 >/dev/null 2>&1
cjxl "$tmp/p.jpg" "$out/turned-jpeg.jxl" >/dev/null 2>&1
