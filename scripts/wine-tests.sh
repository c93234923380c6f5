# Sourced by the test command: a fresh Wine prefix for this run and the stand-in server that the
# Windows tests reach on loopback. stop_wine_tests ends both.
wine_dir="$PWD/build-win/wine"
rm -rf "$wine_dir"
mkdir -p "$wine_dir"
export VELTRANO_WINEPREFIX="$wine_dir/prefix"
WINEPREFIX="$VELTRANO_WINEPREFIX" WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml=" \
  wineboot -i >"$wine_dir/boot.log" 2>&1
build/veltrano-standin --port 0 >"$wine_dir/standin.log" 2>&1 &
standin_pid=$!
for _ in $(seq 100); do
  grep -q '^listening on ' "$wine_dir/standin.log" && break
  sleep 0.1
done
export VELTRANO_STANDIN
VELTRANO_STANDIN=$(sed -n 's/^listening on //p' "$wine_dir/standin.log")

stop_wine_tests() {
  kill "$standin_pid" 2>/dev/null || true
  WINEPREFIX="$VELTRANO_WINEPREFIX" wineserver -k 2>/dev/null || true
}
