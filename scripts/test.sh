#!/usr/bin/env bash
# Installs what is missing, builds the Linux and the Windows program with warnings as errors,
# checks formatting and lint, then runs every test: the Linux suites, and the Windows suites under
# Wine. Ends with one "N passed, N failed" line over both.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh

# Built against the stand-in server's port so that the window tests can drive the real program.
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVELTRANO_WERROR=ON \
  -DVELTRANO_GATEWAY_ORIGIN=http://127.0.0.1:18417 -DVELTRANO_DOCS_ORIGIN=http://127.0.0.1:18417 >/dev/null
cmake --build build

echo "== format"
git ls-files -co --exclude-standard '*.cpp' '*.hpp' | xargs clang-format --dry-run -Werror

echo "== windows build"
bash scripts/build-windows.sh

echo "== lint"
bash scripts/lint.sh

failed=0
summary=()
# Runs one ctest tree and keeps its closing count for the summary line at the end.
run_ctest() {
  local name=$1
  shift
  local log
  log=$(mktemp)
  ctest "$@" --output-on-failure 2>&1 | tee "$log" || failed=1
  local line
  line=$(grep -E 'tests passed, [0-9]+ tests failed out of [0-9]+' "$log" | tail -n 1)
  rm -f "$log"
  [ -n "$line" ] || { failed=1; summary+=("$name 0 1"); return; }
  local total bad
  total=$(sed -E 's/.* out of ([0-9]+).*/\1/' <<<"$line")
  bad=$(sed -E 's/.*, ([0-9]+) tests failed.*/\1/' <<<"$line")
  summary+=("$name $((total - bad)) $bad")
}

echo "== tests (Linux)"
run_ctest linux --test-dir build -j2 --timeout 300

echo "== tests (Windows build under Wine)"
source scripts/wine-tests.sh
run_ctest windows --test-dir build-win -j2 --timeout 300
stop_wine_tests

passed=0
bad=0
for entry in "${summary[@]}"; do
  read -r name p f <<<"$entry"
  echo "$name: ${p:-0} passed, ${f:-?} failed"
  passed=$((passed + ${p:-0}))
  bad=$((bad + ${f:-1}))
done
echo "$passed passed, $bad failed"
[ "$failed" -eq 0 ] && [ "$bad" -eq 0 ]
