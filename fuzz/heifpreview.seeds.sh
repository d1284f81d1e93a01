#!/bin/sh
# Makes the seeds of heifpreview_fuzz in the folder given: HEIC and AVIF
# files from libheif's and libavif's encoders (none is kept in the tree):
# plain, alpha, 10-bit, a thumbnail, EXIF, irot and imir, a grid.
set -eu
out=$1
mkdir -p "$out"
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
convert -size 128x96 gradient:red-blue -fill yellow -draw 'rectangle 0,0 30,20' "$tmp/p.png"
convert -size 128x96 gradient:'#ff000020-#0000ffff' "PNG32:$tmp/a.png"
convert "$tmp/p.png" "$tmp/p.jpg"
heif-enc -q 50 "$tmp/p.png" -o "$out/plain.heic" >/dev/null
heif-enc -q 50 "$tmp/a.png" -o "$out/alpha.heic" >/dev/null
heif-enc -q 50 -t 64 "$tmp/p.png" -o "$out/thumbnail.heic" >/dev/null
heif-enc -q 50 "$tmp/p.jpg" -o "$out/exif.heic" >/dev/null
avifenc -s 9 "$tmp/p.png" "$out/plain.avif" >/dev/null
avifenc -s 9 "$tmp/a.png" "$out/alpha.avif" >/dev/null
avifenc -s 9 -d 10 "$tmp/p.png" "$out/deep.avif" >/dev/null
avifenc -s 9 --irot 1 --imir 1 "$tmp/p.png" "$out/turned.avif" >/dev/null
avifenc -s 9 --grid 2x1 "$tmp/p.png" "$out/grid.avif" >/dev/null
