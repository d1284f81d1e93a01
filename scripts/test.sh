#!/bin/sh
# Installs what is needed, checks the sources' clang-format style, builds
# everything with AddressSanitizer and UndefinedBehaviorSanitizer, and runs
# every test in parallel; then the operations and object tests again under
# ThreadSanitizer (scripts/tsan.sh).
set -eu
cd "$(dirname "$0")/.."
./scripts/setup.sh
./scripts/format-check.sh
jobs=$(nproc)
cmake -S . -B build/asan -G Ninja -DCMAKE_BUILD_TYPE=Debug -DQUARNEL_SANITIZE=ON >/dev/null
cmake --build build/asan -j "$jobs"
export ASAN_OPTIONS="detect_leaks=1:abort_on_error=0:strict_string_checks=1"
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1"
ctest --test-dir build/asan -j "$jobs" --output-on-failure --timeout 300
# The threaded layers once more under ThreadSanitizer, in a tree of their own.
JOBS=$jobs ./scripts/tsan.sh
