#!/usr/bin/env bash
# Cross-builds the Windows program, its tests and their helpers into build-win with MinGW-w64 (the
# "windows" preset). The header-only libraries come from the build machine; GoogleTest from
# Debian's source package.
# Usage: build-windows.sh [--image-tools DIR] [--linux-program FILE] [--bench] [--release-key POINT]
#                         [--program-only DIR]
#                         [--authenticode CERT.p12 [--authenticode-password-file FILE]]
#   --image-tools DIR  carry the image tool pair already cross-built in DIR (the test command
#                      passes the plain tree's); without it, as for a release, the build makes its own.
#   --linux-program FILE  carry this Linux program for WSL distributions (a release carries the
#                      server program build-server.sh made); without it the program connects none.
#   --bench            also the connect probe that scripts/bench.sh times under Wine.
#   --release-key POINT  the release key's public point the program trusts (what
#                      scripts/release-key.sh printed); without it the program checks no release
#                      signature, and scripts/release.sh refuses to ship it.
#   --program-only DIR the program alone, built in DIR instead: the second build that a release's
#                      program must equal byte for byte (scripts/release.sh --reference).
#   --authenticode CERT.p12  Authenticode-sign the image tool the program carries with the
#                      publisher's certificate (its password from the file, or from
#                      VELTRANO_AUTHENTICODE_PASSWORD). The program itself is signed by
#                      scripts/release.sh; give the second build the same certificate.
set -euo pipefail
cd "$(dirname "$0")/.."
tools="" linux="" bench=OFF key="" only="" cert=""
while [ $# -gt 0 ]; do
  case "$1" in
    --image-tools) tools=${2:?--image-tools needs a folder} && shift 2 ;;
    --linux-program) linux=$(realpath "${2:?--linux-program needs a file}") && shift 2 ;;
    --bench) bench=ON && shift ;;
    --release-key) key=${2:?--release-key needs the public point} && shift 2 ;;
    --program-only) only=${2:?--program-only needs a folder} && shift 2 ;;
    --authenticode) cert=$(realpath "${2:?--authenticode needs a certificate}") && shift 2 ;;
    --authenticode-password-file)
      export VELTRANO_AUTHENTICODE_PASSWORD_FILE
      VELTRANO_AUTHENTICODE_PASSWORD_FILE=$(realpath "${2:?--authenticode-password-file needs a file}") && shift 2 ;;
    *) echo "usage: $0 [--image-tools DIR] [--linux-program FILE] [--bench] [--release-key POINT] [--program-only DIR] [--authenticode CERT.p12 [--authenticode-password-file FILE]]" >&2 && exit 2 ;;
  esac
done
# The header-only libraries through links in the build folder itself: each build then names them
# by the same path relative to it, and a second build in another folder is served from the
# compiler cache the first one filled.
headers=$(realpath -m "${only:-build-win}")/header-only
mkdir -p "$headers"
for lib in nlohmann toml++ CLI dtl; do
  ln -sfn "/usr/include/$lib" "$headers/$lib"
done
# A tree configured with a Linux program keeps it until another is named.
if [ -n "$linux" ]; then
  settings_linux=(-DVELTRANO_LINUX_PROGRAM="$linux")
else
  settings_linux=()
fi
if [ -n "$cert" ]; then
  source scripts/authenticode.sh
  authenticode_ready "$cert"
fi
settings=(-DVELTRANO_HEADER_ONLY_INCLUDE="$headers" -DVELTRANO_IMAGE_TOOL_DIR="$tools" -DVELTRANO_BENCH="$bench"

  -DVELTRANO_RELEASE_PUBLIC_KEY="$key"
  "${settings_linux[@]}" -DVELTRANO_AUTHENTICODE_CERT="$cert" -DVELTRANO_AUTHENTICODE_PASSWORD_FILE="${VELTRANO_AUTHENTICODE_PASSWORD_FILE:-}")
if [ -n "$only" ]; then
  cmake --preset windows -B "$only" "${settings[@]}" >/dev/null
  cmake --build "$only" --target veltrano-quick-connect
else
  cmake --preset windows "${settings[@]}" >/dev/null
  cmake --build --preset windows
fi
