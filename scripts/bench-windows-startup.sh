#!/usr/bin/env bash
# Measures the start-up of scrivana.exe under Wine: from starting the process to the first
# paint of its main window, beside a minimal Win32 program with one empty window, in one
# run (10 starts each), and prints both and their ratio. Uses the Wine prefix that
# scripts/test-windows-gui.sh prepares (run that once first) on a private Xvfb display.
set -uo pipefail
cd "$(dirname "$0")/.." || exit 1
BUILD=${SCRIVANA_WINDOWS_BUILD:-$PWD/build/windows}
EXE=$BUILD/windows/windows_startup_bench.exe
say() { echo "bench-windows-startup: $*"; }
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
# One warm start first, so that the first measured start doesn't pay for the Wine server.
wine cmd /c exit >/dev/null 2>&1
wine "$EXE" "$@"
