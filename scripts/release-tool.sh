#!/usr/bin/env bash
# Makes the image tool's release files, the counterpart of release.sh: the tool's folder of the
# documentation site with the latest-release manifest signed by the release key.
#   scripts/release-tool.sh --sign KEY.pem --reference SECOND.exe TOOL.exe OUT_DIR
#                           [--authenticode CERT.p12 [--authenticode-password-file FILE]
#                            [--timestamp URL]]
# TOOL.exe is the tool as built, named veltrano-pictavo-tool-v<version>-windows-amd64.exe; it must
# equal SECOND.exe, a second build of the same commit in another folder, byte for byte. With
# --authenticode it is Authenticode-signed (SHA-256) with the publisher's certificate first, the
# password from the file or VELTRANO_AUTHENTICODE_PASSWORD (never an argument), and the signed
# tool, its signature removed again, must still equal SECOND.exe. OUT_DIR receives
#   install/veltrano-pictavo-tool/latest.json                      the manifest
#   install/veltrano-pictavo-tool/latest.json.sig                  its signature: base64 of r||s
#   install/veltrano-pictavo-tool/releases/v<version>/<the name>   the tool
set -euo pipefail
usage="usage: release-tool.sh --sign KEY.pem --reference SECOND.exe TOOL.exe OUT_DIR [--authenticode CERT.p12 [--authenticode-password-file FILE] [--timestamp URL]]"
here=$(cd "$(dirname "$0")" && pwd)
source "$here/authenticode.sh"
source "$here/release-common.sh"
release_options "$usage" 0 "$@" || exit 1
tool=$program
release_key_point "$key" >/dev/null || exit 1

# 16 MiB: the most the program takes from the site for the tool.
version=$(release_checked "$tool" "$reference" \
  '^veltrano-pictavo-tool-v([0-9]{1,4}\.[0-9]{1,4}\.[0-9]{1,4})-windows-amd64\.exe$' MZ Windows 16777216)
name=$(basename "$tool")
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
if [ -n "$cert" ]; then
  authenticode_release "$cert" "$tool" "$work/$name" "$reference" "$timestamp" || exit 1
  tool="$work/$name"
fi

folder="$out/install/veltrano-pictavo-tool"
path="releases/v$version/$name"
size=$(stat -c %s "$tool")
sha256=$(sha256sum "$tool" | cut -d' ' -f1)
printf '{"version":"%s","files":{"windows/amd64":{"path":"%s","sha256":"%s","size":%s}}}\n' \
  "$version" "$path" "$sha256" "$size" >"$work/latest.json"
manifest_signature "$key" "$work/latest.json" "$work/latest.json.sig"
mkdir -p "$folder/releases/v$version"
cp "$tool" "$folder/$path.tmp"
mv "$folder/$path.tmp" "$folder/$path"
for file in latest.json.sig latest.json; do
  cp "$work/$file" "$folder/$file.tmp"
  mv "$folder/$file.tmp" "$folder/$file"
done
echo "release: $folder/$path ($size bytes, sha256 $sha256)"
