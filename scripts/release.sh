#!/usr/bin/env bash
# Makes the release files from a Windows build: the site tree that the documentation site serves
# (and standin/ serves the same way).
#   scripts/release.sh PROGRAM.exe OUT_DIR
# PROGRAM.exe is the stripped program, named veltrano-quick-connect-<version>-windows-x64.exe
# (build-win/release/ holds it after scripts/build-windows.sh). OUT_DIR receives
#   download/veltrano-quick-connect-windows-x64.json   the update manifest
#   download/quick-connect/<the program's name>        the program
set -euo pipefail
program=${1:?usage: release.sh PROGRAM.exe OUT_DIR}
out=${2:?usage: release.sh PROGRAM.exe OUT_DIR}
name=$(basename "$program")
if [[ ! $name =~ ^veltrano-quick-connect-([0-9]{1,4}\.[0-9]{1,4}\.[0-9]{1,4})-windows-x64\.exe$ ]]; then
  echo "release: $name is not named veltrano-quick-connect-<version>-windows-x64.exe" >&2
  exit 1
fi
version=${BASH_REMATCH[1]}
if [ "$(head -c 2 "$program")" != MZ ]; then
  echo "release: $program is not a Windows program" >&2
  exit 1
fi
size=$(stat -c %s "$program")
if ((size < 1024 || size > 25165824)); then
  echo "release: $program has $size bytes; a release has 1,024 bytes to 24 MiB" >&2
  exit 1
fi
sha256=$(sha256sum "$program" | cut -d' ' -f1)

mkdir -p "$out/download/quick-connect"
cp "$program" "$out/download/quick-connect/$name.tmp"
mv "$out/download/quick-connect/$name.tmp" "$out/download/quick-connect/$name"
manifest="$out/download/veltrano-quick-connect-windows-x64.json"
printf '{"version":"%s","path":"/download/quick-connect/%s","sha256":"%s","size":%s}\n' \
  "$version" "$name" "$sha256" "$size" >"$manifest.tmp"
mv "$manifest.tmp" "$manifest"
echo "release: $out/download/quick-connect/$name ($size bytes, sha256 $sha256)"
