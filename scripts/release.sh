#!/usr/bin/env bash
# Makes the release files from a Windows build (and, when given, a server build): the site tree
# that the documentation site serves (and standin/ serves the same way), with each manifest signed
# by the release key.
#   scripts/release.sh --sign KEY.pem --reference SECOND.exe PROGRAM.exe OUT_DIR
#                      [--server SERVER --server-reference SECOND_SERVER]
# PROGRAM.exe is the stripped program, named veltrano-quick-connect-<version>-windows-x64.exe
# (build-win/release/ holds it after scripts/build-windows.sh), built to trust KEY.pem's public
# point (VELTRANO_RELEASE_PUBLIC_KEY). SECOND.exe is a second build of the same commit made in
# another folder (scripts/build-windows.sh --program-only DIR): PROGRAM.exe must equal it byte for
# byte, so that anyone can check that the signed program is the code it claims to be. SERVER is
# the server program, veltrano-quick-connect-server-<version>-linux-x64 (scripts/build-server.sh),
# held to the same rules against its own second build. OUT_DIR receives
#   download/veltrano-quick-connect-windows-x64.json       the update manifest
#   download/veltrano-quick-connect-windows-x64.json.sig   its signature: base64 of r||s
#   download/quick-connect/<the program's name>            the program
#   download/veltrano-quick-connect-linux-x64.json(.sig)   with --server: its manifest, signed
#   download/quick-connect/<the server program's name>     and the server program
set -euo pipefail
usage="usage: release.sh --sign KEY.pem --reference SECOND.exe PROGRAM.exe OUT_DIR [--server SERVER --server-reference SECOND_SERVER]"
if [ "${1:-}" != --sign ]; then
  echo "release: a release is always signed ($usage)" >&2
  exit 1
fi
key=${2:?$usage}
if [ "${3:-}" != --reference ]; then
  echo "release: a release is always checked against a second build ($usage)" >&2
  exit 1
fi
reference=${4:?$usage}
program=${5:?$usage}
out=${6:?$usage}
server="" server_reference=""
if [ $# -gt 6 ]; then
  if [ "${7:-}" != --server ] || [ "${9:-}" != --server-reference ] || [ $# -ne 10 ]; then
    echo "release: $usage" >&2
    exit 1
  fi
  server=${8:?$usage} server_reference=${10:?$usage}
fi
point=$(openssl ec -in "$key" -pubout -outform DER 2>/dev/null | tail -c 64 | base64 -w0) || true
if [ ${#point} -ne 88 ]; then
  echo "release: $key is not a P-256 private key" >&2
  exit 1
fi

# Checks one program against the rules a release keeps; prints its version.
# Usage: checked PROGRAM SECOND NAME_PATTERN MAGIC KIND
checked() {
  local program=$1 reference=$2 pattern=$3 magic=$4 kind=$5
  if ! cmp -s "$program" "$reference"; then
    echo "release: $program differs from the second build $reference: it does not reproduce" >&2
    return 1
  fi
  # A program that does not trust the key would take unsigned updates: never ship one.
  if ! grep -qF "$point" "$program"; then
    echo "release: $program was not built to trust this key (VELTRANO_RELEASE_PUBLIC_KEY)" >&2
    return 1
  fi
  local name
  name=$(basename "$program")
  if [[ ! $name =~ $pattern ]]; then
    echo "release: $name is not named as a release names it ($pattern)" >&2
    return 1
  fi
  if [ "$(head -c ${#magic} "$program")" != "$magic" ]; then
    echo "release: $program is not a $kind program" >&2
    return 1
  fi
  local size
  size=$(stat -c %s "$program")
  if ((size < 1024 || size > 25165824)); then
    echo "release: $program has $size bytes; a release has 1,024 bytes to 24 MiB" >&2
    return 1
  fi
  echo "${BASH_REMATCH[1]}"
}

# Puts the program in the site and writes its manifest, signed. Usage: publish PROGRAM VERSION MANIFEST
publish() {
  local program=$1 version=$2 manifest="$out/download/$3"
  local name size sha256
  name=$(basename "$program")
  size=$(stat -c %s "$program")
  sha256=$(sha256sum "$program" | cut -d' ' -f1)
  mkdir -p "$out/download/quick-connect"
  cp "$program" "$out/download/quick-connect/$name.tmp"
  mv "$out/download/quick-connect/$name.tmp" "$out/download/quick-connect/$name"
  printf '{"version":"%s","path":"/download/quick-connect/%s","sha256":"%s","size":%s}\n' \
    "$version" "$name" "$sha256" "$size" >"$manifest.tmp"
  # openssl signs in DER; the file holds r||s, each left-padded to 32 bytes, in base64.
  openssl dgst -sha256 -sign "$key" "$manifest.tmp" |
    openssl asn1parse -inform DER | awk -F: '/INTEGER/ {print $NF}' |
    while read -r hex; do
      while ((${#hex} > 64)); do hex=${hex#??}; done
      printf '%64s' "$hex" | tr ' ' 0
    done | xxd -r -p |
    base64 -w0 >"$manifest.sig.tmp"
  echo >>"$manifest.sig.tmp"
  if [ "$(wc -c <"$manifest.sig.tmp")" -ne 89 ]; then
    echo "release: signing failed" >&2
    return 1
  fi
  mv "$manifest.tmp" "$manifest"
  mv "$manifest.sig.tmp" "$manifest.sig"
  echo "release: $out/download/quick-connect/$name ($size bytes, sha256 $sha256)"
}

# Every program is checked before anything is written.
version=$(checked "$program" "$reference" \
  '^veltrano-quick-connect-([0-9]{1,4}\.[0-9]{1,4}\.[0-9]{1,4})-windows-x64\.exe$' MZ Windows)
if [ -n "$server" ]; then
  server_version=$(checked "$server" "$server_reference" \
    '^veltrano-quick-connect-server-([0-9]{1,4}\.[0-9]{1,4}\.[0-9]{1,4})-linux-x64$' $'\x7fELF' Linux)
fi
publish "$program" "$version" veltrano-quick-connect-windows-x64.json
if [ -n "$server" ]; then
  publish "$server" "$server_version" veltrano-quick-connect-linux-x64.json
fi
