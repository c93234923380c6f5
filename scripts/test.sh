#!/usr/bin/env bash
# Installs what is missing, builds with warnings as errors, checks formatting and the Windows
# cross-compile of the OS-neutral code, then runs every test.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh

# Built against the stand-in server's port so that the window tests can drive the real program.
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVELTRANO_WERROR=ON \
  -DVELTRANO_GATEWAY_ORIGIN=http://127.0.0.1:18417 -DVELTRANO_DOCS_ORIGIN=http://127.0.0.1:18417 >/dev/null
cmake --build build

echo "== format"
git ls-files -co --exclude-standard '*.cpp' '*.hpp' | xargs clang-format --dry-run -Werror

echo "== windows cross-compile (OS-neutral sources)"
mkdir -p build-win/header-only
ln -sfn /usr/include/nlohmann build-win/header-only/nlohmann
ln -sfn /usr/include/toml++ build-win/header-only/toml++
cmake -S . -B build-win -G Ninja -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64-x86_64.cmake \
  -DVELTRANO_PORTABLE_ONLY=ON -DVELTRANO_WERROR=ON \
  -DVELTRANO_HEADER_ONLY_INCLUDE="$PWD/build-win/header-only" >/dev/null
cmake --build build-win

echo "== lint"
bash scripts/lint.sh

echo "== tests"
ctest --test-dir build --output-on-failure -j2 --timeout 300
