#!/bin/sh
# Builds the benchmarks in release mode and runs them; extra arguments go to
# Google Benchmark (for example --benchmark_filter=StrBuf).
set -eu
cd "$(dirname "$0")/.."
./scripts/setup.sh

# The thumbnail benchmarks compare against these tools (vipsthumbnail, run
# as it comes and with VIPS_CONCURRENCY=1): comparison tools, not part of
# the product, so setup.sh leaves them out. apt-get runs only when one is
# missing. The codec floor (thumbnail_floor) is built here from the same
# -dev packages as the daemon.
BENCH_PACKAGES="libvips-tools"
missing=""
for p in $BENCH_PACKAGES; do
    if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
        missing="$missing $p"
    fi
done
if [ -n "$missing" ]; then
    SUDO=""
    [ "$(id -u)" -ne 0 ] && SUDO="sudo"
    echo "bench: installing$missing"
    export DEBIAN_FRONTEND=noninteractive
    $SUDO apt-get update -qq
    # shellcheck disable=SC2086
    $SUDO apt-get install -y -qq --no-install-recommends $missing >/dev/null
fi
jobs=$(nproc)
cmake -S . -B build/bench -G Ninja -DCMAKE_BUILD_TYPE=Release -DQUARNEL_TESTS=OFF \
      -DQUARNEL_BENCH=ON >/dev/null
cmake --build build/bench -j "$jobs" --target quarnel_bench
exec ./build/bench/bench/quarnel_bench "$@"
