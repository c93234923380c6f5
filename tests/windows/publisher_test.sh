#!/usr/bin/env bash
# Same publisher or nothing, under Wine with certificates made for this run: a program
# Authenticode-signed by publisher A keeps a downloaded new build only when it holds a signature by
# A; one signed by B, unsigned, or signed by A with one byte changed afterwards is refused and the
# file is gone. The same program unsigned (a developer's build) does not check. The program is
# publisher_probe, which applies the assistant's own rule. Prints "publisher: N passed, N failed".
# Usage: publisher_test.sh PROBE.exe SMALL.exe STANDIN
#   SMALL.exe  a small Windows program that stands in for the new build
#   STANDIN    the stand-in site (a Linux program)
set -uo pipefail
probe=$1 small=$2 standin=$3
here=$(cd "$(dirname "$0")" && pwd)
work=$(mktemp -d)
standin_pid=""
stop_standin() {
  if [ -n "$standin_pid" ]; then
    kill "$standin_pid" 2>/dev/null
    wait "$standin_pid" 2>/dev/null
  fi
  standin_pid=""
}
trap 'stop_standin; rm -rf "$work"' EXIT
passed=0 failed=0
check() {
  if eval "$2"; then
    passed=$((passed + 1))
  else
    failed=$((failed + 1))
    echo "FAILED: $1"
    sed 's/^/  /' "$work/out.txt"
  fi
}
win() { echo "Z:${1//\//\\}"; }

# Two publishers, each a self-made code-signing certificate in a PKCS#12 file.
echo "pass-$RANDOM$RANDOM" >"$work/password"
for who in a b; do
  openssl req -x509 -newkey rsa:2048 -nodes -days 2 -subj "/CN=Veltrano test publisher $who" \
    -addext extendedKeyUsage=codeSigning -addext keyUsage=digitalSignature \
    -keyout "$work/$who.key" -out "$work/$who.crt" 2>/dev/null
  openssl pkcs12 -export -in "$work/$who.crt" -inkey "$work/$who.key" -out "$work/$who.p12" \
    -passout "file:$work/password"
done
sign() {
  osslsigncode sign -pkcs12 "$work/$1.p12" -readpass "$work/password" -h sha256 \
    -in "$2" -out "$3" >/dev/null
}

mkdir -p "$work/bin" "$work/builds"
cp "$probe" "$work/bin/unsigned.exe"
sign a "$probe" "$work/bin/signed.exe"
cp "$small" "$work/builds/unsigned.exe"
sign a "$small" "$work/builds/same.exe"
sign b "$small" "$work/builds/other.exe"
# One byte of the signed program's code changed after signing.
cp "$work/builds/same.exe" "$work/builds/changed.exe"
at=$(($(stat -c %s "$small") / 2))
printf '%02x' $((0x$(xxd -s "$at" -l 1 -p "$work/builds/changed.exe") ^ 0xff)) | xxd -r -p |
  dd of="$work/builds/changed.exe" bs=1 seek="$at" conv=notrunc status=none

# The stand-in offering one new build.
serve() {
  stop_standin
  "$standin" --port 0 --update-build "$1" >"$work/standin.log" 2>&1 &
  standin_pid=$!
  for _ in $(seq 100); do
    origin=$(sed -n 's/^listening on //p' "$work/standin.log")
    [ -n "$origin" ] && return 0
    sleep 0.1
  done
  echo "the stand-in did not start" >"$work/out.txt"
  return 1
}
run() {
  "$here/../../scripts/wine-run.sh" "$work/bin/$1.exe" "${@:2}" >"$work/out" 2>&1
  echo $? >"$work/status"
  tr -d '\r' <"$work/out" >"$work/out.txt"
}
status_is() { [ "$(cat "$work/status")" = "$1" ]; }

refusal="新版本的数字签名不是本程序的发布者，已删除下载的文件"
# Usage: download PROGRAM BUILD kept|refused
download() {
  local program=$1 build=$2 wanted=$3 saved="$work/saved/new.exe"
  rm -rf "$work/saved" && mkdir -p "$work/saved"
  serve "$work/builds/$build.exe" || return
  run "$program" download "$origin" "$(win "$saved")"
  if [ "$wanted" = kept ]; then
    check "$program program keeps the $build build" 'status_is 0 && cmp -s "$saved" "$work/builds/$build.exe"'
  else
    check "$program program refuses the $build build with its sentence" \
      'status_is 1 && grep -q "^checked$" "$work/out.txt" && grep -qF "$refusal" "$work/out.txt"'
    check "and leaves no file behind ($build)" '[ -z "$(ls -A "$work/saved")" ]'
  fi
}
download signed same kept
download signed other refused
download signed unsigned refused
download signed changed refused
download unsigned other kept
check "an unsigned program does not check" 'grep -q "^unchecked$" "$work/out.txt"'

# The check an online image tool passes before it runs, on the files directly.
for file in other unsigned changed; do
  run signed check "$(win "$work/builds/$file.exe")"
  check "the tool check refuses the $file file" 'status_is 1'
done
run signed check "$(win "$work/builds/same.exe")"
check "the tool check accepts the same publisher" 'status_is 0 && grep -q "^kept$" "$work/out.txt"'

echo "publisher: $passed passed, $failed failed"
[ "$failed" -eq 0 ]
