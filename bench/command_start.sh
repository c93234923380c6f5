#!/usr/bin/env bash
# The command line's start to exit: `status --json` against the same program's `version` (the
# floor: start-up and exit with no operation), median of N runs each, in a home of its own.
# Usage: command_start.sh LABEL N PROGRAM [LAUNCHER...]   (LAUNCHER: e.g. scripts/wine-run.sh)
set -euo pipefail
label=$1 runs=$2 program=$3
shift 3
home=$(mktemp -d)
trap 'rm -rf "$home"' EXIT
median_ms() {
  local times=() start
  for _ in $(seq "$runs"); do
    start=$(date +%s%N)
    HOME="$home" USERPROFILE="$home" "$@" >/dev/null 2>&1 || true
    times+=($(($(date +%s%N) - start)))
  done
  printf '%s\n' "${times[@]}" | sort -n | awk '{ a[NR] = $1 } END { printf "%.1f", a[int((NR + 1) / 2)] / 1e6 }'
}
floor=$(median_ms "$@" "$program" version)
status=$(median_ms "$@" "$program" status --json)
awk -v s="$status" -v f="$floor" -v l="$label" 'BEGIN { printf "ratio %s: status --json / version = %.2fx (%.1f ms vs %.1f ms, median of '"$runs"')\n", l, s / f, s, f }'
