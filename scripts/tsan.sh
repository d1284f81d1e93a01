#!/bin/sh
# Builds the operations layer's tests with ThreadSanitizer in a tree of its
# own (build/tsan) and runs them: the scheduler, its pool threads, the tasks'
# result delivery and the connections are where threads meet. Reports from
# inside Qt or the system libraries are suppressed, each with its reason, in
# scripts/tsan.supp; everything else fails the run.
set -eu
cd "$(dirname "$0")/.."
jobs=${JOBS:-$(nproc)}
cmake -S . -B build/tsan -G Ninja -DCMAKE_BUILD_TYPE=Debug -DQUARNEL_TSAN=ON >/dev/null
cmake --build build/tsan -j "$jobs" --target op_tests
export TSAN_OPTIONS="halt_on_error=1:second_deadlock_stack=1:suppressions=$(pwd)/scripts/tsan.supp"
export LC_ALL=C.UTF-8
build/tsan/tests/op/op_tests "$@"
