#!/bin/sh
# Installs what is needed, checks the sources' clang-format style, the
# module layering and the module maps (scripts/layering-check.py), builds
# everything with AddressSanitizer and UndefinedBehaviorSanitizer, and runs
# every test in parallel, naming the cases that skipped; then the operations
# and object tests again under ThreadSanitizer (scripts/tsan.sh).
set -eu
cd "$(dirname "$0")/.."
./scripts/setup.sh
./scripts/format-check.sh
./scripts/layering-check.py
jobs=$(nproc)
cmake -S . -B build/asan -G Ninja -DCMAKE_BUILD_TYPE=Debug -DQUARNEL_SANITIZE=ON >/dev/null
cmake --build build/asan -j "$jobs"
# Many tests wait on servers and daemons more than they compute: the
# ThreadSanitizer tree builds meanwhile at the lowest priority, in the time
# they leave, and scripts/tsan.sh finds it (nearly) built. Its log is
# build/tsan-early.log; tsan.sh's own build step shows any error again.
# It runs in a session of its own, so that an interrupt ends all of it
# (-w: should setsid have to fork, the wait below still waits for it).
setsid -w nice -n 19 ./scripts/tsan.sh --build-only >build/tsan-early.log 2>&1 &
early=$!
trap 'kill -TERM -- "-$early" 2>/dev/null || true' INT TERM
export ASAN_OPTIONS="detect_leaks=1:abort_on_error=0:strict_string_checks=1"
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1"
status=0
# Each suite writes its report there; the cases that skipped are listed
# after CTest's summary, which counts a suite with skipped cases as passed.
rm -rf build/asan/test-results
# On a small machine the many cases that wait on servers and daemons leave
# its cores idle: twice as many run side by side there.
ctest_jobs=$jobs
[ "$jobs" -le 4 ] && ctest_jobs=$((jobs * 2))
ctest --test-dir build/asan -j "$ctest_jobs" --output-on-failure --timeout 300 || status=$?
python3 scripts/skippedcases.py build/asan
wait $early || true
trap - INT TERM
[ $status -eq 0 ] || exit $status
# The threaded layers once more under ThreadSanitizer, in a tree of their
# own, as many side by side as the cases above.
JOBS=$ctest_jobs ./scripts/tsan.sh
