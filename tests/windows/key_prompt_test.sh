#!/usr/bin/env bash
# The console twin asks for the key in its console, hidden: what is typed reaches the command and
# is never shown, and Ctrl-C cancels with nothing written. Prints "console prompt: N passed, N
# failed".
# Usage: key_prompt_test.sh CONSOLE_TYPIST PROGRAM.com
set -uo pipefail
typist=$1 com=$2
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/home"
passed=0 failed=0
check() { if eval "$2"; then passed=$((passed + 1)); else failed=$((failed + 1)); echo "FAILED: $1"; fi; }
win() { echo "Z:${1//\//\\}"; }

# Types KEYS at `connect CLIENT` once its prompt shows; the screen lands in $work/screen.
typed() {  # CLIENT KEYS
  USERPROFILE="$(win "$work/home")" timeout 90 "$(dirname "$0")/../../scripts/wine-run.sh" \
    "$typist" "$(win "$work/screen")" "请粘贴 Veltrano API Key" "$2" "$(win "$com")" connect "$1" \
    >/dev/null 2>&1
  status=$?
}

typed codex 'not-a-key\r'
check "the typed text is the key: its form is refused (exit $status)" \
  '[ "$status" -eq 3 ] && grep -q "请粘贴 Veltrano 对应分组的完整 API Key" "$work/screen" || cat "$work/screen"'
check "and it is not shown" '! grep -q "not-a-key" "$work/screen"'
typed claude-code 'sk-vel^C'
check "Ctrl-C cancels with a sentence (exit $status)" \
  '[ "$status" -eq 2 ] && grep -q "已取消输入密钥，没有改动任何内容。" "$work/screen" || cat "$work/screen"'
check "nothing is written" '[ ! -e "$work/home/.claude" ] && ! grep -q "sk-vel" "$work/screen"'

echo "console prompt: $passed passed, $failed failed"
[ "$failed" -eq 0 ]
