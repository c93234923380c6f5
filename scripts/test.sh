#!/usr/bin/env bash
# Installs what is missing, builds every tree of CMakePresets.json with warnings as errors (the
# Linux program, the Windows program, the sanitizer and fuzz trees), checks formatting and lint,
# then runs every test: the Linux suites, the same under AddressSanitizer with
# UndefinedBehaviorSanitizer and the concurrent ones under ThreadSanitizer, the fuzz targets, the
# PowerShell scripts, and the Windows suites under Wine. Prints the minutes each stage took, then
# one "N passed, N failed" line over every runner.
#
# Usage: test.sh [--quick]
#   --quick  the plain tree only, and only its GoogleTest suites and the page in chromium: the
#            loop while editing. The full run is what CI runs.
#
# A set-up, build or check stage that fails ends the run; a test runner that fails is counted and
# the run goes on to the next. Either way the stage clock and the count are printed, the exit
# status is non-zero, and nothing started here (Xvfb, the stand-in, Wine, a stage's children) is
# left running.
set -uo pipefail
cd "$(dirname "$0")/.."

quick=0
case "${1:-}" in
  --quick) quick=1 ;;
  "") ;;
  *) echo "usage: $0 [--quick]" >&2 && exit 2 ;;
esac

logs=$(mktemp -d)
summary=()   # "runner passed failed"
clock=()     # "stage seconds"
current=""    # the process group of the stage in the foreground
failed=0

# The stage clock, every runner's count and the total; then the clean-up.
finish() {
  local status=$?
  trap - EXIT INT TERM
  [ -n "$current" ] && kill -TERM -- "-$current" 2>/dev/null
  declare -F stop_wine_tests >/dev/null && stop_wine_tests
  rm -rf "$logs"
  echo "== stage clock (minutes)"
  local entry name seconds total=0
  for entry in "${clock[@]}"; do
    name=${entry% *} seconds=${entry##* }
    total=$((total + seconds))
    awk -v n="$name" -v s="$seconds" 'BEGIN { printf "  %-28s %5.1f\n", n, s / 60 }'
  done
  awk -v s="$SECONDS" 'BEGIN { printf "  %-28s %5.1f\n", "whole run", s / 60 }'
  local passed=0 bad=0 p f
  for entry in "${summary[@]}"; do
    read -r name p f <<<"$entry"
    echo "$name: $p passed, $f failed"
    passed=$((passed + p))
    bad=$((bad + f))
  done
  echo "$passed passed, $bad failed"
  [ "$status" -eq 0 ] && { [ "$failed" -ne 0 ] || [ "$bad" -ne 0 ]; } && status=1
  exit "$status"
}
trap finish EXIT
trap 'summary+=("interrupted 0 1"); exit 130' INT TERM

# Runs one stage (a command) and keeps its time; returns its status. The command runs in a process
# group of its own, so that an interrupted run ends it and all it started at once.
stage() {
  local name=$1
  shift
  echo "== $name"
  local started=$SECONDS status=0
  setsid "$@" &
  current=$!
  wait "$current" || status=$?
  current=""
  clock+=("$name $((SECONDS - started))")
  return "$status"
}

# A stage whose failure ends the run (counted as one failure).
must() {
  stage "$@" && return 0
  summary+=("${1// /-} 0 1")
  echo "FAILED: $1"
  exit 1
}

# Keeps the closing count of one ctest run ("N% tests passed, F tests failed out of T").
count_ctest() {
  local name=$1 log=$2 line total bad
  line=$(grep -E 'tests passed, [0-9]+ tests failed out of [0-9]+' "$log" | tail -n 1)
  if [ -z "$line" ]; then
    summary+=("$name 0 1")
    return
  fi
  total=$(sed -E 's/.* out of ([0-9]+).*/\1/' <<<"$line")
  bad=$(sed -E 's/.*, ([0-9]+) tests failed.*/\1/' <<<"$line")
  summary+=("$name $((total - bad)) $bad")
}

# Runs a command with its output shown and kept in a log (the first argument).
logged=(bash -c '"$@" 2>&1 | tee "$0"; exit "${PIPESTATUS[0]}"')

# Runs ctest with a test preset (after an optional command prefix) and keeps its count.
run_ctest() {
  local name=$1 log="$logs/$1.ctest"
  shift
  stage "tests $name" "${logged[@]}" "$log" "$@" || failed=1
  count_ctest "$name" "$log"
}

# Keeps the count of a runner that ends with "NAME: N passed, N failed".
count_named() {
  local name=$1 log=$2 line p f
  line=$(grep -E "^$name: [0-9]+ passed, [0-9]+ failed" "$log" | tail -n 1)
  read -r p f <<<"$(sed -E "s/^$name: ([0-9]+) passed, ([0-9]+) failed/\1 \2/" <<<"${line:-$name: 0 passed, 1 failed}")"
  summary+=("$name $p $f")
}
run_named() {
  local name=$1 log="$logs/$1.out"
  shift
  stage "$name" "${logged[@]}" "$log" "$@" || failed=1
  count_named "$name" "$log"
}

must setup bash scripts/setup.sh
must "configure plain" cmake --preset plain
must "build plain" cmake --build --preset plain

if [ "$quick" -eq 1 ]; then
  run_ctest quick ctest --preset quick
  exit 0
fi

must format bash -c "git ls-files -co --exclude-standard '*.cpp' '*.hpp' | xargs clang-format --dry-run -Werror"

# The Windows build carries the image tool pair the plain tree cross-built (the same origins).
# The release key of this run only: the Windows program trusts it and the release files are signed
# with it, as a real release is with the key kept offline.
mkdir -p build-win && rm -f build-win/run-release-key.pem
must "release key" bash -c 'bash scripts/release-key.sh build-win/run-release-key.pem >build-win/run-release-key.point'
# The publisher's Authenticode certificate of this run only, self-made: the carried image tool and
# the released program and tool are signed with it.
rm -f build-win/run-publisher.*
must "publisher certificate" bash -c 'openssl rand -hex 16 >build-win/run-publisher.password && openssl req -x509 -newkey rsa:2048 -nodes -days 2 -subj "/CN=Veltrano test publisher" -addext extendedKeyUsage=codeSigning -keyout build-win/run-publisher.key -out build-win/run-publisher.pem 2>/dev/null && openssl pkcs12 -export -in build-win/run-publisher.pem -inkey build-win/run-publisher.key -out build-win/run-publisher.p12 -passout file:build-win/run-publisher.password'
publisher=(--authenticode build-win/run-publisher.p12 --authenticode-password-file build-win/run-publisher.password)
# The server program as a release builds it, twice in two folders (the second from the cache).
must "build server" bash -c 'bash scripts/build-server.sh --release-key "$(cat build-win/run-release-key.point)"'
must "reproduce server" bash -c 'bash scripts/build-server.sh --release-key "$(cat build-win/run-release-key.point)" --dir build-server-second'
# The Windows program carries that server program for WSL distributions.
linux_program=(--linux-program "$(ls build-server/release/veltrano-quick-connect-server-*-linux-x64)")
must "build windows" bash -c 'bash scripts/build-windows.sh --image-tools "$PWD/build/imagetool-windows" --release-key "$(cat build-win/run-release-key.point)" "${@}"' _ "${publisher[@]}" "${linux_program[@]}"
# The program once more in another folder: the release takes it only when both are the same bytes.
must "reproduce windows" bash -c 'bash scripts/build-windows.sh --image-tools "$PWD/build/imagetool-windows" --release-key "$(cat build-win/run-release-key.point)" --program-only build-win-second "${@}"' _ "${publisher[@]}" "${linux_program[@]}"
must "release files" bash -c 'bash scripts/release.sh --sign build-win/run-release-key.pem --reference build-win-second/release/veltrano-quick-connect-*-windows-x64.exe build-win/release/veltrano-quick-connect-*-windows-x64.exe build-win/release-site --server build-server/release/veltrano-quick-connect-server-*-linux-x64 --server-reference build-server-second/release/veltrano-quick-connect-server-*-linux-x64 "${@}"' _ "${publisher[@]}"
# The online image tool's release, from the tool the plain tree cross-built. It has no second build
# here, so it is its own reference: this stage checks the signing and the manifest.
must "tool release files" bash -c 'mkdir -p build-win/tool-release && cp build/imagetool-windows/veltrano-pictavo-tool-next.exe build-win/tool-release/veltrano-pictavo-tool-v0.9.12-windows-amd64.exe && bash scripts/release-tool.sh --sign build-win/run-release-key.pem --reference build/imagetool-windows/veltrano-pictavo-tool-next.exe build-win/tool-release/veltrano-pictavo-tool-v0.9.12-windows-amd64.exe build-win/release-site "${@}"' _ "${publisher[@]}"
for tree in asan tsan fuzz; do
  must "configure $tree" cmake --preset "$tree"
  must "build $tree" cmake --build --preset "$tree"
done

run_ctest linux ctest --preset plain
run_ctest asan ctest --preset asan
# The kernel's address randomisation can clash with TSan's fixed memory layout: run without it.
run_ctest tsan setarch "$(uname -m)" -R ctest --preset tsan
run_named fuzz bash scripts/fuzz.sh

pwsh=(.deps/pwsh/pwsh -NoProfile -NonInteractive)
mapfile -t carried < <(git ls-files -co --exclude-standard 'src/*.ps1' 'deploy/*.ps1')
run_named ps51 "${pwsh[@]}" -File scripts/check-ps51.ps1 "${carried[@]}"
# Once as pwsh 7 runs them and once with Windows PowerShell 5.1's behaviours that pwsh 7 changed
# (tests/scripts/ps51-profile.psm1): the two runs side by side, each mostly on one core. The suite
# that needs the stand-in's fixed port takes turns (a lock file); the others listen where the
# system gives them a port.
stage pester bash -c '"$@" -File tests/scripts/run-pester.ps1 >"$0/pester.out" 2>&1 & one=$!
  "$@" -File tests/scripts/run-pester.ps1 -Profile51 >"$0/pester51.out" 2>&1 & two=$!
  wait "$one"; a=$?; wait "$two"; b=$?
  cat "$0/pester.out" "$0/pester51.out"; [ "$a" -eq 0 ] && [ "$b" -eq 0 ]' "$logs" "${pwsh[@]}" ||
  failed=1
count_named pester "$logs/pester.out"
count_named pester51 "$logs/pester51.out"

# The Wine suite: a prefix of this run with its own display and stand-in. Sourced: it exports the
# prefix, the display and the stand-in's address.
echo "== wine prefix"
started=$SECONDS
source scripts/wine-tests.sh
clock+=("wine prefix $((SECONDS - started))")
run_ctest windows ctest --preset windows
stop_wine_tests

# Last and alone: beside the runners its load once made the window's smoke run crash.
must lint bash scripts/lint.sh
