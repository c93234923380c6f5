#!/usr/bin/env bash
# The README's Ansible playbook, run as a fleet runs it (ansible-core, connection local) with the
# server program: the first run connects Codex and reports one change, the second reports none, and
# a refused key fails the play with the command's sentence and changes nothing.
# Prints "ansible: N passed, N failed".
# Usage: ansible_test.sh SERVER STANDIN PORT PLAYBOOK   (the program is built for 127.0.0.1:PORT)
set -uo pipefail
app=$1 standin=$2 port=$3 playbook=$4
source "$(dirname "$0")/../support/terminal_harness.sh"
export ANSIBLE_NOCOLOR=1 ANSIBLE_RETRY_FILES_ENABLED=0 ANSIBLE_LOCALHOST_WARNING=0 \
  ANSIBLE_PYTHON_INTERPRETER=/usr/bin/python3
start_standin "$standin" "$port"

play() {  # KEYFILE OUTPUT
  ansible-playbook -i localhost, -c local "$playbook" \
    -e "veltrano_program=$app" -e "veltrano_key_file=$1" >"$2" 2>&1
}
recap() { grep -oE "$1=[0-9]+" "$2" | head -1 | cut -d= -f2; }

printf 'sk-veltrano-gpt-demo\n' >"$HOME/.veltrano-key"
chmod 600 "$HOME/.veltrano-key"
play "~/.veltrano-key" "$work/first"
check "the first play succeeds (exit $?)" '[ $? -eq 0 ] || { cat "$work/first"; false; }'
check "and reports one change" '[ "$(recap changed "$work/first")" = 1 ]'
check "Codex points at the gateway" 'grep -q "127.0.0.1:$port/v1" "$HOME/.codex/config.toml"'
play "~/.veltrano-key" "$work/second"
check "the second play succeeds (exit $?)" '[ $? -eq 0 ] || false'
check "and reports no change" '[ "$(recap changed "$work/second")" = 0 ]'
check "no play output holds the key" '! grep -q sk-veltrano "$work/first" "$work/second"'

before=$(find "$HOME" -type f ! -path "*/.ansible/*" -exec sha256sum {} + | sort | sha256sum)
printf 'sk-veltrano-disabled-demo\n' >"$work/bad-key"
play "$work/bad-key" "$work/bad"
check "a refused key fails the play (exit $?)" '[ $? -ne 0 ] || false'
check "with the command's sentence" 'grep -q "exit status 3" "$work/bad" && grep -q "这个 Veltrano 密钥当前不可用" "$work/bad"'
after=$(find "$HOME" -type f ! -path "*/.ansible/*" -exec sha256sum {} + | sort | sha256sum)
check "and nothing changed" '[ "$before" = "$after" ]'

echo "ansible: $passed passed, $failed failed"
[ "$failed" -eq 0 ]
