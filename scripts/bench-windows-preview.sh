#!/usr/bin/env bash
# Measures the preview's web view under Wine with the installed browser: navigating to the
# preview page until its first frame is painted in our window, and sending a 100 KB spec
# with one more character until the updated frame is painted. Uses the Wine prefix that
# scripts/test-windows-gui.sh prepares (run that once first) on a private Xvfb display.
set -uo pipefail
cd "$(dirname "$0")/.." || exit 1
BUILD=${SCRIVANA_WINDOWS_BUILD:-$PWD/build/windows}
EXE=$BUILD/windows/windows_preview_bench.exe
say() { echo "bench-windows-preview: $*"; }
die() {
  say "$*" >&2
  exit 1
}
# shellcheck source=scripts/wine-env.sh
source scripts/wine-env.sh
[[ -f $EXE ]] || die "$EXE is missing: build the Windows preset first"
wine_env gui
wine_env_require_prefix
wine_env_start_xvfb
wine cmd /c exit >/dev/null 2>&1
wine "$EXE" "$@"
