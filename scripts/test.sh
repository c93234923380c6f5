#!/usr/bin/env bash
# Installs what is missing, builds the Linux and the Windows program with warnings as errors,
# checks formatting and lint, then runs every test: the Linux suites, and the Windows suites under
# Wine. Ends with one "N passed, N failed" line over both.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh

# Built against the stand-in server's port so that the window tests can drive the real program.
origins=(-DVELTRANO_GATEWAY_ORIGIN=http://127.0.0.1:18417 -DVELTRANO_DOCS_ORIGIN=http://127.0.0.1:18417)
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVELTRANO_WERROR=ON "${origins[@]}" >/dev/null
cmake --build build

echo "== format"
git ls-files -co --exclude-standard '*.cpp' '*.hpp' | xargs clang-format --dry-run -Werror

echo "== windows build and release files"
bash scripts/build-windows.sh
bash scripts/release.sh build-win/release/veltrano-quick-connect-*-windows-x64.exe build-win/site

echo "== lint"
bash scripts/lint.sh

echo "== sanitizer and fuzz builds"
# They carry the image tool that the plain build cross-built (the same origins), not one of their own.
tools=(-DVELTRANO_IMAGE_TOOL_DIR="$PWD/build/imagetool-windows")
for kind in asan:address,undefined tsan:thread; do
  cmake -S . -B "build-${kind%%:*}" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DVELTRANO_SANITIZE="${kind#*:}" "${origins[@]}" "${tools[@]}" >/dev/null
  cmake --build "build-${kind%%:*}" --target veltrano_tests shutdown_probe guarded_faults io_faults
done
CXX=clang++-19 cmake -S . -B build-fuzz -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DVELTRANO_FUZZ=ON "${tools[@]}" >/dev/null
cmake --build build-fuzz

failed=0
summary=()
ctest_prefix=()
# Runs one ctest tree and keeps its closing count for the summary line at the end.
run_ctest() {
  local name=$1
  shift
  local log
  log=$(mktemp)
  "${ctest_prefix[@]}" ctest "$@" --output-on-failure 2>&1 | tee "$log" || failed=1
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

echo "== tests (AddressSanitizer and UndefinedBehaviorSanitizer)"
ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1 \
  run_ctest asan --test-dir build-asan -j2 --timeout 600

echo "== tests (ThreadSanitizer: the suites that run operations concurrently)"
# The kernel's address randomisation can clash with TSan's fixed memory layout: run without it.
ctest_prefix=(setarch "$(uname -m)" -R)
TSAN_OPTIONS="halt_on_error=1 suppressions=$PWD/tests/tsan.supp" run_ctest tsan --test-dir build-tsan -j2 --timeout 600 \
  -R 'Shutdown|SmokeMode|Transport|AnotherWriter|Throws|CodexEndToEnd|Soak|ToolProcess|PowerShellRunner'
ctest_prefix=()

# Runs a runner that ends with "NAME: N passed, N failed" and keeps that count for the summary.
run_counted() {
  local name=$1
  shift
  local log
  log=$(mktemp)
  "$@" 2>&1 | tee "$log" || failed=1
  local line
  line=$(grep -E "^$name: [0-9]+ passed, [0-9]+ failed" "$log" | tail -n 1)
  rm -f "$log"
  read -r p f <<<"$(sed -E "s/^$name: ([0-9]+) passed, ([0-9]+) failed/\1 \2/" <<<"${line:-$name: 0 passed, 1 failed}")"
  summary+=("$name $p $f")
}

echo "== fuzzing"
run_counted fuzz bash scripts/fuzz.sh

echo "== PowerShell scripts: the 5.1 check over every carried script, then Pester under pwsh"
pwsh=(.deps/pwsh/pwsh -NoProfile -NonInteractive)
mapfile -t carried < <(git ls-files -co --exclude-standard 'src/*.ps1')
run_counted ps51 "${pwsh[@]}" -File scripts/check-ps51.ps1 "${carried[@]}"
run_counted pester "${pwsh[@]}" -File tests/scripts/run-pester.ps1

echo "== tests (Windows build under Wine)"
source scripts/wine-tests.sh
# One test at a time: under load Wine's cmd sometimes never starts the process a test launches
# while another test starts and stops its own.
run_ctest windows --test-dir build-win -j1 --timeout 300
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
