#!/usr/bin/env bash
# Runs a Windows program under Wine in the test prefix (CTest's emulator for the Windows build).
# The prefix is made by the test command; Wine's own chatter is silenced.
set -euo pipefail
export WINEPREFIX="${VELTRANO_WINEPREFIX:?the Windows tests need VELTRANO_WINEPREFIX}"
export WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
exec wine "$@"
