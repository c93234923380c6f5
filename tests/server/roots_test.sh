#!/usr/bin/env bash
# The server program where users run it: stock Debian 11 and 12 roots (debootstrap --variant=minbase,
# nothing added: no curl, no CA certificates, Debian 11's glibc 2.31 and OpenSSL 1.1). In each, the
# test tree's twin (built for the stand-in on 127.0.0.1:PORT) answers every command, connects Codex
# and Claude Code, runs the check-up and undoes it; the released program reaches a TLS stand-in
# for api.veltrano.com whose CA is made for this run, trusted once through SSL_CERT_FILE and once
# at the distribution's own path, and says where it looked when it finds no CA at all.
# Each root is an overlay of the cached one, so nothing of a run stays in it. Needs root.
# Prints "roots: N passed, N failed".
# Usage: roots_test.sh RELEASED TWIN STANDIN PORT ROOTS   (ROOTS: the folder of the stock roots)
set -uo pipefail
released=$1 twin=$2 standin=$3 port=$4 roots=$5
[ -x "$released" ] || { echo "roots: no released program at $released (scripts/build-server.sh)"; exit 77; }
source "$(dirname "$0")/../support/terminal_harness.sh"

# The file itself: nothing but libc (or nothing at all), and no symbol newer than glibc 2.28.
for program in "$released" "$twin"; do
  name=$(basename "$program")
  check "$name needs no shared library but libc" \
    '! readelf -d "$program" | grep NEEDED | grep -vqE "\[(libc|libm|libdl|libpthread|librt)\.so"'
  newest=$(objdump -T "$program" 2>/dev/null | grep -oE 'GLIBC_[0-9.]+' | sort -Vu | tail -n 1)
  check "$name asks for no glibc newer than 2.28 (${newest:-none})" \
    '[ -z "$newest" ] || [ "$(printf "%s\n" "$newest" GLIBC_2.28 | sort -V | tail -n 1)" = GLIBC_2.28 ]'
done

# A CA and a certificate for the real gateway's name, made for this run.
tls="$work/tls"
mkdir -p "$tls"
openssl req -x509 -newkey rsa:2048 -nodes -days 2 -subj "/CN=Veltrano test CA" \
  -keyout "$tls/ca.key" -out "$tls/ca.pem" 2>/dev/null
openssl req -x509 -newkey rsa:2048 -nodes -days 2 -subj "/CN=Another CA" \
  -keyout "$tls/other.key" -out "$tls/other.pem" 2>/dev/null
openssl req -newkey rsa:2048 -nodes -subj "/CN=api.veltrano.com" -keyout "$tls/server.key" \
  -out "$tls/server.csr" 2>/dev/null
printf 'subjectAltName=DNS:api.veltrano.com\n' >"$tls/san"
openssl x509 -req -in "$tls/server.csr" -CA "$tls/ca.pem" -CAkey "$tls/ca.key" -CAcreateserial \
  -days 2 -extfile "$tls/san" -out "$tls/server.pem" 2>/dev/null
"$standin" --port 443 --tls-cert "$tls/server.pem" --tls-key "$tls/server.key" >"$work/tls.log" &
pids+=($!)
start_standin "$standin" "$port"
for _ in $(seq 50); do grep -q listening "$work/tls.log" && break; sleep 0.1; done
check "the TLS stand-in listens on 443" 'grep -q "listening on https" "$work/tls.log"'

mounted=()
unmount_all() {
  local m
  for ((i = ${#mounted[@]} - 1; i >= 0; i--)); do umount -l "${mounted[$i]}" 2>/dev/null; done
  cleanup
}
trap unmount_all EXIT

# A fresh overlay of the stock root SUITE at $root, with /proc, the two programs in /opt and a user's
# home; the real gateway's name points at this machine.
enter_root() {
  local suite=$1
  root="$work/$suite/root"
  mkdir -p "$work/$suite/upper" "$work/$suite/scratch" "$root"
  mount -t overlay overlay -o "lowerdir=$roots/$suite,upperdir=$work/$suite/upper,workdir=$work/$suite/scratch" "$root" &&
    mounted+=("$root") && mount -t proc proc "$root/proc" && mounted+=("$root/proc")
  mkdir -p "$root/opt" "$root/home/ops"
  cp "$released" "$root/opt/released" && cp "$twin" "$root/opt/twin"
  printf '127.0.0.1 localhost api.veltrano.com docs.veltrano.com\n' >"$root/etc/hosts"
  printf 'sk-veltrano-gpt-demo\n' >"$root/home/ops/gpt.key"
  printf 'sk-veltrano-claude-demo\n' >"$root/home/ops/claude.key"
}
# Runs a command in the root as a login over SSH would: only HOME and PATH, and EXTRA variables.
in_root() {  # HOME COMMAND... (output in $work/out, status in $status)
  local home=$1
  shift
  chroot "$root" env -i HOME="$home" PATH=/usr/bin:/bin "${extra[@]}" "$@" >"$work/out" 2>&1
  status=$?
}
extra=()
valid_json() { python3 -c 'import json,sys; json.load(open(sys.argv[1]))' "$1" 2>/dev/null; }
# Every file under the root's home FOLDER with its digest: what a failed command must not change.
# The run lock is left out: every run that may write takes it before its checks.
snapshot() { (cd "$root$1" && find . -type f ! -name run.lock -exec sha256sum {} + | sort); }

for suite in bullseye bookworm; do
  if [ ! -x "$roots/$suite/bin/sh" ]; then
    check "$suite: a stock root is there (scripts/setup.sh makes it)" false
    continue
  fi
  enter_root "$suite"
  home=/home/ops

  # The twin against the plain stand-in: each row a command, the status it ends with and what its
  # output holds.
  while IFS='|' read -r command want pattern; do
    # shellcheck disable=SC2086
    in_root "$home" /opt/twin $command
    check "$suite: twin $command (exit $status)" \
      '[ "$status" -eq "$want" ] && grep -qE -- "$pattern" "$work/out" || { cat "$work/out"; false; }'
  done <<'ROWS'
version|0|接入助手 [0-9]+\.[0-9]+\.[0-9]+
help|0|退出状态
status --json|0|"command": "status"
connect codex --key-file /home/ops/gpt.key|0|Codex
connect claude-code --key-file /home/ops/claude.key|0|Claude
checkup codex|0|登录会话（如 SSH）能读到接入 Key
undo codex|0|.
undo claude-code|0|.
ROWS
  in_root "$home" /opt/twin status --json
  cp "$work/out" "$work/status.json"
  check "$suite: status --json is one JSON document" 'valid_json "$work/status.json"'
  check "$suite: undo leaves no Codex configuration" '[ ! -s "$root$home/.codex/config.toml" ]'

  # The released program against the TLS stand-in: connected through SSL_CERT_FILE, refused with a
  # sentence for a missing or non-PEM SSL_CERT_FILE and for no CA at all (nothing written), then
  # connected with the CA where the distribution keeps it.
  cp "$tls/ca.pem" "$root/opt/ca.pem"
  cp "$tls/other.pem" "$root/opt/other.pem"
  printf 'not a certificate\n' >"$root/opt/junk.pem"
  mkdir -p "$root/opt/certs"
  cp "$tls/ca.pem" "$root/opt/certs/veltrano-ca.pem"
  openssl rehash "$root/opt/certs" 2>/dev/null
  while IFS='|' read -r label variable want pattern; do
    tls_home="$home/tls-${label// /-}"
    mkdir -p "$root$tls_home"
    cp "$root$home/gpt.key" "$root$tls_home/gpt.key"
    before=$(snapshot "$tls_home")
    extra=()
    [ -n "$variable" ] && extra=("$variable")
    in_root "$tls_home" /opt/released connect codex --key-file "$tls_home/gpt.key"
    check "$suite: released connect, $label (exit $status)" \
      '[ "$status" -eq "$want" ] && grep -qE -- "$pattern" "$work/out" || { cat "$work/out"; false; }'
    [ "$want" -ne 0 ] && check "$suite: $label writes nothing" '[ "$(snapshot "$tls_home")" = "$before" ]'
  done <<'ROWS'
through SSL_CERT_FILE|SSL_CERT_FILE=/opt/ca.pem|0|已连接 Veltrano
through SSL_CERT_DIR|SSL_CERT_DIR=/opt/certs|0|已连接 Veltrano
an unrelated CA|SSL_CERT_FILE=/opt/other.pem|5|暂时无法连接 Veltrano
SSL_CERT_FILE missing|SSL_CERT_FILE=/opt/none.pem|5|SSL_CERT_FILE 指向的 /opt/none\.pem 不存在
SSL_CERT_FILE not PEM|SSL_CERT_FILE=/opt/junk.pem|5|SSL_CERT_FILE 指向的 /opt/junk\.pem 不是 PEM 格式的证书文件
SSL_CERT_DIR not a folder|SSL_CERT_DIR=/opt/nowhere|5|SSL_CERT_DIR 指向的 /opt/nowhere 不是文件夹
no CA at all||5|找不到系统的 CA 证书（查找了 /etc/ssl/certs/ca-certificates\.crt、/etc/pki/tls/certs/ca-bundle\.crt
ROWS
  extra=()
  in_root "$home/tls-no-CA-at-all" /opt/released checkup codex
  check "$suite: the check-up names the missing CA" 'grep -q "找不到系统的 CA 证书" "$work/out" || { cat "$work/out"; false; }'
  mkdir -p "$root/etc/ssl/certs"
  cp "$tls/ca.pem" "$root/etc/ssl/certs/ca-certificates.crt"
  in_root "$home/tls-no-CA-at-all" /opt/released connect codex --key-file "$home/gpt.key"
  check "$suite: released connect with the CA at the distribution's path (exit $status)" \
    '[ "$status" -eq 0 ] || { cat "$work/out"; false; }'
  in_root "$home/tls-no-CA-at-all" bash -l -c 'printf %s "$VELTRANO_CODEX_KEY"'
  check "$suite: a new login shell has the key" 'grep -qx sk-veltrano-gpt-demo "$work/out"'

  # A home on a read-only file system: a sentence, nothing written.
  mkdir -p "$root$home/readonly"
  cp "$root$home/gpt.key" "$root/opt/gpt.key"
  mount -t tmpfs -o ro,size=1m tmpfs "$root$home/readonly" && mounted+=("$root$home/readonly")
  in_root "$home/readonly" /opt/twin connect codex --key-file /opt/gpt.key
  check "$suite: a read-only home is refused with a sentence (exit $status)" \
    '[ "$status" -eq 4 ] && grep -q "无法创建接入助手的状态文件夹 $home/readonly/.local/state" "$work/out" || { cat "$work/out"; false; }'
  check "$suite: and nothing is written there" '[ -z "$(ls -A "$root$home/readonly")" ]'
done

echo "roots: $passed passed, $failed failed"
[ "$failed" -eq 0 ]
