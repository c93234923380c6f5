#!/usr/bin/env bash
# Builds the server program as a release ships it (the "server" preset: the real gateway's origins,
# no tests, the image tool pair the plain tree cross-built) and leaves it stripped in
# DIR/release/veltrano-quick-connect-server-<version>-linux-x64.
# Usage: build-server.sh --release-key POINT [--dir DIR]   (DIR: build-server)
#   --release-key POINT  the release key's public point the program trusts (scripts/release-key.sh)
#   --dir DIR            build there instead: the second build a release's program must equal
set -euo pipefail
cd "$(dirname "$0")/.."
key="" dir=build-server
while [ $# -gt 0 ]; do
  case "$1" in
    --release-key) key=${2:?--release-key needs the public point} && shift 2 ;;
    --dir) dir=${2:?--dir needs a folder} && shift 2 ;;
    *) echo "usage: $0 --release-key POINT [--dir DIR]" >&2 && exit 2 ;;
  esac
done
[ -n "$key" ] || { echo "build-server: a release program trusts a release key (--release-key)" >&2; exit 2; }
cmake --preset server -B "$dir" -DVELTRANO_RELEASE_PUBLIC_KEY="$key" >/dev/null
cmake --build "$dir" --target veltrano-quick-connect-server
