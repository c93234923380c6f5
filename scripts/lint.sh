#!/usr/bin/env bash
# clang-tidy over the program's sources, using the main build's compile commands.
set -euo pipefail
cd "$(dirname "$0")/.."
git ls-files -co --exclude-standard 'src/*.cpp' | xargs -P 2 -n 4 clang-tidy-19 -p build --quiet 2>/dev/null
