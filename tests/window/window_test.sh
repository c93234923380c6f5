#!/usr/bin/env bash
# The real assistant under a virtual X display: smoke mode, the command-line rule, start-up
# placement, one connection driven from outside against the stand-in gateway, and a page call that
# answers after its window has closed.
# Usage: window_test.sh ASSISTANT STANDIN PORT PROBE   (the assistant is built for 127.0.0.1:PORT)
set -uo pipefail
app=$1 standin=$2 port=$3 probe=$4
work=$(mktemp -d)
export WEBKIT_DISABLE_DMABUF_RENDERER=1 NO_AT_BRIDGE=1
pids=()
cleanup() { for p in "${pids[@]}"; do kill "$p" 2>/dev/null; done; wait 2>/dev/null; rm -rf "$work"; }
trap cleanup EXIT
passed=0 failed=0
check() { if eval "$2"; then passed=$((passed + 1)); else failed=$((failed + 1)); echo "FAILED: $1"; fi; }

# A virtual screen of 1280 x 680 on a free display number. -noreset: by default the server resets
# when its last client goes, and a program that connects meanwhile finds no display.
Xvfb -displayfd 3 -screen 0 1280x680x24 -nolisten tcp -noreset 3>"$work/display" 2>/dev/null &
pids+=($!)
for _ in $(seq 100); do [ -s "$work/display" ] && break; sleep 0.1; done
export DISPLAY=":$(cat "$work/display")"

export HOME="$work/home" CODEX_HOME="$work/home/.codex" CLAUDE_CONFIG_DIR=""
mkdir -p "$HOME"

timeout 60 "$app" --smoke-ui
check "--smoke-ui ends with 0" '[ $? -eq 0 ]'

# The window closes while a page call runs; the call then answers, quits and asks for the
# clipboard. Each late step is dropped, and nothing touches the window once it has gone.
timeout 60 "$probe"
check "a page call that ends after its window is harmless" '[ $? -eq 0 ]'

window_of() {  # the visible assistant window of process $1, within half a minute
  for _ in $(seq 300); do
    for w in $(xdotool search --onlyvisible --class VeltranoQuickConnectWindow 2>/dev/null); do
      [ "$(xdotool getwindowpid "$w" 2>/dev/null)" = "$1" ] && { echo "$w"; return 0; }
    done
    sleep 0.1
  done
  return 1
}

for args in "--smoke-ui x" "--SMOKE-UI"; do
  # shellcheck disable=SC2086
  "$app" $args &
  pid=$!
  pids+=($pid)
  w=$(window_of $pid)
  check "$args shows the window" '[ -n "$w" ]'
  sleep 2
  check "$args keeps running until closed" 'kill -0 $pid 2>/dev/null'
  geometry=$(xwininfo -id "$w" 2>/dev/null | awk '/Absolute upper-left X/{x=$NF} /Absolute upper-left Y/{y=$NF} /Width/{wd=$NF} /Height/{h=$NF} END{print x, y, wd, h}')
  read -r x y width height <<<"$geometry"
  check "$args is centred on the 1280 x 680 work area ($geometry)" '[ "$x" = 280 ] && [ "$y" = 0 ] && [ "$width" = 720 ] && [ "$height" -le 680 ]'
  kill $pid; wait $pid 2>/dev/null
done

# Connect Codex from the window: type a demo key into the key field and press Enter.
"$standin" --port "$port" >"$work/standin.log" &
pids+=($!)
for _ in $(seq 50); do grep -q listening "$work/standin.log" && break; sleep 0.1; done
"$app" &
pid=$!
pids+=($pid)
w=$(window_of $pid)
# The page has started once it has fitted the window to its height (start-up leaves it 680 high).
for _ in $(seq 300); do
  [ "$(xwininfo -id "$w" 2>/dev/null | awk '/Height/{print $NF}')" != 680 ] && break
  sleep 0.1
done
# The page is painted: a blank or unpainted window has a handful of colours, the page thousands.
for _ in $(seq 30); do
  colours=$(import -window "$w" png:- 2>/dev/null | identify -format %k - 2>/dev/null)
  [ "${colours:-0}" -gt 500 ] && break
  sleep 0.1
done
check "the page is painted in the window ($colours colours)" '[ "${colours:-0}" -gt 500 ]'
xdotool mousemove --window "$w" 300 300 click 1
xdotool type --delay 20 "sk-veltrano-gpt-demo"
xdotool key Return
for _ in $(seq 150); do grep -q "127.0.0.1:$port/v1" "$CODEX_HOME/config.toml" 2>/dev/null && break; sleep 0.1; done
check "the Codex files appear" 'grep -q "127.0.0.1:$port/v1" "$CODEX_HOME/config.toml" && [ -f "$CODEX_HOME/veltrano-gpt-6.2-models.json" ]'
check "the key is saved for the user" 'grep -qx "VELTRANO_CODEX_KEY=sk-veltrano-gpt-demo" "$HOME/.config/environment.d/veltrano.conf"'
sleep 1
import -window root "${SCREENSHOT:-$work/connected.png}" 2>/dev/null

echo "$passed passed, $failed failed"
[ "$failed" -eq 0 ]
