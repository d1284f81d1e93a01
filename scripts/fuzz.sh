#!/bin/sh
# Builds the fuzz targets (clang and libFuzzer, fuzz/) in build/fuzz and runs
# one of them for SECONDS (default 60) from its committed seeds
# (fuzz/corpus/<target>/, read only, or those fuzz/<target>.seeds.sh makes
# into build/fuzz/seeds/<target>/) and, where the input is text, its
# dictionary (fuzz/<target>.dict); what it finds new goes to
# build/fuzz/corpus/<target>/, so a second run goes on from there. Further
# arguments go to libFuzzer (-jobs=4, -runs=N, ...). JOBS limits the build.
# Usage: scripts/fuzz.sh TARGET [SECONDS [libFuzzer options...]]
# (TARGET without "_fuzz": errormarshall, queryelement, ...)
set -eu
cd "$(dirname "$0")/.."
target=$1
seconds=${2:-60}
shift
[ $# -gt 0 ] && shift
cmake -S . -B build/fuzz -G Ninja -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ \
    -DQUARNEL_FUZZ=ON -DQUARNEL_TESTS=OFF >/dev/null
cmake --build build/fuzz -j "${JOBS:-$(nproc)}" --target "${target}_fuzz"
mkdir -p "build/fuzz/corpus/$target"
# Seeds no file in the tree holds are made by the target's script.
seeds="fuzz/corpus/$target"
if [ -x "fuzz/$target.seeds.sh" ]; then
    seeds="build/fuzz/seeds/$target"
    "fuzz/$target.seeds.sh" "$seeds"
fi
dict=""
[ -f "fuzz/$target.dict" ] && dict="-dict=fuzz/$target.dict"
# A library's own leak that the target cannot mend is suppressed by name.
if [ -f "fuzz/$target.lsan.supp" ]; then
    LSAN_OPTIONS="suppressions=$PWD/fuzz/$target.lsan.supp${LSAN_OPTIONS:+:$LSAN_OPTIONS}"
    export LSAN_OPTIONS
fi
exec "build/fuzz/fuzz/${target}_fuzz" -max_total_time="$seconds" ${dict:+"$dict"} "$@" \
    "build/fuzz/corpus/$target" "$seeds"
