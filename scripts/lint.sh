#!/usr/bin/env bash
# clang-tidy over the program's sources, each file with its own compile command: for everything but
# the Windows platform files a Linux tree configured for this alone (one source a command, no
# precompiled header; nothing is built in it), for those the Windows build's commands. The GCC-only
# warning options and GCC's precompiled header in those commands mean nothing to clang.
set -euo pipefail
cd "$(dirname "$0")/.."
cmake --preset lint >/dev/null
git ls-files -co --exclude-standard 'src/*.cpp' ':!src/platform/windows/*' |
  xargs -P 2 -n 4 clang-tidy-19 -p build-lint --quiet --extra-arg=-Wno-unknown-warning-option 2>/dev/null
git ls-files -co --exclude-standard 'src/platform/windows/*.cpp' | xargs -P 2 -n 3 clang-tidy-19 -p build-win \
  --quiet --extra-arg=--target=x86_64-w64-mingw32 --extra-arg=-Wno-unknown-warning-option \
  --extra-arg=-Wno-ignored-gch 2>/dev/null
