#!/usr/bin/env bash
# clang-tidy over every C++ file we build, each with its own compile command: the program (src/),
# the image tool we ship (imagetool/), the stand-in (standin/), the package writer (packager/) and
# the tests' support code (tests/support/). Linux sources and the Windows-only files take the
# commands of two trees configured for this alone (one source a command, no precompiled header;
# nothing is built in them; the Windows one after scripts/build-windows.sh, whose header-only links
# it reads); the image tool's Windows half and the package writer take their own builds' in the
# plain tree (run after it). The GCC-only warning options and GCC's precompiled header in those
# commands mean nothing to clang. The tests' support headers are checked through the test files
# that include them, reporting only what is in those headers.
set -euo pipefail
cd "$(dirname "$0")/.."
cmake --preset lint >/dev/null
cmake --preset lint-windows >/dev/null
headers='(src|standin|imagetool|packager|tests/support)/'
# Files that linted clean are remembered (scripts/tidy-cached.sh), keyed by what a finding can come
# from besides the file itself: clang-tidy and its checks, every header and build description of
# the tree (by path relative to it, so another clone of the same commit shares the results) and
# the system's packages, whose headers the sources include.
export LINT_CACHE=${VELTRANO_LINT_CACHE:-${XDG_CACHE_HOME:-$HOME/.cache}/veltrano-lint}
LINT_TREE_KEY=$({
  clang-tidy-19 --version
  git ls-files -co --exclude-standard '*.hpp' '*.h' '*.in' '*.cmake' '*CMakeLists.txt' \
    CMakePresets.json .clang-tidy | LC_ALL=C sort | xargs sha256sum
  dpkg-query -W -f '${Package} ${Version}\n'
} | sha256sum | cut -c1-64)
export LINT_TREE_KEY
tidy() { xargs -P 2 -n 1 bash scripts/tidy-cached.sh --quiet --header-filter="$headers" \
  --extra-arg=-Wno-unknown-warning-option "$@"; }
windows=(--extra-arg=--target=x86_64-w64-mingw32 --extra-arg=-Wno-ignored-gch)

# The Linux sources that share a compile command are linted in batches (scripts/lint-batches.py):
# the headers they all include are read once a batch instead of once a file. The Windows-only
# files are linted alone: Windows' own headers declare names that our classes take in our namespace
# (Shell), which a batch of both would report.
batches() { rm -rf "$2" && python3 scripts/lint-batches.py "$1/compile_commands.json" "$2" 16; }
git ls-files -co --exclude-standard 'src/*.cpp' 'standin/*.cpp' 'imagetool/*.cpp' \
  'tests/support/*.cpp' ':!src/platform/windows/*' ':!src/start/main_window.cpp' \
  ':!imagetool/os/os_windows.cpp' ':!src/cli/plan_text.cpp' |
  batches build-lint build-lint/batches | tidy -p build-lint/batches
# Debian's dtl has a const member that assigns, in a template clang reads before anything uses it.
echo src/cli/plan_text.cpp | tidy -p build-lint --extra-arg=-fdelayed-template-parsing \
  --extra-arg=-Wno-delayed-template-parsing-in-cxx20
git ls-files -co --exclude-standard 'src/platform/windows/*.cpp' src/start/main_window.cpp |
  tidy -p build-lint-win "${windows[@]}"
echo imagetool/os/os_windows.cpp | tidy -p build/imagetool-windows "${windows[@]}"
echo packager/main.cpp | tidy -p build/packager

# One test file for each support header, and only that header's findings (in batches too).
mapfile -t support < <(git ls-files -co --exclude-standard 'tests/support/*.hpp')
filter=$(printf '{"name":"%s"},' "${support[@]}")
for h in "${support[@]}"; do
  grep -l "#include \"support/$(basename "$h")\"" tests/*.cpp | head -1 || true
done | sort -u | batches build-lint build-lint/batches-tests |
  tidy -p build-lint/batches-tests --line-filter="[${filter%,}]"
