#!/usr/bin/env bash
# The window's page-call workers under Wine on a busy two-core machine: tests/windows/worker_probe
# starts thousands of short workers, first as detached std::threads (the window's old way), then
# through win::startWorker, each on two cores beside `stress-ng --cpu 2`, and counts the rounds in
# which a worker never finished or the probe crashed. Not part of the test command.
#
# Usage: stress-wine-workers.sh [ROUNDS] [WORKERS]   (3 rounds of 20000 workers by default)
# Prints one line a round for each way, then one count line; the exit status is non-zero when a
# round through win::startWorker went wrong.
set -uo pipefail
cd "$(dirname "$0")/.."
rounds=${1:-3}
workers=${2:-20000}
command -v stress-ng >/dev/null || { echo "stress-wine-workers: stress-ng is not installed (scripts/setup.sh)" >&2; exit 2; }
cmake --build build-win --target worker_probe >/dev/null ||
  { echo "stress-wine-workers: build the Windows tree first (scripts/build-windows.sh)" >&2; exit 2; }
probe=build-win/tests/worker_probe.exe

work=$(mktemp -d)
export WINEPREFIX="$work/prefix" WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
cleanup() {
  [ -n "${load:-}" ] && kill "$load" 2>/dev/null
  wineserver -k 2>/dev/null
  wait 2>/dev/null
  rm -rf "$work"
}
trap cleanup EXIT
wineboot -i >/dev/null 2>&1
# A crash ends the probe at once instead of waiting for Wine's debugger.
wine reg delete 'HKLM\Software\Microsoft\Windows NT\CurrentVersion\AeDebug' /v Debugger /f \
  >/dev/null 2>&1
stress-ng --cpu 2 --taskset 0,1 --quiet &
load=$!

bad_std=0 bad_system=0
for i in $(seq "$rounds"); do
  for how in std system; do
    taskset -c 0,1 timeout 300 wine "$probe" "$how" "$workers" >"$work/out" 2>/dev/null
    status=$?
    line=$(grep -E "^$how: " "$work/out")
    [ -n "$line" ] || line="$how: the probe ended with $status before it counted (a crash)"
    echo "round $i, $line"
    if [ "$status" -ne 0 ]; then
      [ "$how" = std ] && bad_std=$((bad_std + 1)) || bad_system=$((bad_system + 1))
    fi
  done
done
echo "$rounds rounds of $workers workers beside stress-ng --cpu 2 on two cores went wrong:" \
  "$bad_std as detached std::threads, $bad_system through win::startWorker"
[ "$bad_system" -eq 0 ]
