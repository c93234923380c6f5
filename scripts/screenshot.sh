#!/usr/bin/env bash
# Renders the assistant's window on a virtual display and saves docs/window.png for the README.
set -euo pipefail
cd "$(dirname "$0")/.."
cmake --build build --target veltrano-quick-connect >/dev/null
export WEBKIT_DISABLE_DMABUF_RENDERER=1 HOME
HOME=$(mktemp -d)
mkdir -p docs
xvfb-run -a -s "-screen 0 720x720x24" bash -c '
  build/veltrano-quick-connect & app=$!
  sleep 4
  import -window root -crop 720x660+0+0 docs/window.png
  kill $app'
rm -rf "$HOME"
echo "docs/window.png written"
