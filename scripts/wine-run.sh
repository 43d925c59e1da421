#!/usr/bin/env bash
# Runs a program of the win32 build under wine, quietly and with no display: a wine prefix of
# its own (under build/ in the SDK's source tree; for the copy installed with the Windows
# package, under ~/.cache/module-sdk; SE_WINE_DIR chooses), no wine messages, no debugger on a
# crash (it would wait for a user), and wine's server files there too. The prefix is created
# once, on first use.
#   scripts/wine-run.sh <program.exe> [argument]...
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
if [ -f "$here/../CMakePresets.json" ]; then
  default_state=$(cd "$here/.." && pwd)/build/wine
else
  default_state=${XDG_CACHE_HOME:-$HOME/.cache}/module-sdk/wine
fi
state="${SE_WINE_DIR:-$default_state}"
mkdir -p "$state/tmp"
export WINEPREFIX="$state/prefix" WINEARCH=win32 WINEDEBUG=-all TMPDIR="$state/tmp"
# No debugger, and no offer to install the .NET and HTML runtimes.
export WINEDLLOVERRIDES="winedbg.exe=d;mscoree=d;mshtml=d"
unset DISPLAY WAYLAND_DISPLAY
# One wine server serves programs started in quick succession: it stays 30 s after the last one
# ends. A program that meets a server in the middle of shutting down fails ("recvmsg: Connection
# reset by peer"), which the default of 3 s made happen now and then. Already running: kept.
# Wine's lasting processes must not inherit the lock below (descriptor 9): it would stay taken.
start_server() { wineserver -p30 9>&- 2>/dev/null || true; }
if [ ! -f "$WINEPREFIX/.se-ready" ]; then
  (
    flock 9
    if [ ! -f "$WINEPREFIX/.se-ready" ]; then
      command -v wine >/dev/null || { echo "wine-run.sh: no wine; scripts/setup.sh installs it" >&2; exit 1; }
      rm -rf "$WINEPREFIX"
      mkdir -p "$WINEPREFIX"
      start_server
      wineboot -i >"$state/wineboot.log" 2>&1 9>&- || {
        echo "wine-run.sh: creating the wine prefix failed (see $state/wineboot.log); wine needs" \
             "its 32-bit part, wine32:i386, which scripts/setup.sh installs" >&2
        exit 1
      }
      touch "$WINEPREFIX/.se-ready"
    fi
  ) 9>"$state/prefix.lock"
fi
start_server
exec wine "$@"
