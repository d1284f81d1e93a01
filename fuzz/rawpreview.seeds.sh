#!/bin/sh
# Makes the seeds of rawpreview_fuzz in the folder given: small DNGs from
# the tests' DNG writer (none is kept in the tree): with an embedded JPEG
# and a bitmap preview, and without one, each with another orientation.
set -eu
out=$1
mkdir -p "$out"
writer="$(dirname "$0")/../tests/daemon/dngwriter.py"
python3 "$writer" "$out/jpeg.dng" 64 48 jpeg 32 24 6 0 0
python3 "$writer" "$out/bitmap.dng" 64 48 rgb 32 24 3 0 0
python3 "$writer" "$out/none.dng" 64 48 none 0 0 8 0 0
