#!/usr/bin/env bash
# A Codex connect of Windows and two WSL distributions against one of Windows alone, both through
# the Windows command line under Wine (tests/windows/wsl_driver.cpp) on a stand-in at the port the
# plain tree's Linux program is built for, with the relay the WSL test uses; median of N each.
# Prints a "ratio …" line. Usage: wsl_connect.sh N   (after sourcing scripts/wine-tests.sh)
set -euo pipefail
runs=${1:-10}
work=$(mktemp -d)
chmod 755 "$work"
trap 'kill $(jobs -p) 2>/dev/null; WINEPREFIX="$VELTRANO_WINEPREFIX" WINEDEBUG=-all wine reg delete "HKCU\\Software\\Microsoft\\Windows\\CurrentVersion\\Lxss" /f >/dev/null 2>&1; rm -rf "$work"' EXIT
win() { echo "Z:${1//\//\\}"; }
user=nobody
[ "$(id -u)" = 0 ] || user=$(id -un)
build/veltrano-standin --port 18417 >"$work/standin.log" &
for _ in $(seq 50); do grep -q listening "$work/standin.log" && break; sleep 0.1; done
mkdir -p "$work/a" "$work/b" "$work/win"
chown "$user" "$work/a" "$work/b"
printf '{"Ubuntu": {"home": "%s", "running": true, "user": "%s"}, "Debian": {"home": "%s", "running": true, "user": "%s"}}\n' \
  "$work/a" "$user" "$work/b" "$user" >"$work/map.json"
python3 - "$work/lxss.reg" <<'PY'
import sys
rows = ["Windows Registry Editor Version 5.00", ""]
for i, name in enumerate(["Ubuntu", "Debian"], 1):
    rows += [r"[HKEY_CURRENT_USER\Software\Microsoft\Windows\CurrentVersion\Lxss\{00000000-0000-4000-8000-%012d}]" % i,
             '"DistributionName"="%s"' % name, '"Version"=dword:00000002', '"State"=dword:00000001',
             '"DefaultUid"=dword:000003e8', ""]
open(sys.argv[1], "wb").write(("\r\n".join(rows) + "\r\n").encode("utf-16"))
PY
WINEPREFIX="$VELTRANO_WINEPREFIX" WINEDEBUG=-all wine regedit /S "$(win "$work/lxss.reg")" >/dev/null 2>&1
python3 tests/windows/wsl_relay.py "$work/map.json" "$work/relay.port" &
for _ in $(seq 50); do [ -s "$work/relay.port" ] && break; sleep 0.1; done
gzip -9 -n -c build/veltrano-quick-connect-server >"$work/linux.gz"
export VELTRANO_WSL_RELAY VELTRANO_TEST_GATEWAY=http://127.0.0.1:18417 VELTRANO_TEST_WSL VELTRANO_TEST_LINUX \
  VELTRANO_TEST_LINUX_DIGEST VELTRANO_TEST_PROFILE
VELTRANO_WSL_RELAY=$(cat "$work/relay.port") VELTRANO_TEST_WSL=$(win "$PWD/build-win/tests/wsl.exe")
VELTRANO_TEST_LINUX=$(win "$work/linux.gz") VELTRANO_TEST_PROFILE=$(win "$work/win")
VELTRANO_TEST_LINUX_DIGEST=$(sha256sum <build/veltrano-quick-connect-server | cut -c1-64)
printf 'sk-veltrano-gpt-demo\n' >"$work/key"
connect() { scripts/wine-run.sh build-win/tests/wsl_driver.exe connect codex --key-file "$(win "$work/key")" "$@" </dev/null >/dev/null 2>&1; }
connect --wsl all  # the first copies the Linux program in; the timed ones find it in place
median() {
  local times=() start
  for _ in $(seq "$runs"); do
    start=$(date +%s%N)
    connect "$@" || { echo "wsl_connect: a connect failed" >&2; exit 1; }
    times+=("$((($(date +%s%N) - start) / 1000000))")
  done
  printf '%s\n' "${times[@]}" | sort -n | awk '{ a[NR] = $1 / 1000 } END { print (NR % 2) ? a[(NR + 1) / 2] : (a[NR / 2] + a[NR / 2 + 1]) / 2 }'
}
alone=$(median)
three=$(median --wsl all)
awk -v t="$three" -v a="$alone" 'BEGIN { printf "ratio Codex connect, Windows and two WSL distributions / Windows alone, under Wine = %.2fx (goal <= 4.0x: a wsl.exe call a distribution, each about a Windows connect; %.0f ms vs %.0f ms, median)\n", t / a, t * 1000, a * 1000 }'
