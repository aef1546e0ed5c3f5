#!/usr/bin/env bash
# Measures typing in the editor under Wine on a 100 KB spec: key message to repaint, and
# the full recolouring (editor::highlight) with its repaint; medians of 200 and 20 runs.
# Uses the Wine prefix that scripts/test-windows-gui.sh prepares (run that once first) on a
# private Xvfb display.
set -uo pipefail
cd "$(dirname "$0")/.." || exit 1
BUILD=${SCRIVANA_WINDOWS_BUILD:-$PWD/build/windows}
EXE=$BUILD/windows/windows_typing_bench.exe
say() { echo "bench-windows-typing: $*"; }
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
wine "$EXE" "$@"
