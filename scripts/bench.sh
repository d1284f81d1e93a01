#!/bin/sh
# Builds the benchmarks in release mode and runs them; extra arguments go to
# Google Benchmark (for example --benchmark_filter=StrBuf).
set -eu
cd "$(dirname "$0")/.."
./scripts/setup.sh
jobs=$(nproc)
cmake -S . -B build/bench -G Ninja -DCMAKE_BUILD_TYPE=Release -DQUARNEL_TESTS=OFF \
      -DQUARNEL_BENCH=ON >/dev/null
cmake --build build/bench -j "$jobs" --target quarnel_bench
exec ./build/bench/bench/quarnel_bench "$@"
