#!/usr/bin/env bash
# A DLL dropped beside the program under the name of a system DLL it calls is never loaded: the
# program imports at start only KnownDLLs (which Windows always takes from the system folder) and
# loads the others from the system folder alone. Wine with a native override looks in the
# program's folder first, as Windows does for a DLL that is not a KnownDLL, so a planted copy that
# loaded would leave its marker. Prints "planted: N passed, N failed".
# Usage: planted_dll_test.sh PROGRAM.exe PROGRAM.com PLANTED_DIR OBJDUMP DLL...
set -uo pipefail
exe=$1 com=$2 planted=$3 objdump=$4
shift 4
dlls=("$@")
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
passed=0 failed=0
check() { if eval "$2"; then passed=$((passed + 1)); else failed=$((failed + 1)); echo "FAILED: $1"; fi; }

# Windows 10's KnownDLLs (HKLM\System\CurrentControlSet\Control\Session Manager\KnownDLLs), and
# what every program may import besides them.
known=$(printf ' %s ' advapi32 clbcatq combase comdlg32 coml2 difxapi gdi32 gdiplus imagehlp imm32 \
  kernel32 msctf msvcrt normaliz nsi ole32 oleaut32 psapi rpcrt4 sechost setupapi shcore shell32 \
  shlwapi user32 wldap32 wow64 wow64win ws2_32 ntdll kernelbase)
for program in "$exe" "$com"; do
  imported=$("$objdump" -p "$program" | sed -n 's/^\tDLL Name: \(.*\)\.dll$/\1/Ip' | tr 'A-Z' 'a-z')
  others=""
  for dll in $imported; do [[ "$known" == *" $dll "* ]] || others+=" $dll"; done
  check "$(basename "$program") imports only KnownDLLs at start (others:${others:- none})" '[ -z "$others" ]'
done

mkdir -p "$work/bin" "$work/home"
cp "$exe" "$com" "$work/bin/"
overrides=""
for dll in "${dlls[@]}"; do
  cp "$planted/$dll.dll" "$work/bin/"
  overrides+="$dll,"
done
console="$work/bin/$(basename "$com")"
# Without the override Wine takes its own DLL whatever the folder holds.
run() {
  WINEPREFIX="${VELTRANO_WINEPREFIX:?}" WINEDEBUG=-all \
    WINEDLLOVERRIDES="mscoree,mshtml=;${overrides%,}=n,b" USERPROFILE="Z:${work//\//\\}\\home" \
    timeout 60 wine "$console" "$@" --json >"$work/out" 2>"$work/err"
}
# The status reads files and the environment; the update check makes an HTTP request and the
# start-up checks the program's own signature.
for command in "status" "update check"; do
  # shellcheck disable=SC2086
  run $command
  check "'$command' answers" 'grep -q "\"command\"" "$work/out" || { cat "$work/out" "$work/err"; false; }'
done
loaded=$(cd "$work/bin" && ls -- *.loaded 2>/dev/null | tr '\n' ' ')
check "no planted DLL was loaded (${loaded:-none})" '[ -z "$loaded" ]'

echo "planted: $passed passed, $failed failed"
[ "$failed" -eq 0 ]
