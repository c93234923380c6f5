# Sourced by the test command and the benchmarks: a fresh Wine prefix for this run with one
# wineserver kept up for all of it, a virtual display for the window tests, and the stand-in server
# that the Windows tests reach on loopback. stop_wine_tests ends them (the test command also calls
# it from its exit trap).
wine_dir="$PWD/build-win/wine"
rm -rf "$wine_dir"
mkdir -p "$wine_dir"
export VELTRANO_WINEPREFIX="$wine_dir/prefix"
# A 1280 x 680 screen: the start-up placement then has a work area lower than the window.
Xvfb -displayfd 3 -screen 0 1280x680x24 -nolisten tcp -noreset 3>"$wine_dir/display" 2>"$wine_dir/xvfb.log" &
xvfb_pid=$!
for _ in $(seq 100); do
  [ -s "$wine_dir/display" ] && break
  sleep 0.1
done
export DISPLAY=":$(cat "$wine_dir/display")"
# A persistent server: each test's program then joins it instead of starting and stopping its own.
WINEPREFIX="$VELTRANO_WINEPREFIX" wineserver -p
WINEPREFIX="$VELTRANO_WINEPREFIX" WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml=" \
  wineboot -i >"$wine_dir/boot.log" 2>&1
# A crashing program ends at once instead of waiting for Wine's debugger until the test times out.
WINEPREFIX="$VELTRANO_WINEPREFIX" WINEDEBUG=-all wine reg delete \
  'HKLM\Software\Microsoft\Windows NT\CurrentVersion\AeDebug' /v Debugger /f >/dev/null 2>&1 || true
# Wine closes the desktop a second after its last program ends, and the next program waits for a
# new one: under load each start took over a second longer, and more beside other tests. A hidden
# window keeps the desktop in use for the whole run (tests/windows/desktop_holder.cpp).
WINEPREFIX="$VELTRANO_WINEPREFIX" WINEDEBUG=-all wine build-win/tests/desktop_holder.exe \
  >"$wine_dir/holder.log" 2>&1 &
holder_pid=$!
build/veltrano-standin --port 0 >"$wine_dir/standin.log" 2>&1 &
standin_pid=$!
for _ in $(seq 100); do
  grep -q '^listening on ' "$wine_dir/standin.log" && break
  sleep 0.1
done
export VELTRANO_STANDIN
VELTRANO_STANDIN=$(sed -n 's/^listening on //p' "$wine_dir/standin.log")

stop_wine_tests() {
  [ -n "${standin_pid:-}" ] && kill "$standin_pid" 2>/dev/null
  [ -n "${holder_pid:-}" ] && kill "$holder_pid" 2>/dev/null
  [ -n "${xvfb_pid:-}" ] && kill "$xvfb_pid" 2>/dev/null
  [ -n "${VELTRANO_WINEPREFIX:-}" ] && WINEPREFIX="$VELTRANO_WINEPREFIX" wineserver -k 2>/dev/null
  standin_pid="" xvfb_pid="" holder_pid=""
  return 0
}
