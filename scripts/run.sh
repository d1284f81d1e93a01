#!/bin/sh
# Installs what is needed, builds the project and runs the daemon's main job
# against the bundled loopback test server.
set -eu
cd "$(dirname "$0")/.."
./scripts/setup.sh
jobs=$(nproc)
cmake -S . -B build/release -G Ninja -DCMAKE_BUILD_TYPE=Release -DQUARNEL_TESTS=OFF >/dev/null
cmake --build build/release -j "$jobs"
echo "run: the project builds (the client library and the framework utilities so far)."
echo "run: the daemon does not exist yet, so there is no job to run against the test server."
