#!/usr/bin/env bash
# The shipped program under Wine.
#   program_test.sh PROGRAM missing
#     No WebView2 runtime: in smoke mode it prints why it cannot open its window and exits 1, and
#     it leaves no file behind (in its folder, the folder it was started from, its temporary folder
#     or the profile).
#   program_test.sh PROGRAM smoke|closed STANDIN_DLL FRONTEND_DIR
#     The stand-in runtime registered for the user: the page is served from the program, its
#     start-up calls and a key check through Configure get their answers, and the program exits 0
#     in smoke mode (the page's FitWindow ends it) or when the user closes the window (WM_CLOSE).
set -euo pipefail
program=$1 mode=$2
here=$(cd "$(dirname "$0")" && pwd)
work=$(mktemp -d)
mkdir "$work/bin" "$work/cwd"
cp "$program" "$work/bin/"
exe="$work/bin/$(basename "$program")"
[ "$(head -c 2 "$exe")" = MZ ] || { echo "not a Windows program: $exe"; exit 1; }
fail() { echo "FAILED: $*"; exit 1; }

prefix="${VELTRANO_WINEPREFIX:?}"
wine_reg() { WINEPREFIX="$prefix" WINEDEBUG=-all wine reg "$@" >/dev/null 2>&1; }
state='HKCU\SOFTWARE\Microsoft\EdgeUpdate\ClientState\{F3017226-FE2A-4295-8BDF-00C3A9A7E4C5}'
cleanup() {
  [ "$mode" = missing ] || wine_reg delete 'HKCU\SOFTWARE\Microsoft\EdgeUpdate' /f || true
  rm -rf "$work"
}
trap cleanup EXIT

# Runs a Windows command line from the start folder: prints its output, then its exit status.
launch() {
  local status=0
  (cd "$work/cwd" && "$here/../../scripts/wine-run.sh" "$@" >"$work/out" 2>&1) || status=$?
  cat "$work/out"
  echo "$status"
}
run() { launch "$exe" "$@"; }
win() { echo "Z:${1//\//\\}"; }

if [ "$mode" = missing ]; then
  profile="$prefix/drive_c/users"
  listing() { find "$work" "$profile" -newer "$work/stamp" -print | LC_ALL=C sort; }
  touch "$work/stamp"
  sleep 1
  # The program's temporary folder is one of this test's own, so that the profile's Temp, where
  # the Windows tests beside this one make theirs, can be left out. Wine sets TEMP from the
  # registry for a program started from Linux, so cmd sets it.
  mkdir "$work/temp"
  temp=$(win "$work/temp")
  # cmd ends with the status of its last command.
  status=$(launch cmd /c "set TEMP=$temp&& set TMP=$temp&& $(win "$exe") --smoke-ui" | tail -n 1)
  [ "$status" = 1 ] || fail "exit status $status, wanted 1"
  grep -q 'Microsoft Edge WebView2 运行时' "$work/out" || fail "no word of the missing runtime"
  grep -q 'developer.microsoft.com/microsoft-edge/webview2' "$work/out" ||
    fail "no word of where to get it"
  left=$(listing | grep -v -x -e "$work/out" -e "$work" -e "$work/cwd" -e "$work/temp" |
    grep -v "^$profile/[^/]*/Temp\(/\|$\)" || true)
  [ -z "$left" ] || fail "files written at start-up:"$'\n'"$left"
  echo "program_without_webview2: passed"
  exit 0
fi

standin=$3 frontend=$4
runtime="$work/runtime/131.0.2903.70"
mkdir -p "$runtime/EBWebView/x64"
cp "$standin" "$runtime/EBWebView/x64/EmbeddedBrowserWebView.dll"
wine_reg add "$state" /v EBWebView /d "Z:${runtime//\//\\}" /f /reg:32 || fail "cannot register"
export VELTRANO_WEBVIEW2_LOG="Z:${work//\//\\}\\webview2.log"
export VELTRANO_WEBVIEW2_CALLS=$'Started []\nConfigure ["codex","不是密钥"]\nFitWindow [560]'
args=(--smoke-ui)
if [ "$mode" = closed ]; then
  export VELTRANO_WEBVIEW2_SCENARIO=close-window
  args=()
fi
status=$(run "${args[@]}" | tail -n 1)
log="$work/webview2.log"
cat "$log" 2>/dev/null || true
[ "$status" = 0 ] || fail "exit status $status, wanted 0"
size=$(stat -c %s "$frontend/index.html")
grep -q "^served https://quick-connect.localhost/index.html 200 $size " "$log" ||
  fail "the page was not served from the program"
grep -q '^answer 1,true,{' "$log" || fail "Started got no answer"
grep -q '^answer 2,false,"请粘贴 Veltrano 对应分组的完整 API Key' "$log" ||
  fail "Configure got no answer"
grep -q '^call 3 FitWindow' "$log" || fail "the page never fitted the window"
grep -q '^controller closed' "$log" || fail "the control was not closed with the window"
echo "program_with_standin_runtime ($mode): passed"
