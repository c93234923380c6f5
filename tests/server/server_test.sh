#!/usr/bin/env bash
# The server program as a person on a server meets it: no desktop library linked, no display, every
# command of the table answering, and the saved Codex key in new bash, zsh and fish login shells
# after a connect and gone after undo. Prints "server: N passed, N failed".
# Usage: server_test.sh SERVER STANDIN PORT   (the program is built for 127.0.0.1:PORT)
set -uo pipefail
app=$1 standin=$2 port=$3
source "$(dirname "$0")/../support/terminal_harness.sh"

check "ldd lists no GTK and no WebKit" '! ldd "$app" | grep -qiE "gtk|webkit|gdk"'
printf '# the user'"'"'s own\nexport EDITOR=vi\n' >"$HOME/.profile"
cp "$HOME/.profile" "$work/profile.before"
start_standin "$standin" "$port"

# Every command of the table answers with one JSON document and a status that is not a usage error.
valid_json() { python3 -c 'import json,sys; json.load(open(sys.argv[1]))' "$1" 2>/dev/null; }
while IFS= read -r command; do
  # shellcheck disable=SC2086
  "$app" $command --json >"$work/out.json" 2>/dev/null
  status=$?
  check "'$command' answers in JSON (exit $status)" 'valid_json "$work/out.json" && [ $status -ne 2 ]'
done <<'COMMANDS'
status
status codex --online
checkup codex
checkup claude-code
undo claude-code
tools status image
tools check models
update check
COMMANDS
"$app" fix no-such-finding >/dev/null 2>"$work/err"
check "fix names a finding it does not know" 'grep -q "检查结果里没有这个操作：no-such-finding" "$work/err"'
"$app" version >"$work/out"
check "version (exit $?)" 'grep -qE "接入助手 [0-9]+\.[0-9]+\.[0-9]+" "$work/out"'
"$app" help connect >"$work/out"
check "help connect (exit $?)" 'grep -q -- --key-file "$work/out"'
"$app" >"$work/out"
check "no command shows the help" '[ $? -eq 0 ] && grep -q "退出状态" "$work/out"'

# What a new SSH session's shell has: only what its start files give it.
login_key() { env -i HOME="$HOME" PATH=/usr/bin:/bin "$1" -l -c 'printf "%s" "$VELTRANO_CODEX_KEY"'; }
shells=()
for s in bash zsh fish; do command -v "$s" >/dev/null && shells+=("$s"); done
check "bash, zsh and fish are installed" '[ ${#shells[@]} -eq 3 ]'

printf 'sk-veltrano-gpt-demo\n' >"$work/key"
chmod 600 "$work/key"
"$app" connect codex --key-file "$work/key" --json >"$work/connect.json" 2>"$work/err"
check "connect codex succeeds without a display (exit $?)" '[ $? -eq 0 ] || false'
printf 'sk-veltrano-claude-demo\n' >"$work/claude-key"
"$app" connect claude-code --key-file "$work/claude-key" >/dev/null 2>&1
check "connect claude-code succeeds (exit $?)" '[ $? -eq 0 ] || false'
for s in "${shells[@]}"; do
  check "a new $s login shell has the key" '[ "$(login_key "$s")" = sk-veltrano-gpt-demo ]'
done
check "no start file holds the key" '! grep -rqs sk-veltrano "$HOME/.profile" "$HOME/.zprofile" "$HOME/.config/fish"'
check "the user's lines in .profile stay" 'head -2 "$HOME/.profile" | cmp -s - "$work/profile.before"'
"$app" checkup codex >"$work/checkup" 2>&1
check "the check-up sees every shell take the key" '[ "$(grep -c "登录会话（如 SSH）能读到接入 Key" "$work/checkup")" -eq 3 ]'
"$app" connect codex --key-file "$work/key" --json >"$work/again.json" 2>/dev/null
check "a second connect changes nothing" 'grep -q "\"changed\": false" "$work/again.json"'

# A shell whose start file lost the block is named by the check-up.
cp "$HOME/.zprofile" "$work/zprofile.kept"
: >"$HOME/.zprofile"
"$app" checkup codex >"$work/checkup" 2>&1
check "the check-up names a shell that does not see the key" 'grep -q "新的 zsh 登录会话（如 SSH）读不到已保存的接入 Key" "$work/checkup"'
cp "$work/zprofile.kept" "$HOME/.zprofile"

"$app" undo codex >"$work/undo" 2>&1
check "undo succeeds (exit $?)" '[ $? -eq 0 ] || false'
for s in "${shells[@]}"; do
  check "after undo a new $s login shell has no key" '[ -z "$(login_key "$s")" ]'
done
check "undo puts .profile back as it was" 'cmp -s "$HOME/.profile" "$work/profile.before"'
check "undo removes the files it created" '[ ! -e "$HOME/.zprofile" ] && [ ! -e "$HOME/.config/fish/conf.d/veltrano.fish" ]'

# A start file that is a link is named and left; the rest of the connect goes on.
mv "$HOME/.profile" "$work/profile.real"
ln -s "$work/profile.real" "$HOME/.profile"
"$app" connect codex --key-file "$work/key" >"$work/out" 2>&1
check "a linked start file is named, the connect still succeeds (exit $?)" '[ $? -eq 0 ] && grep -q "未改动 bash 的启动文件 $HOME/.profile" "$work/out"'
check "and the file it links to is unchanged" 'cmp -s "$work/profile.real" "$work/profile.before"'

echo "server: $passed passed, $failed failed"
[ "$failed" -eq 0 ]
