#!/usr/bin/env bash
# Runs every benchmark; each prints "ratio … = N.NNx (goal …)".
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh
# The benchmarks are built only here (VELTRANO_BENCH); the test command leaves them out.
cmake --preset plain -DVELTRANO_BENCH=ON >/dev/null
cmake --build --preset plain
bash scripts/build-windows.sh --bench

# The Codex connect of the Windows build under Wine against the same connect of the Linux build,
# both on one stand-in in the same run.
# Sourced as the test command sources it, without errexit: its "wineserver -p" fails on the fresh
# prefix it has just removed, and the tests pass as that leaves them.
set +e
source scripts/wine-tests.sh
set -e
linux=$(build/bench/connect_probe "$VELTRANO_STANDIN" 100)
windows=$(scripts/wine-run.sh build-win/connect_probe.exe "$VELTRANO_STANDIN" 100)

# A Codex connect over a link with a 200 ms round trip (bench/delay_proxy.py in front of the
# stand-in), each connect with an application of its own as each command is: the round trips it
# waits, less the same connect straight to the stand-in.
link=$(mktemp -d)
python3 bench/delay_proxy.py "${VELTRANO_STANDIN##*:}" 200 >"$link/log" 2>&1 &
proxy=$!
for _ in $(seq 50); do grep -q '^listening on ' "$link/log" && break; sleep 0.1; done
direct=$(build/bench/connect_probe "$VELTRANO_STANDIN" 5 --fresh)
far=$(build/bench/connect_probe "$(sed -n 's/^listening on //p' "$link/log")" 5 --fresh)
kill "$proxy"
rm -rf "$link"
awk -v f="$far" -v d="$direct" 'BEGIN { printf "ratio Codex connect over a 200 ms link, round trips = %.2fx (goal <= 3.0x; %.0f ms, %.0f ms of it on this machine)\n", (f - d) / 0.2, f * 1000, d * 1000 }'

# The Windows window's start: no web engine runs under Wine, so the program's smoke run with the
# stand-in runtime registered for the user (as the Windows tests register it) is timed against a
# bare Win32 window, as a guard against regressions.
guard=$(mktemp -d)
version="$guard/runtime/131.0.2903.70"
mkdir -p "$version/EBWebView/x64"
cp build-win/tests/EmbeddedBrowserWebView.dll "$version/EBWebView/x64/EmbeddedBrowserWebView.dll"
WINEPREFIX="$VELTRANO_WINEPREFIX" WINEDEBUG=-all wine reg add \
  'HKCU\SOFTWARE\Microsoft\EdgeUpdate\ClientState\{F3017226-FE2A-4295-8BDF-00C3A9A7E4C5}' \
  /v EBWebView /d "Z:${version//\//\\}" /f /reg:32 >/dev/null 2>&1
printf '#!/usr/bin/env bash\nexec %q %q "$@"\n' "$PWD/scripts/wine-run.sh" "$PWD/$(ls build-win/release/veltrano-quick-connect-*-windows-x64.exe)" >"$guard/assistant"
printf '#!/usr/bin/env bash\nexec %q %q\n' "$PWD/scripts/wine-run.sh" "$PWD/build-win/minimal_window.exe" >"$guard/minimal"
chmod +x "$guard/assistant" "$guard/minimal"
build/bench/window_bench "$guard/assistant" "$guard/minimal" 5 \
  "Windows window under Wine with the stand-in runtime / a bare Win32 window"
rm -rf "$guard"
# The command line's start to exit, the Windows console program under Wine.
bash bench/command_start.sh "Windows console program under Wine" 20 \
  "$PWD/$(ls build-win/release/veltrano-quick-connect-*-windows-x64.com)" scripts/wine-run.sh
# Windows and two WSL distributions against Windows alone.
bash bench/wsl_connect.sh 10
stop_wine_tests
awk -v l="$linux" -v w="$windows" 'BEGIN { printf "ratio Codex connect, Windows build under Wine / Linux build = %.2fx (goal <= 3.0x; %.1f ms vs %.1f ms)\n", w / l, w * 1000, l * 1000 }'

# The shipped Windows program, stripped: without what it carries (the image tool, the Linux program
# for WSL) against 4 MB, and whole against 10 MB.
program=$(ls build-win/release/veltrano-quick-connect-*-windows-x64.exe)
bytes=$(stat -c %s "$program")
image=$(stat -c %s src/packages/image-tool.exe 2>/dev/null || echo 0)
linux=$(stat -c %s build-win/generated/linux/veltrano-quick-connect.gz 2>/dev/null || echo 0)
awk -v b="$bytes" -v i="$((image + linux))" 'BEGIN { printf "ratio Windows program without what it carries / 4 MB = %.2fx (goal <= 1.0x; %.2f MB, %.2f MB with everything)\n", (b - i) / 4e6, (b - i) / 1e6, b / 1e6 }'
awk -v b="$bytes" 'BEGIN { printf "ratio Windows program / 10 MB = %.2fx (goal <= 1.0x; %.2f MB)\n", b / 1e7, b / 1e6 }'

# The model import script under pwsh against pwsh's own start-up.
.deps/pwsh/pwsh -NoProfile -NonInteractive -File bench/models_bench.ps1

bash bench/command_start.sh "Linux program" 20 build/veltrano-quick-connect

for b in build/bench/*_bench; do
  case "$b" in *window_bench) continue ;; esac
  "$b"
done
WEBKIT_DISABLE_DMABUF_RENDERER=1 xvfb-run -a -s "-screen 0 1280x800x24" \
  build/bench/window_bench build/veltrano-quick-connect build/bench/minimal_webkit 5
