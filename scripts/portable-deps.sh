#!/usr/bin/env bash
# What the portable server program and its tests need beyond Debian's binary packages, made once per
# machine in a cache folder (VELTRANO_CACHE, default ~/.cache/veltrano) and linked into .deps/:
#   .deps/curl    libcurl built static from Debian's source package of the installed libcurl (HTTP
#                 and HTTPS only, OpenSSL, c-ares as the resolver), since Debian's libcurl.a needs
#                 libraries that ship no static archive
#   .deps/roots   stock Debian 11 and 12 roots (debootstrap --variant=minbase, nothing added) that
#                 the tests run the server program in
# Quiet when all is there. Run as root, after scripts/setup.sh has installed the packages.
set -euo pipefail
cd "$(dirname "$0")/.."
cache=${VELTRANO_CACHE:-$HOME/.cache/veltrano}
mkdir -p "$cache" .deps

# libcurl: the version of the installed development package, so that headers and library agree.
version=$(dpkg-query -W -f='${Version}' libcurl4-openssl-dev)
curl_dir="$cache/curl-static-$version"
if [ ! -f "$curl_dir/lib/libcurl.a" ]; then
  echo "setup: building libcurl $version static"
  work=$(mktemp -d)
  trap 'rm -rf "$work"' EXIT
  (cd "$work" && apt-get source -qq "curl=$version" >/dev/null 2>"$work/source.log") ||
    { echo "setup: apt-get source curl=$version failed:" >&2; cat "$work/source.log" >&2; exit 1; }
  src=$(find "$work" -mindepth 1 -maxdepth 1 -type d -name 'curl-*' | head -n 1)
  [ -n "$src" ] || { echo "setup: apt-get source curl=$version found nothing" >&2; exit 1; }
  protocols=(ldap ldaps rtsp dict telnet tftp pop3 imap smb smtp gopher mqtt ftp file)
  (cd "$src" && ./configure -q --prefix="$curl_dir.tmp" --disable-shared --enable-static --with-pic \
      --with-openssl --enable-ares --without-ca-bundle --without-ca-path --without-ca-fallback \
      "${protocols[@]/#/--disable-}" --disable-manual --disable-ntlm --disable-ntlm-wb \
      --disable-alt-svc --disable-hsts --disable-netrc --without-zlib --without-brotli \
      --without-zstd --without-libpsl --without-librtmp --without-libidn2 --without-nghttp2 \
      --without-libssh2 --without-libssh --without-gssapi --without-libgsasl \
      CFLAGS="-O2 -ffile-prefix-map=$src=/curl" >"$work/configure.log" 2>&1 &&
    make -s -j"$(nproc)" -C lib >/dev/null && make -s -C lib install >/dev/null &&
    make -s -C include install >/dev/null) ||
    { echo "setup: building libcurl failed:" >&2; tail -n 30 "$work/configure.log" >&2; exit 1; }
  rm -rf "$curl_dir" && mv "$curl_dir.tmp" "$curl_dir"
fi
ln -sfn "$curl_dir" .deps/curl

# The stock roots, side by side, each made whole before it takes its name.
mkdir -p "$cache/roots"
made=()
for suite in bullseye bookworm; do
  root="$cache/roots/$suite"
  [ -x "$root/bin/sh" ] && continue
  echo "setup: making a stock $suite root"
  rm -rf "$root.tmp"
  debootstrap --variant=minbase "$suite" "$root.tmp" http://deb.debian.org/debian \
    >"$cache/roots/$suite.log" 2>&1 &
  made+=("$!:$suite")
done
for job in "${made[@]}"; do
  suite=${job#*:}
  if ! wait "${job%%:*}"; then
    echo "setup: debootstrap $suite failed:" >&2
    tail -n 20 "$cache/roots/$suite.log" >&2
    exit 1
  fi
  mv "$cache/roots/$suite.tmp" "$cache/roots/$suite"
  rm -f "$cache/roots/$suite.log"
done
ln -sfn "$cache/roots" .deps/roots
