#!/usr/bin/env bash
# Makes the release files from a Windows build (and, when given, a server build): the site tree
# that the documentation site serves (and standin/ serves the same way), with each manifest signed
# by the release key.
#   scripts/release.sh --sign KEY.pem --reference SECOND.exe PROGRAM.exe OUT_DIR
#                      [--server SERVER --server-reference SECOND_SERVER]
#                      [--authenticode CERT.p12 [--authenticode-password-file FILE]
#                       [--timestamp URL]]
# PROGRAM.exe is the stripped program, named veltrano-quick-connect-<version>-windows-x64.exe
# (build-win/release/ holds it after scripts/build-windows.sh), built to trust KEY.pem's public
# point (VELTRANO_RELEASE_PUBLIC_KEY). SECOND.exe is a second build of the same commit made in
# another folder (scripts/build-windows.sh --program-only DIR): PROGRAM.exe must equal it byte for
# byte, so that anyone can check that the signed program is the code it claims to be. SERVER is
# the server program, veltrano-quick-connect-server-<version>-linux-x64 (scripts/build-server.sh),
# held to the same rules against its own second build. OUT_DIR receives
#   download/veltrano-quick-connect-windows-x64.json       the update manifest
#   download/veltrano-quick-connect-windows-x64.json.sig   its signature: base64 of r||s
#   download/quick-connect/<the program's name>(.sha256)   the program, and its digest for sha256sum -c
#   download/veltrano-quick-connect-linux-x64.json(.sig)   with --server: its manifest, signed
#   download/quick-connect/<the server program's name>(.sha256)   and the server program
# With --authenticode the Windows program is Authenticode-signed (SHA-256) with the publisher's
# certificate before its digest goes into the manifest; the password comes from the file or from
# VELTRANO_AUTHENTICODE_PASSWORD, never from an argument, and --timestamp names an RFC 3161
# time-stamp server. The signed program, its signature removed again, must still equal SECOND.exe.
set -euo pipefail
usage="usage: release.sh --sign KEY.pem --reference SECOND.exe PROGRAM.exe OUT_DIR [--server SERVER --server-reference SECOND_SERVER] [--authenticode CERT.p12 [--authenticode-password-file FILE] [--timestamp URL]]"
here=$(cd "$(dirname "$0")" && pwd)
source "$here/authenticode.sh"
source "$here/release-common.sh"
release_options "$usage" 1 "$@" || exit 1
point=$(release_key_point "$key") || exit 1

# Checks one program against the rules a release keeps; prints its version.
# Usage: checked PROGRAM SECOND NAME_PATTERN MAGIC KIND
checked() {
  local version
  version=$(release_checked "$@" 25165824) || return 1
  # A program that does not trust the key would take unsigned updates: never ship one.
  if ! grep -qF "$point" "$1"; then
    echo "release: $1 was not built to trust this key (VELTRANO_RELEASE_PUBLIC_KEY)" >&2
    return 1
  fi
  echo "$version"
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
  # For a check by hand on the machine it goes to: sha256sum -c NAME.sha256
  printf '%s  %s\n' "$sha256" "$name" >"$out/download/quick-connect/$name.sha256"
  printf '{"version":"%s","path":"/download/quick-connect/%s","sha256":"%s","size":%s}\n' \
    "$version" "$name" "$sha256" "$size" >"$manifest.tmp"
  manifest_signature "$key" "$manifest.tmp" "$manifest.sig.tmp" || return 1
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
if [ -z "$cert" ]; then
  echo "release: warning: without --authenticode the program is not signed for Windows; do not ship it" >&2
fi
# The Authenticode signature goes on before the digest is taken; the signed program must still be
# the second build's bytes once the signature is taken off again.
if [ -n "$cert" ]; then
  signing=$(mktemp -d)
  trap 'rm -rf "$signing"' EXIT
  signed="$signing/$(basename "$program")"
  authenticode_release "$cert" "$program" "$signed" "$reference" "$timestamp" || exit 1
  program=$signed
fi
publish "$program" "$version" veltrano-quick-connect-windows-x64.json
if [ -n "$server" ]; then
  publish "$server" "$server_version" veltrano-quick-connect-linux-x64.json
fi
