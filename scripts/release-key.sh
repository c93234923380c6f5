#!/usr/bin/env bash
# Makes a release key pair: the private key in KEY.pem (owner-only; keep it offline, never in the
# repository), and prints the public point to build with (VELTRANO_RELEASE_PUBLIC_KEY).
#   scripts/release-key.sh KEY.pem
set -euo pipefail
key=${1:?usage: release-key.sh KEY.pem}
if [ -e "$key" ]; then
  echo "release-key: $key exists; a key is never overwritten" >&2
  exit 1
fi
(umask 077 && openssl ecparam -name prime256v1 -genkey -noout -out "$key")
# The public key's DER ends with the uncompressed point 04||X||Y: X||Y is its last 64 bytes.
openssl ec -in "$key" -pubout -outform DER 2>/dev/null | tail -c 64 | base64 -w0
echo
