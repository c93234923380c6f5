#!/usr/bin/env bash
# The shipped program under Wine, where no WebView2 runtime is installed: in smoke mode it prints
# why it cannot open its window and exits 1, and it leaves no file behind (in its folder, the
# folder it was started from, or the user's profile).
set -euo pipefail
program=$1
here=$(cd "$(dirname "$0")" && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir "$work/bin" "$work/cwd"
cp "$program" "$work/bin/"
exe="$work/bin/$(basename "$program")"
[ "$(head -c 2 "$exe")" = MZ ] || { echo "not a Windows program: $exe"; exit 1; }

profile="${VELTRANO_WINEPREFIX:?}/drive_c/users"
listing() { find "$work" "$profile" -newer "$work/stamp" -print | LC_ALL=C sort; }
touch "$work/stamp"
sleep 1
status=0
(cd "$work/cwd" && "$here/../../scripts/wine-run.sh" "$exe" --smoke-ui >"$work/out" 2>&1) ||
  status=$?
cat "$work/out"
fail() { echo "FAILED: $*"; exit 1; }
[ "$status" = 1 ] || fail "exit status $status, wanted 1"
grep -q 'Microsoft Edge WebView2 运行时' "$work/out" || fail "no word of the missing runtime"
grep -q 'developer.microsoft.com/microsoft-edge/webview2' "$work/out" ||
  fail "no word of where to get it"
left=$(listing | grep -v -x -e "$work/out" -e "$work" -e "$work/cwd" || true)
[ -z "$left" ] || fail "files written at start-up:"$'\n'"$left"
echo "program_without_webview2: passed"
