#!/usr/bin/env bash
# Runs every benchmark; each prints "ratio … = N.NNx (goal …)".
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build
for b in build/bench/*_bench; do "$b" --benchmark_min_time=1; done
