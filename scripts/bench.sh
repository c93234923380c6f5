#!/usr/bin/env bash
# Runs every benchmark; each prints "ratio … = N.NNx (goal …)".
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build
for b in build/bench/*_bench; do
  case "$b" in *window_bench) continue ;; esac
  "$b"
done
WEBKIT_DISABLE_DMABUF_RENDERER=1 xvfb-run -a -s "-screen 0 1280x800x24" \
  build/bench/window_bench build/veltrano-quick-connect build/bench/minimal_webkit 5
