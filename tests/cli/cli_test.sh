#!/usr/bin/env bash
# The real program from a terminal with no display: commands need no window, two runs never write
# at once (the second waits, then gives up with a sentence), and Ctrl-C in the middle of a connect
# leaves nothing half-written. Prints "cli: N passed, N failed".
# Usage: cli_test.sh ASSISTANT STANDIN PORT   (the assistant is built for 127.0.0.1:PORT)
set -uo pipefail
app=$1 standin=$2 port=$3
source "$(dirname "$0")/../support/terminal_harness.sh"
start_standin "$standin" "$port"

"$app" status >"$work/out" 2>"$work/err"
check "status runs without a display (exit $?)" '[ $? -eq 0 ] || grep -q 尚未配置 "$work/out"'
check "status answers with the window's sentence" 'grep -q "Codex：尚未配置 Veltrano" "$work/out" && [ ! -s "$work/err" ]'

# The slow key's model list takes 6 s, and the first connect holds the lock that long: the second
# waits for it, then runs, so the key saved last is the second's.
printf 'sk-veltrano-slow-demo\n' >"$work/slow"
printf 'sk-veltrano-gpt-demo\n' >"$work/gpt"
"$app" connect codex --key-file "$work/slow" >"$work/a.out" 2>"$work/a.err" &
first=$!
pids+=($first)
sleep 1
started=$SECONDS
"$app" connect codex --key-file "$work/gpt" --json >"$work/b.out" 2>"$work/b.err"
second=$? waited=$((SECONDS - started))
wait $first
check "the first run completes (exit $?)" '[ $? -eq 0 ] || false'
check "the second waits for it, then completes (exit $second after ${waited}s)" '[ $second -eq 0 ] && [ $waited -ge 4 ]'
check "the key saved last is the second run's" 'grep -q sk-veltrano-gpt-demo "$HOME/.config/environment.d/veltrano.conf"'
"$app" undo codex >/dev/null 2>&1
rm -rf "$HOME/.codex" "$HOME/.config/environment.d"

# Another run that holds the lock longer than 10 s: the command gives up with a sentence.
lock="$HOME/.local/state/veltrano-quick-connect/run.lock"
flock "$lock" sleep 13 &
pids+=($!)
sleep 0.5
started=$SECONDS
"$app" connect codex --key-file "$work/gpt" --json >"$work/d.out" 2>"$work/d.err"
status=$? waited=$((SECONDS - started))
check "a run gives up after waiting 10 s (exit $status after ${waited}s)" '[ $status -eq 1 ] && [ $waited -ge 9 ] && [ $waited -le 12 ]'
check "it says another run holds the lock, in its JSON" 'grep -q "另一个接入助手" "$work/d.out" && grep -q "\"ok\": false" "$work/d.out"'
check "and wrote nothing" '[ ! -e "$HOME/.codex/config.toml" ]'

# Ctrl-C (and the system's request to end) while the connect waits for the gateway: cancelled at
# once, nothing written. A job started with & ignores SIGINT unless told otherwise.
for signal in INT TERM; do
  env --default-signal=INT "$app" connect codex --key-file "$work/slow" >"$work/c.out" 2>"$work/c.err" &
  run=$!
  pids+=($run)
  sleep 1
  kill -$signal $run
  started=$SECONDS
  wait $run
  status=$? took=$((SECONDS - started))
  check "SIG$signal ends the connect at once (exit $status after ${took}s)" '[ $status -eq 1 ] && [ $took -le 3 ]'
  check "SIG$signal: it says it was interrupted" 'grep -q "已中断" "$work/c.err"'
  check "SIG$signal: nothing was written" '[ ! -e "$HOME/.codex/config.toml" ] && ! grep -qs sk-veltrano "$HOME/.config/environment.d/veltrano.conf"'
done

check "no key in anything printed" '! cat "$work"/*.out "$work"/*.err | grep -q "sk-veltrano-[a-z]*-demo"'
echo "cli: $passed passed, $failed failed"
[ "$failed" -eq 0 ]
