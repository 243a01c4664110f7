#!/usr/bin/env bash
# Runs a Windows program under Wine in the lane's environment (WINEPREFIX, DISPLAY and a running
# wineserver are set up by scripts/windows/test.sh). CMake uses it as the cross-compiling emulator.
set -euo pipefail
export WINEDEBUG=${WINEDEBUG:--all}
export WINEDLLOVERRIDES=${WINEDLLOVERRIDES:-mscoree,mshtml=}
exec wine "$@"
