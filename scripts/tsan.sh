#!/bin/sh
# Builds the tests of the operations layer and of the object model with
# ThreadSanitizer in a tree of its own (build/tsan) and runs them: the
# scheduler, its pool threads, the tasks' result delivery, the connections
# and the objects and agents that use them are where threads meet. Reports
# from inside Qt or the system libraries are suppressed, each with its
# reason, in scripts/tsan.supp; everything else fails the run. Arguments go
# to both test programs (a --gtest_filter, say). The client library's tests
# where connections run on threads of their own (parallel transfer, walks of
# connections with different case rules) run too, as a program of their own
# (client_threaded_tests), without those arguments, and so do the script
# engines that run side by side on threads of their own.
set -eu
cd "$(dirname "$0")/.."
jobs=${JOBS:-$(nproc)}
cmake -S . -B build/tsan -G Ninja -DCMAKE_BUILD_TYPE=Debug -DQUARNEL_TSAN=ON >/dev/null
cmake --build build/tsan -j "$jobs" --target op_tests obj_tests client_threaded_tests script_tests
export TSAN_OPTIONS="halt_on_error=1:second_deadlock_stack=1:suppressions=$(pwd)/scripts/tsan.supp"
export LC_ALL=C.UTF-8
status=0
for program in op obj; do
    echo "ThreadSanitizer: ${program}_tests"
    build/tsan/tests/$program/${program}_tests --gtest_brief=1 "$@" || status=1
done
echo "ThreadSanitizer: client_threaded_tests"
build/tsan/tests/client/client_threaded_tests --gtest_brief=1 || status=1
echo "ThreadSanitizer: script_tests (threads)"
build/tsan/tests/script/script_tests --gtest_brief=1 --gtest_filter='ScriptThreads.*' || status=1
exit $status
