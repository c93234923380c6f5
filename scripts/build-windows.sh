#!/usr/bin/env bash
# Cross-builds the Windows library, its tests and probes into build-win with MinGW-w64. The
# header-only libraries come from the build machine; GoogleTest from Debian's source package.
set -euo pipefail
cd "$(dirname "$0")/.."
mkdir -p build-win/header-only
ln -sfn /usr/include/nlohmann build-win/header-only/nlohmann
ln -sfn /usr/include/toml++ build-win/header-only/toml++
cmake -S . -B build-win -G Ninja -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64-x86_64.cmake \
  -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVELTRANO_WERROR=ON \
  -DVELTRANO_HEADER_ONLY_INCLUDE="$PWD/build-win/header-only" \
  -DVELTRANO_GTEST_SOURCE=/usr/src/googletest \
  -DVELTRANO_WEBVIEW2_INCLUDE="$PWD/.deps/nuget/microsoft.web.webview2/1.0.3719.77/build/native/include" \
  -DCMAKE_CROSSCOMPILING_EMULATOR="$PWD/scripts/wine-run.sh" >/dev/null
cmake --build build-win
