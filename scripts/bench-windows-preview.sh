#!/usr/bin/env bash
# Measures the preview's web view under Wine with the installed browser: navigating to the
# preview page until its first frame is painted in our window, and sending a 100 KB spec
# with one more character until the updated frame is painted. Uses the Wine prefix that
# scripts/test-windows-gui.sh prepares (run that once first) on a private Xvfb display.
set -uo pipefail
cd "$(dirname "$0")/.." || exit 1
CACHE=${SCRIVANA_CACHE:-$HOME/.cache/scrivana}
BUILD=${SCRIVANA_WINDOWS_BUILD:-$PWD/build/windows}
EXE=$BUILD/windows/windows_preview_bench.exe
[[ -f $EXE ]] || { echo "bench-windows-preview: $EXE is missing: build the Windows preset first" >&2; exit 1; }
export WINEPREFIX=$CACHE/wine-gui WINEARCH=win64 WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
[[ -f $WINEPREFIX/system.reg ]] || { echo "bench-windows-preview: run scripts/test-windows-gui.sh once to prepare $WINEPREFIX" >&2; exit 1; }
unset http_proxy https_proxy HTTP_PROXY HTTPS_PROXY
XVFB_PID=
cleanup() {
  wineserver -k 2>/dev/null
  [[ -n $XVFB_PID ]] && kill "$XVFB_PID" 2>/dev/null
}
trap cleanup EXIT
display_file=$(mktemp)
exec 3>"$display_file"
Xvfb -displayfd 3 -screen 0 1400x900x24 -nolisten tcp >/dev/null 2>&1 &
XVFB_PID=$!
for _ in $(seq 100); do [[ -s $display_file ]] && break; sleep 0.1; done
DISPLAY=":$(cat "$display_file")"
export DISPLAY
rm -f "$display_file"
wine cmd /c exit >/dev/null 2>&1
wine "$EXE" "$@"
