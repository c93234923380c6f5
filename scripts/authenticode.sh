#!/usr/bin/env bash
# Authenticode signing with osslsigncode, for the build and release scripts: SHA-256, the
# publisher's PKCS#12 certificate, and its password read from the file named by
# VELTRANO_AUTHENTICODE_PASSWORD_FILE or from VELTRANO_AUTHENTICODE_PASSWORD. The password is never
# an argument: every user of the machine can read a program's arguments.
#
# Sourced, it defines the functions below. Run, it signs the image tool pair the build carries:
#   authenticode.sh sign-tools CERT.p12 FROM_DIR TO_DIR
# with the signing time fixed to the commit's (SOURCE_DATE_EPOCH when set) and no time stamp, so
# that a second build signs to the same bytes.

# Fails with a sentence when CERT cannot be used: not readable, no password given, the password
# does not open it, or it holds no private key. TIMESTAMP, when given, must be an http(s) address.
# Usage: authenticode_ready CERT [TIMESTAMP]
authenticode_ready() {
  local cert=$1 timestamp=${2:-} pass
  if [ ! -f "$cert" ] || [ ! -r "$cert" ]; then
    echo "authenticode: cannot read the certificate $cert" >&2
    return 1
  fi
  if [ -n "${VELTRANO_AUTHENTICODE_PASSWORD_FILE:-}" ]; then
    [ -r "$VELTRANO_AUTHENTICODE_PASSWORD_FILE" ] || {
      echo "authenticode: cannot read the password file $VELTRANO_AUTHENTICODE_PASSWORD_FILE" >&2
      return 1
    }
    pass="file:$VELTRANO_AUTHENTICODE_PASSWORD_FILE"
  elif [ -n "${VELTRANO_AUTHENTICODE_PASSWORD+set}" ]; then
    pass="env:VELTRANO_AUTHENTICODE_PASSWORD"
  else
    echo "authenticode: give the certificate's password in a file (--authenticode-password-file) or in VELTRANO_AUTHENTICODE_PASSWORD" >&2
    return 1
  fi
  if ! openssl pkcs12 -in "$cert" -passin "$pass" -nocerts -nodes 2>/dev/null | grep -q 'PRIVATE KEY'; then
    echo "authenticode: the password does not open $cert, or it holds no private key" >&2
    return 1
  fi
  if [ -n "$timestamp" ] && [[ ! $timestamp =~ ^https?://[^[:space:]\'\"]+$ ]]; then
    echo "authenticode: the time-stamp address must be an http or https address" >&2
    return 1
  fi
}

# Signs IN into OUT (written whole or not at all). TIMESTAMP: an RFC 3161 server, or empty.
# TIME: a fixed signing time (Unix seconds), or empty for now.
# Usage: authenticode_sign CERT IN OUT [TIMESTAMP] [TIME]
authenticode_sign() {
  local cert=$1 in=$2 out=$3 timestamp=${4:-} time=${5:-}
  local args=(sign -pkcs12 "$cert" -h sha256 -n "Veltrano 接入助手" -i "https://www.veltrano.com"
    -in "$in" -out "$out.signing")
  [ -n "$timestamp" ] && args+=(-ts "$timestamp")
  [ -n "$time" ] && args+=(-time "$time")
  rm -f "$out.signing"
  local status=0
  if [ -n "${VELTRANO_AUTHENTICODE_PASSWORD_FILE:-}" ]; then
    osslsigncode "${args[@]}" -readpass "$VELTRANO_AUTHENTICODE_PASSWORD_FILE" >/dev/null || status=$?
  else
    printf '%s' "$VELTRANO_AUTHENTICODE_PASSWORD" |
      osslsigncode "${args[@]}" -readpass - >/dev/null || status=$?
  fi
  if [ "$status" -ne 0 ]; then
    rm -f "$out.signing"
    echo "authenticode: signing $in failed" >&2
    return 1
  fi
  mv "$out.signing" "$out"
}

# The signature holds, by the certificates the PKCS#12 file carries and the system's authorities
# (Windows decides trust itself; this catches a broken or foreign signature before it ships).
# Usage: authenticode_verify CERT FILE
authenticode_verify() {
  local cert=$1 file=$2 pass chain
  pass="env:VELTRANO_AUTHENTICODE_PASSWORD"
  [ -n "${VELTRANO_AUTHENTICODE_PASSWORD_FILE:-}" ] && pass="file:$VELTRANO_AUTHENTICODE_PASSWORD_FILE"
  chain=$(mktemp)
  openssl pkcs12 -in "$cert" -passin "$pass" -nokeys 2>/dev/null >"$chain"
  [ -r /etc/ssl/certs/ca-certificates.crt ] && cat /etc/ssl/certs/ca-certificates.crt >>"$chain"
  local status=0
  osslsigncode verify -in "$file" -CAfile "$chain" >/dev/null 2>&1 || status=$?
  rm -f "$chain"
  if [ "$status" -ne 0 ]; then
    echo "authenticode: the signature of $file does not hold" >&2
    return 1
  fi
}

# The bytes before signing, into OUT. Usage: authenticode_unsigned SIGNED OUT
authenticode_unsigned() {
  osslsigncode remove-signature -in "$1" -out "$2" >/dev/null 2>&1
}

# Signs a release's IN into OUT, checks the signature, and checks that OUT with its signature
# taken off again is SECOND (the second build) byte for byte.
# Usage: authenticode_release CERT IN OUT SECOND [TIMESTAMP]
authenticode_release() {
  local cert=$1 in=$2 out=$3 second=$4 timestamp=${5:-}
  authenticode_sign "$cert" "$in" "$out" "$timestamp" || return 1
  authenticode_verify "$cert" "$out" || return 1
  authenticode_unsigned "$out" "$out.unsigned" || return 1
  if ! cmp -s "$out.unsigned" "$second"; then
    rm -f "$out.unsigned"
    echo "authenticode: $in signed, its signature removed, differs from the second build $second" >&2
    return 1
  fi
  rm -f "$out.unsigned"
}

if [ "${BASH_SOURCE[0]}" = "$0" ]; then
  set -euo pipefail
  if [ "${1:-}" != sign-tools ] || [ $# -ne 4 ]; then
    echo "usage: authenticode.sh sign-tools CERT.p12 FROM_DIR TO_DIR" >&2
    exit 2
  fi
  cert=$2 from=$3 to=$4
  authenticode_ready "$cert"
  time=${SOURCE_DATE_EPOCH:-$(git -C "$(dirname "$0")" log -1 --format=%ct)}
  mkdir -p "$to"
  for tool in veltrano-pictavo-tool.exe veltrano-pictavo-tool-next.exe; do
    authenticode_sign "$cert" "$from/$tool" "$to/$tool" "" "$time"
    authenticode_verify "$cert" "$to/$tool"
  done
fi
