#!/usr/bin/env bash
# The console program beside the window program, under Wine's cmd: typed without its extension
# the ".com" runs, cmd waits for it and keeps its exit status, and its Chinese reaches a redirected
# stream as UTF-8, whatever the console's code page. Prints "console: N passed, N failed".
# Usage: console_test.sh PROGRAM.exe PROGRAM.com
set -uo pipefail
exe=$1 com=$2
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/bin" "$work/home"
cp "$exe" "$work/bin/veltrano-quick-connect.exe"
cp "$com" "$work/bin/veltrano-quick-connect.com"
passed=0 failed=0
check() { if eval "$2"; then passed=$((passed + 1)); else failed=$((failed + 1)); echo "FAILED: $1"; fi; }
here=$(cd "$(dirname "$0")" && pwd)
win() { echo "Z:${1//\//\\}"; }

# One line for cmd: the command typed by its short name, then the status cmd saw for it. A line
# that has not ended in 20 s (each takes well under one) is stopped and named, so that its checks
# fail with it instead of the whole test running out of time.
typed() {
  USERPROFILE="$(win "$work/home")" LOCALAPPDATA="$(win "$work/home/local")" timeout 20 \
    "$here/../../scripts/wine-run.sh" cmd /c "cd /d $(win "$work/bin") & $1 & echo STATUS=%ERRORLEVEL%" \
    >"$work/out" 2>"$work/err"
  local status=$?
  tr -d '\r' <"$work/out" >"$work/out.txt"
  [ "$status" -ne 124 ] || echo "cmd did not end in 20 s: $1 (it printed: $(cat "$work/out.txt"))"
}

typed "veltrano-quick-connect status"
check "status answers in Chinese, as UTF-8 when redirected" 'grep -q "Codex：尚未配置 Veltrano" "$work/out.txt"'
check "cmd waited and saw status 0" 'grep -q "^STATUS=0$" "$work/out.txt"'

typed "veltrano-quick-connect"
check "with no command the console twin prints the help" 'grep -q "退出状态" "$work/out.txt" && grep -q "^STATUS=0$" "$work/out.txt"'

typed "veltrano-quick-connect statsu"
check "an unknown command leaves 2 in ERRORLEVEL" 'grep -q "^STATUS=2$" "$work/out.txt"'
check "and says so on stderr" 'grep -q "未知的命令：statsu" "$work/err"'

typed "veltrano-quick-connect connect codex --key-file Z:\\nowhere\\key.txt"
check "a missing key file leaves 4 in ERRORLEVEL" 'grep -q "^STATUS=4$" "$work/out.txt"'

typed "chcp 936 >nul & veltrano-quick-connect version --json > $(win "$work/v.json")"
check "code page 936: a redirected answer is still UTF-8 JSON" 'grep -q "\"message\": \"Veltrano 接入助手 " "$work/v.json"'

typed "veltrano-quick-connect connect codex --key sk-veltrano-gpt-demo"
check "a key on the command line is refused with 2" 'grep -q "^STATUS=2$" "$work/out.txt" && grep -q "不能在命令行里直接写密钥" "$work/err"'

echo "console: $passed passed, $failed failed"
[ "$failed" -eq 0 ]
