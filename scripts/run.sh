#!/usr/bin/env bash
# Sets up what is missing, builds the Windows program and runs it.
set -uo pipefail
cd "$(dirname "$0")/.." || exit 1
export SCRIVANA_CACHE=${SCRIVANA_CACHE:-$HOME/.cache/scrivana}
bash scripts/setup.sh || exit 1
source scripts/env.sh || exit 1
cmake --preset windows >/dev/null && cmake --build --preset windows -j"${JOBS:-$(nproc)}" || exit 1
if [[ ! -f build/windows/windows/scrivana.exe ]]; then
  echo
  echo "Scrivana's main window is not built yet, so there is no program to run."
  echo "What exists so far is the core library and the Windows UI foundation; scripts/test.sh tests them."
  exit 0
fi
export WINEPREFIX=${WINEPREFIX:-$SCRIVANA_CACHE/wine-app} WINEDEBUG=-all
if [[ -z ${DISPLAY-} ]]; then
  exec xvfb-run -a -s "-screen 0 1400x900x24" wine build/windows/windows/scrivana.exe "$@"
fi
exec wine build/windows/windows/scrivana.exe "$@"
