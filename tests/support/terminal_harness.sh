# Sourced by the tests that drive the real programs from a terminal with no display: a work folder
# with HOME in it, the processes they start (stopped at exit), `check NAME CONDITION`, and
# `start_standin STANDIN PORT`. The caller prints its count line from $passed and $failed.
work=$(mktemp -d)
pids=()
cleanup() { for p in "${pids[@]}"; do kill "$p" 2>/dev/null; done; wait 2>/dev/null; rm -rf "$work"; }
trap cleanup EXIT
passed=0 failed=0
check() { if eval "$2"; then passed=$((passed + 1)); else failed=$((failed + 1)); echo "FAILED: $1"; fi; }

unset DISPLAY WAYLAND_DISPLAY XDG_STATE_HOME CODEX_HOME CLAUDE_CONFIG_DIR
export HOME="$work/home"
mkdir -p "$HOME"

start_standin() {  # STANDIN PORT: serves until the test ends, once it listens
  "$1" --port "$2" >"$work/standin.log" &
  pids+=($!)
  for _ in $(seq 50); do grep -q listening "$work/standin.log" && break; sleep 0.1; done
}
