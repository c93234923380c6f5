#!/usr/bin/env bash
# clang-tidy over the program's sources: the Linux build's compile commands for everything but the
# Windows platform files, the Windows build's for those.
set -euo pipefail
cd "$(dirname "$0")/.."
git ls-files -co --exclude-standard 'src/*.cpp' ':!src/platform/windows/*' | xargs -P 2 -n 4 clang-tidy-19 -p build --quiet 2>/dev/null
git ls-files -co --exclude-standard 'src/platform/windows/*.cpp' | xargs -P 2 -n 3 clang-tidy-19 -p build-win \
  --quiet --extra-arg=--target=x86_64-w64-mingw32 2>/dev/null
