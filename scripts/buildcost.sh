#!/bin/sh
# Measures what a cold release build costs: configures a release tree of the
# given checkout (default: this one) in BUILD (default build/cost), builds it
# with the compiler cache off on two cores (taskset -c 0,1, -j 2), and prints
# the wall time and, from the build's .ninja_log, the compile seconds of each
# module's objects per 1000 lines of its own sources, summed for the plain
# half (support, net, client) and the Qt half (coreutil, tags, op, obj,
# daemon). The build tree is removed first. CORES picks other cores (two)
# for a run beside another one. Usage:
#   scripts/buildcost.sh [SOURCE [BUILD]]
set -eu
here=$(cd "$(dirname "$0")/.." && pwd)
source=$(cd "${1:-$here}" && pwd)
build=${2:-$source/build/cost}
rm -rf "$build"
echo "load before: $(uptime)"
CCACHE_DISABLE=1 cmake -S "$source" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release \
    -DQUARNEL_TESTS=OFF >/dev/null
start=$(date +%s)
CCACHE_DISABLE=1 taskset -c "${CORES:-0,1}" cmake --build "$build" -j 2 >"$build/build.out"
end=$(date +%s)
echo "load after: $(uptime)"
echo "wall time of the build: $((end - start)) s"
python3 "$here/scripts/buildcost.py" "$source" "$build"
