#!/usr/bin/env bash
# The Windows command line connecting WSL distributions under Wine: WSL's registry record in the
# prefix, a stand-in wsl.exe whose relay runs the real Linux program in a folder per distribution
# (as an unprivileged user when run as root), and the real Linux Codex CLI and Claude Code reading
# what it wrote there. Bad distributions each get a sentence and nothing written in them, without
# keeping Windows or the others from their connect; undo puts every file back byte for byte, and
# WSLENV as it was. Prints "wsl: N passed, N failed".
# Usage: wsl_test.sh DRIVER WSL_STANDIN LINUX_PROGRAM STANDIN CLIENTS_BIN
set -uo pipefail
driver=$1 wsl_exe=$2 linux=$3 standin=$4 clients=$5
here=$(cd "$(dirname "$0")" && pwd)
source "$here/../support/terminal_harness.sh"
chmod 755 "$work"
prefix=${VELTRANO_WINEPREFIX:?}
wine_reg() { WINEPREFIX="$prefix" WINEDEBUG=-all wine reg "$@" >/dev/null 2>&1; }
win() { echo "Z:${1//\//\\}"; }
lxss='HKCU\Software\Microsoft\Windows\CurrentVersion\Lxss'
user=nobody
[ "$(id -u)" = 0 ] || user=$(id -un)

start_standin "$standin" 18417
"$standin" --port 18419 --calls "$work/calls" >"$work/clients-standin.log" &
pids+=($!)

# The distributions: name|registry version|default uid|what the relay does.
distros=(
  'Ubuntu|2|1000|running'
  '我的 Debian|2|1000|stopped'
  'A&B %PATH% "q"|2|1000|running'
  'docker-desktop|2|0|running'
  'Legacy|1|1000|running'
  'RootOnly|2|0|running'
  'RootInside|2|1000|root'
  'Arm64|2|1000|arm64'
  'NoShell|2|1000|noshell'
  'ReadOnlyHome|2|1000|readonly'
  'Hangs|2|1000|hangs'
  'BadCopy|2|1000|badcopy'
)
mkdir -p "$work/d" "$work/bin-arm64" "$work/bin-badcopy"
printf '#!/bin/sh\necho aarch64\n' >"$work/bin-arm64/uname"
printf '#!/bin/sh\ncat >/dev/null; echo not the program\n' >"$work/bin-badcopy/gzip"
chmod -R 755 "$work/d" "$work/bin-arm64" "$work/bin-badcopy"
python3 - "$work" "$user" "${distros[@]}" <<'PY'
import json, os, pwd, sys
work, user, rows = sys.argv[1], sys.argv[2], sys.argv[3:]
found, reg = {}, ["Windows Registry Editor Version 5.00", "",
                  r"[HKEY_CURRENT_USER\Software\Microsoft\Windows\CurrentVersion\Lxss]",
                  '"DefaultDistribution"="{00000000-0000-4000-8000-000000000001}"', ""]
for i, row in enumerate(rows, 1):
    name, version, uid, mode = row.split("|")
    home = os.path.join(work, "d", str(i))
    os.makedirs(home)
    u = pwd.getpwnam("root" if mode == "root" else user)
    if mode == "readonly":
        os.chmod(home, 0o555)
    else:
        os.chown(home, u.pw_uid, u.pw_gid)
    found[name] = {"home": home, "running": mode != "stopped", "user": u.pw_name,
                   "bin": os.path.join(work, "bin-" + mode) if mode in ("arm64", "badcopy") else None,
                   "shell": mode != "noshell", "hangs": mode == "hangs"}
    quoted = name.replace("\\", "\\\\").replace('"', '\\"')
    reg += [r"[HKEY_CURRENT_USER\Software\Microsoft\Windows\CurrentVersion\Lxss\{00000000-0000-4000-8000-%012d}]" % i,
            '"DistributionName"="%s"' % quoted, '"Version"=dword:%08x' % int(version),
            '"State"=dword:00000001', '"DefaultUid"=dword:%08x' % int(uid), ""]
json.dump(found, open(os.path.join(work, "map.json"), "w"), ensure_ascii=False)
open(os.path.join(work, "lxss.reg"), "wb").write(("\r\n".join(reg) + "\r\n").encode("utf-16"))
for i, row in enumerate(rows, 1):
    print(os.path.join(work, "d", str(i)), file=open(os.path.join(work, "home-of-%d" % i), "w"))
PY
home() { cat "$work/home-of-$1"; }  # by the row's number
wine_reg delete "$lxss" /f
WINEPREFIX="$prefix" WINEDEBUG=-all wine regedit /S "$(win "$work/lxss.reg")" >/dev/null 2>&1
# What the user had before: Codex settings of their own in Ubuntu, nothing in the others.
mkdir -p "$(home 1)/.codex"
printf '# mine\nmodel = "o4-mini"\n' >"$(home 1)/.codex/config.toml"
chown -R "$user" "$(home 1)/.codex"
snapshot() { (cd "$1" && find . -path ./.local/share/veltrano-quick-connect -prune -o \
  -path ./.local/state/veltrano-quick-connect -prune -o -type f -print0 | sort -z |
  xargs -0r sha256sum); }
for i in $(seq ${#distros[@]}); do snapshot "$(home "$i")" >"$work/before-$i"; done
same() { snapshot "$(home "$1")" >"$work/now-$1"; diff "$work/before-$1" "$work/now-$1" >&2; }

python3 "$here/wsl_relay.py" "$work/map.json" "$work/relay.port" &
pids+=($!)
for _ in $(seq 50); do [ -s "$work/relay.port" ] && break; sleep 0.1; done
gzip -9 -n -c "$linux" >"$work/linux.gz"
mkdir -p "$work/win/AppData/Local" "$work/win/AppData/Roaming"
export VELTRANO_WSL_RELAY VELTRANO_TEST_GATEWAY=http://127.0.0.1:18417 VELTRANO_TEST_WSL_LIMIT=30
VELTRANO_WSL_RELAY=$(cat "$work/relay.port")
export VELTRANO_TEST_WSL VELTRANO_TEST_LINUX VELTRANO_TEST_LINUX_DIGEST VELTRANO_TEST_PROFILE
VELTRANO_TEST_WSL=$(win "$wsl_exe") VELTRANO_TEST_LINUX=$(win "$work/linux.gz")
VELTRANO_TEST_LINUX_DIGEST=$(sha256sum <"$linux" | cut -c1-64) VELTRANO_TEST_PROFILE=$(win "$work/win")
printf 'sk-veltrano-gpt-demo\n' >"$work/gpt.key"
printf 'sk-veltrano-claude-demo\n' >"$work/claude.key"
wine_reg delete 'HKCU\Environment' /v VELTRANO_CODEX_KEY /f
wine_reg add 'HKCU\Environment' /v WSLENV /t REG_SZ /d 'USERPROFILE/p' /f
restore() { wine_reg delete "$lxss" /f; wine_reg delete 'HKCU\Environment' /v WSLENV /f; wine_reg delete 'HKCU\Environment' /v VELTRANO_CODEX_KEY /f; cleanup; }
trap restore EXIT
run() { "$here/../../scripts/wine-run.sh" "$driver" "$@" --json </dev/null >"$work/out.json" 2>"$work/err"; echo $? >"$work/status"; }
q() { python3 -c 'import json,sys; d=json.load(open(sys.argv[1])); print(eval(sys.argv[2]))' "$work/out.json" "$1" 2>/dev/null; }
place() { q "next(p for p in d['places'] if p['place']==$(python3 -c 'import json,sys; print(json.dumps(sys.argv[1]))' "$1"))$2"; }
wslenv() { WINEPREFIX="$prefix" WINEDEBUG=-all wine reg query 'HKCU\Environment' /v WSLENV 2>/dev/null | tr -d '\r' | sed -n 's/.*REG_SZ *//p'; }

# Status: each distribution with its state; a stopped one is not started by it.
run status
check "status lists every distribution" '[ "$(q "len(d[\"data\"][\"wsl\"])")" = ${#distros[@]} ]'
state() { q "next(x for x in d['data']['wsl'] if x['name']==\"$1\")['state']"; }
check "Ubuntu is running, not connected" '[ "$(state Ubuntu)" = running ] && [ "$(q "d[\"data\"][\"wsl\"][0][\"clients\"][\"codex\"][\"connected\"]")" = False ]'
check "the stopped one stays stopped" '[ "$(state "我的 Debian")" = stopped ] && grep -q "\"running\": false" "$work/map.json"'
check "Docker Desktop's, WSL 1 and root are not usable, and why" '[ "$(state docker-desktop)$(state Legacy)$(state RootOnly)" = unusableunusableunusable ] && grep -q "Docker Desktop" "$work/out.json" && grep -q "WSL 1" "$work/out.json" && grep -q "root" "$work/out.json"'

# A rehearsal goes through to the Linux program's own plan and writes nothing.
run connect codex --key-file "$(win "$work/gpt.key")" --dry-run --wsl Ubuntu
check "a dry run reaches the distribution's plan (exit $(cat "$work/status"))" '[ "$(cat "$work/status")" = 0 ] && [ "$(place Ubuntu "[\"dryRun\"]")" = True ] && grep -q config.toml "$work/out.json"'
check "the dry run wrote nothing" 'same 1'

# One connect for Windows and every usable distribution.
run connect codex --key-file "$(win "$work/gpt.key")" --wsl all
check "the worst place decides the exit status ($(cat "$work/status"))" '[ "$(cat "$work/status")" = 1 ]'
check "Windows is connected" '[ "$(place Windows "[\"ok\"]")" = True ]'
for n in Ubuntu '我的 Debian' 'A&B %PATH% "q"'; do
  check "$n is connected" '[ "$(place "$n" "[\"ok\"]")" = True ]'
done
check "the unusable ones are not among the places" '! grep -q "\"place\": \"docker-desktop\"" "$work/out.json"'
expect=(
  'RootInside|7|默认用户是 root'
  'Arm64|8|aarch64'
  'NoShell|9|没有 /bin/sh'
  'ReadOnlyHome|10|不可写'
  'Hangs|11|秒内没有响应'
  'BadCopy|12|SHA-256 不符'
)
for row in "${expect[@]}"; do
  IFS='|' read -r n i text <<<"$row"
  check "$n: a sentence naming it ($text), nothing written" '[ "$(place "$n" "[\"ok\"]")" = False ] && place "$n" "[\"message\"]" | grep -q "“$n”" && place "$n" "[\"message\"]" | grep -q "$text" && same "$i"'
done
check "WSLENV names the key once, after what was there" '[ "$(wslenv)" = "USERPROFILE/p:VELTRANO_CODEX_KEY/u" ]'
check "the program copied is the one carried" 'cmp -s "$linux" "$(home 1)/.local/share/veltrano-quick-connect/veltrano-quick-connect"'

run connect claude-code --key-file "$(win "$work/claude.key")" --wsl Ubuntu
check "Claude Code connects in Ubuntu" '[ "$(cat "$work/status")" = 0 ] && [ "$(place Ubuntu "[\"ok\"]")" = True ]'
run connect codex --wsl '我的 Debian'
check "a connect without a key sends Codex's saved one, WSLENV unchanged" '[ "$(cat "$work/status")" = 0 ] && [ "$(wslenv)" = "USERPROFILE/p:VELTRANO_CODEX_KEY/u" ]'
run status
check "status reads both clients connected in Ubuntu, Codex in the other" '[ "$(q "d[\"data\"][\"wsl\"][0][\"clients\"][\"claude-code\"][\"connected\"]")" = True ] && [ "$(q "d[\"data\"][\"wsl\"][1][\"clients\"][\"codex\"][\"connected\"]")" = True ] && [ "$(state "我的 Debian")" = running ]'
run checkup codex --wsl Ubuntu
check "the check-up covers the distribution" '[ "$(place Ubuntu "[\"ok\"]")" = True ] && [ "$(place Ubuntu "[\"findings\"]" | grep -c "key-variable")" -ge 1 ]'
wine_reg add 'HKCU\Environment' /v WSLENV /t REG_SZ /d 'USERPROFILE/p' /f
run checkup codex
check "the check-up names a WSLENV that lost the key" 'grep -q "\"wslenv\"" "$work/out.json"'
wine_reg add 'HKCU\Environment' /v WSLENV /t REG_SZ /d 'USERPROFILE/p:VELTRANO_CODEX_KEY/u' /f

# The real clients, started from a login shell in a copy of each home, reach the gateway with the
# key. The copy keeps the clients' own files out of what undo compares.
as_user() { if [ "$user" = "$(id -un)" ]; then "$@"; else setpriv --reuid="$user" --regid=nogroup --clear-groups "$@"; fi; }
# The clients are pointed at the stand-in that notes each call (the same answers, another port),
# which writes what it saw a little after it answered.
seen() { for _ in $(seq 30); do grep -q "^$1" "$work/calls" && return 0; sleep 0.1; done; false; }
sed_port() { sed -i 's#127.0.0.1:18417#127.0.0.1:18419#g' "$@"; }
# reach ROW FILE CALL COMMAND: the client started in a copy of the row's home, pointed there by
# FILE, makes CALL ("path authorization").
reach() {
  local row=$1 copy="$work/client-$1" file=$2 call=$3
  shift 3
  rm -rf "$copy" && cp -a "$(home "$row")" "$copy" && chown -R "$user" "$copy"
  sed_port "$copy/$file"
  : >"$work/calls"
  as_user env -i HOME="$copy" CLIENTS="$clients" timeout 90 bash -lc 'cd "$HOME" && "$CLIENTS"/"$@"' sh "$@" </dev/null >"$work/client.out" 2>&1
  seen "$call" || { tail -5 "$work/client.out"; false; }
}
reach_codex() { reach "$1" .codex/config.toml "/v1/responses Bearer sk-veltrano-gpt-demo" codex exec --skip-git-repo-check hi; }
reach_claude() { reach "$1" .claude/settings.json "/v1/messages Bearer sk-veltrano-claude-demo" claude -p hi; }
check "Codex CLI in Ubuntu reaches the gateway with the key" 'reach_codex 1'
check "Codex CLI in the distribution named in Chinese reaches it too" 'reach_codex 2'
check "Claude Code in Ubuntu reaches the gateway with the key" 'reach_claude 1'

# Undo in every place: the files byte for byte, WSLENV and the key as they were.
run undo claude-code --wsl Ubuntu
check "Claude Code's undo in Ubuntu (exit $(cat "$work/status"))" '[ "$(place Ubuntu "[\"ok\"]")" = True ]'
run undo codex --wsl all
check "Codex's undo in Windows and every distribution" '[ "$(place Windows "[\"ok\"]")" = True ] && [ "$(place Ubuntu "[\"ok\"]")" = True ] && [ "$(place "我的 Debian" "[\"ok\"]")" = True ] && [ "$(place "A&B %PATH% \"q\"" "[\"ok\"]")" = True ]'
# Beside the files as they were, only the guarded writer's backups and our own, now empty, store of
# the key variable remain.
restored() {
  snapshot "$(home "$1")" | grep -v -e '\.veltrano-[0-9]*\.bak$' \
    -e '^e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855  ./.config/environment.d/veltrano.conf$' >"$work/now-$1"
  diff "$work/before-$1" "$work/now-$1" >&2
}
for i in 1 2 3; do check "distribution $i is byte for byte as before" "restored $i"; done
check "WSLENV is back as it was" '[ "$(wslenv)" = "USERPROFILE/p" ]'
check "the key variable is gone again" '! WINEPREFIX="$prefix" WINEDEBUG=-all wine reg query "HKCU\\Environment" /v VELTRANO_CODEX_KEY >/dev/null 2>&1'

echo "wsl: $passed passed, $failed failed"
[ "$failed" -eq 0 ]
