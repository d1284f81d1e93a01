#!/bin/sh
# Checks that the project's own C++ sources are in the root clang-format
# style. Generated tables (support/charsetdata/) are left as they come.
set -eu
cd "$(dirname "$0")/.."
git ls-files -z '*.cpp' '*.h' ':!:support/charsetdata/*' |
    xargs -0 -P "$(nproc)" -n 50 clang-format --dry-run -Werror
