#!/bin/sh
# Builds the tests of the operations layer and of the object model with
# ThreadSanitizer in a tree of its own (build/tsan) and runs them: the
# scheduler, its pool threads, the tasks' result delivery, the connections
# and the objects and agents that use them are where threads meet. Reports
# from inside Qt or the system libraries are suppressed, each with its
# reason, in scripts/tsan.supp; everything else fails the run. The client
# library's tests where connections run on threads of their own (parallel
# transfer, walks of connections with different case rules) run too, as a
# program of their own (client_threaded_tests), and so do the script engines
# that run side by side on threads of their own (script_threaded_tests).
#
# Without arguments ctest runs every suite of the four programs, JOBS at a
# time (most of their cases wait on a test server more than they compute),
# and the cases that skipped are named after its summary.
# Arguments go to the operations and object programs instead, which run one
# after the other (a --gtest_filter, say), and the two small ones after them;
# --build-only builds and runs nothing (scripts/test.sh).
set -eu
cd "$(dirname "$0")/.."
jobs=${JOBS:-$(nproc)}
cmake -S . -B build/tsan -G Ninja -DCMAKE_BUILD_TYPE=Debug -DQUARNEL_TSAN=ON >/dev/null
cmake --build build/tsan -j "$jobs" --target op_tests obj_tests client_threaded_tests \
    script_threaded_tests
if [ "${1:-}" = "--build-only" ]; then
    exit 0
fi
export TSAN_OPTIONS="halt_on_error=1:second_deadlock_stack=1:suppressions=$(pwd)/scripts/tsan.supp"
export LC_ALL=C.UTF-8
if [ $# -eq 0 ]; then
    echo "ThreadSanitizer: op_tests, obj_tests, client_threaded_tests, script_threaded_tests"
    rm -rf build/tsan/test-results
    status=0
    ctest --test-dir build/tsan -j "$jobs" --output-on-failure --timeout 300 \
        -L '^(op_tests|obj_tests|client_threaded_tests|script_threaded_tests)$' || status=$?
    python3 scripts/skippedcases.py build/tsan
    exit $status
fi
status=0
for program in op obj; do
    echo "ThreadSanitizer: ${program}_tests"
    build/tsan/tests/$program/${program}_tests --gtest_brief=1 "$@" || status=1
done
for program in client/client_threaded_tests script/script_threaded_tests; do
    echo "ThreadSanitizer: ${program#*/}"
    build/tsan/tests/$program --gtest_brief=1 || status=1
done
exit $status
