#!/usr/bin/env bash
# What the release scripts share, sourced: the rules every released program keeps, and the release
# key's signatures on manifests (ECDSA P-256 over the SHA-256 of the exact bytes, kept as base64 of
# r||s, each 32 bytes, and a newline: the form the program checks).

# The key's public point, base64 of X||Y; fails with a sentence when KEY is no P-256 private key.
# Usage: release_key_point KEY.pem
release_key_point() {
  local point
  point=$(openssl ec -in "$1" -pubout -outform DER 2>/dev/null | tail -c 64 | base64 -w0) || true
  if [ ${#point} -ne 88 ]; then
    echo "release: $1 is not a P-256 private key" >&2
    return 1
  fi
  echo "$point"
}

# Signs FILE into SIGNATURE. Usage: manifest_signature KEY.pem FILE SIGNATURE
manifest_signature() {
  local key=$1 file=$2 signature=$3
  # openssl signs in DER; the file holds r||s, each left-padded to 32 bytes, in base64.
  openssl dgst -sha256 -sign "$key" "$file" |
    openssl asn1parse -inform DER | awk -F: '/INTEGER/ {print $NF}' |
    while read -r hex; do
      while ((${#hex} > 64)); do hex=${hex#??}; done
      printf '%64s' "$hex" | tr ' ' 0
    done | xxd -r -p |
    base64 -w0 >"$signature"
  echo >>"$signature"
  if [ "$(wc -c <"$signature")" -ne 89 ]; then
    echo "release: signing failed" >&2
    return 1
  fi
}

# The rules every released program keeps: it is the second build's bytes, named as a release names
# it, of its kind, and 1,024 bytes to MAX bytes. Prints the version the name holds.
# Usage: release_checked PROGRAM SECOND NAME_PATTERN MAGIC KIND MAX
release_checked() {
  local program=$1 reference=$2 pattern=$3 magic=$4 kind=$5 max=$6
  if ! cmp -s "$program" "$reference"; then
    echo "release: $program differs from the second build $reference: it does not reproduce" >&2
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
  if ((size < 1024 || size > max)); then
    echo "release: $program has $size bytes; a release has 1,024 to $max bytes" >&2
    return 1
  fi
  echo "${BASH_REMATCH[1]}"
}

# Reads the options both release scripts take into key, reference, cert, password_file and
# timestamp (and, with SERVERS=1, server and server_reference); the two places into program and
# out. Fails with a sentence on anything amiss. A password-like option is refused: a password is
# never an argument. Usage: release_options USAGE SERVERS ARG...
release_options() {
  local usage=$1 servers=$2
  shift 2
  key="" reference="" server="" server_reference="" cert="" password_file="" timestamp=""
  local places=()
  while [ $# -gt 0 ]; do
    case "$1" in
      --sign | --reference | --authenticode | --authenticode-password-file | --timestamp | \
        --server | --server-reference)
        if [ $# -lt 2 ] || { [ "$servers" != 1 ] && [[ $1 == --server* ]]; }; then
          echo "release: $1 ($usage)" >&2
          return 1
        fi
        case "$1" in
          --sign) key=$2 ;;
          --reference) reference=$2 ;;
          --server) server=$2 ;;
          --server-reference) server_reference=$2 ;;
          --authenticode) cert=$2 ;;
          --authenticode-password-file) password_file=$2 ;;
          --timestamp) timestamp=$2 ;;
        esac
        shift 2
        ;;
      --*password*)
        echo "release: a password is never an argument: use --authenticode-password-file or VELTRANO_AUTHENTICODE_PASSWORD" >&2
        return 1
        ;;
      -*)
        echo "release: unknown option $1 ($usage)" >&2
        return 1
        ;;
      *) places+=("$1") && shift ;;
    esac
  done
  if [ -z "$key" ]; then
    echo "release: a release is always signed ($usage)" >&2
    return 1
  fi
  if [ -z "$reference" ]; then
    echo "release: a release is always checked against a second build ($usage)" >&2
    return 1
  fi
  if [ ${#places[@]} -ne 2 ] || [ "${server:+1}" != "${server_reference:+1}" ]; then
    echo "release: $usage" >&2
    return 1
  fi
  program=${places[0]} out=${places[1]}
  if [ -z "$cert" ] && [ -n "$password_file$timestamp" ]; then
    echo "release: the password file and the time stamp belong to --authenticode" >&2
    return 1
  fi
  [ -z "$password_file" ] || export VELTRANO_AUTHENTICODE_PASSWORD_FILE=$password_file
  [ -z "$cert" ] || authenticode_ready "$cert" "$timestamp"
}
