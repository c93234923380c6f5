#!/usr/bin/env bash
# Builds the assistant against the local stand-in gateway, starts the stand-in, and opens the
# window. Without a display it runs the window on a virtual display in smoke mode instead.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh
port=18417
# The plain tree of CMakePresets.json points at the stand-in's port.
cmake --preset plain >/dev/null
cmake --build --preset plain --target veltrano-standin veltrano-quick-connect tool_packages >/dev/null

log=$(mktemp)
build/veltrano-standin --port $port --tools build >"$log" &
standin=$!
trap 'kill $standin 2>/dev/null || true; rm -f "$log"' EXIT
for _ in $(seq 50); do grep -q listening "$log" && break; sleep 0.1; done
grep -q listening "$log" || { echo "run: the stand-in gateway could not listen on 127.0.0.1:$port" >&2; exit 1; }
echo "Stand-in gateway on http://127.0.0.1:$port (demo keys: README.md)"

# Software rendering: works on every X server, virtual ones included.
export WEBKIT_DISABLE_DMABUF_RENDERER=1
if [ -n "${DISPLAY:-}" ] || [ -n "${WAYLAND_DISPLAY:-}" ]; then
  echo "Opening Veltrano 接入助手; close the window to stop."
  build/veltrano-quick-connect
else
  echo "No display here: running the window on a virtual display in smoke mode (start, fit, quit)."
  status=0
  xvfb-run -a -s "-screen 0 1280x800x24" build/veltrano-quick-connect --smoke-ui || status=$?
  echo "Smoke run ended with status $status (0: the page started and the window was fitted)."
  exit $status
fi
