#!/usr/bin/env bash
# Smoke runs of the Linux window, one after another, beside a CPU load: a busy machine changes the
# order in which the window's end and the page's answers arrive. Not part of the test command.
#
# Usage: stress-window.sh [RUNS] [PROGRAM]   (200 runs of build/veltrano-quick-connect by default)
# Prints each run that did not end with 0 (139 is a crash), then one count line; the exit status is
# non-zero when any run failed.
set -uo pipefail
cd "$(dirname "$0")/.."
runs=${1:-200}
app=${2:-build/veltrano-quick-connect}
command -v stress-ng >/dev/null || { echo "stress-window: stress-ng is not installed (scripts/setup.sh)" >&2; exit 2; }
[ -x "$app" ] || { echo "stress-window: $app is not built" >&2; exit 2; }

work=$(mktemp -d)
pids=()
cleanup() { for p in "${pids[@]}"; do kill "$p" 2>/dev/null; done; wait 2>/dev/null; rm -rf "$work"; }
trap cleanup EXIT
Xvfb -displayfd 3 -screen 0 1280x720x24 -nolisten tcp -noreset 3>"$work/display" 2>/dev/null &
pids+=($!)
for _ in $(seq 100); do [ -s "$work/display" ] && break; sleep 0.1; done
export DISPLAY=":$(cat "$work/display")" HOME="$work/home" NO_AT_BRIDGE=1 WEBKIT_DISABLE_DMABUF_RENDERER=1
mkdir -p "$HOME"
stress-ng --cpu 2 --quiet &
pids+=($!)

bad=0
for i in $(seq "$runs"); do
  timeout 60 "$app" --smoke-ui >/dev/null 2>"$work/stderr"
  status=$?
  if [ "$status" -ne 0 ]; then
    bad=$((bad + 1))
    echo "run $i ended with $status: $(tail -1 "$work/stderr")"
  fi
done
echo "$runs smoke runs beside stress-ng --cpu 2: $((runs - bad)) ended with 0, $bad did not"
[ "$bad" -eq 0 ]
