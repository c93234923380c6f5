#!/usr/bin/env bash
# Builds the assistant and starts the stand-in gateway on 127.0.0.1 for it to talk to.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build --target veltrano-standin veltrano-quick-connect >/dev/null

log=$(mktemp)
build/veltrano-standin >"$log" &
standin=$!
trap 'kill $standin 2>/dev/null || true; rm -f "$log"' EXIT
for _ in $(seq 50); do grep -q listening "$log" && break; sleep 0.1; done
origin=$(sed -n 's/^listening on //p' "$log")
[ -n "$origin" ] || { echo "run: the stand-in server did not start" >&2; exit 1; }

echo "Stand-in gateway: $origin (GET /v1/usage, /v1/models; demo keys in README.md)"
echo "The desktop window is not part of this build yet; press Ctrl-C to stop the stand-in."
wait $standin
