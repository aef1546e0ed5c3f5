#!/usr/bin/env bash
# Sets up what is missing, builds both targets and runs every test:
#   the core natively (Debug, then ASan+UBSan), the core cross-built for Windows under Wine,
#   the Windows UI tests under Xvfb, and the preview page in headless Chromium.
# Exits non-zero when any stage fails; prints how long each stage took.
set -uo pipefail
cd "$(dirname "$0")/.."
ROOT=$PWD
JOBS=${JOBS:-$(nproc)}
export SCRIVANA_CACHE=${SCRIVANA_CACHE:-$HOME/.cache/scrivana}

declare -a TIMES=()
FAILED=()
stage() {
  local name=$1
  shift
  local t0=$SECONDS
  echo
  echo "==> $name"
  if "$@"; then
    TIMES+=("$(printf '%-28s %5ds  ok' "$name" $((SECONDS - t0)))")
  else
    TIMES+=("$(printf '%-28s %5ds  FAILED' "$name" $((SECONDS - t0)))")
    FAILED+=("$name")
  fi
}
summary() {
  echo
  echo "==> Stage times"
  printf '  %s\n' "${TIMES[@]}"
  if ((${#FAILED[@]})); then
    echo "FAILED: ${FAILED[*]}"
    exit 1
  fi
  echo "All stages passed."
}

setup() { bash scripts/setup.sh; }

check_format() {
  local files
  mapfile -t files < <(git ls-files '*.cpp' '*.h' 2>/dev/null)
  ((${#files[@]})) || return 0
  local bad
  bad=$(clang-format --dry-run "${files[@]}" 2>&1 | grep -E 'warning:' | cut -d: -f1 | sort -u)
  if [[ -n $bad ]]; then
    echo "These files are not formatted (run clang-format -i on them):"
    echo "$bad"
    return 1
  fi
}

native() {
  cmake --preset native >/dev/null && cmake --build --preset native -j"$JOBS" && ctest --preset native -j"$JOBS"
}

asan() {
  cmake --preset asan >/dev/null && cmake --build --preset asan -j"$JOBS" && ctest --preset asan -j"$JOBS"
}

windows() {
  # shellcheck source=env.sh
  source scripts/env.sh || return 1
  export WINEPREFIX=$SCRIVANA_CACHE/wine-core WINEARCH=win64 WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
  if [[ ! -f $WINEPREFIX/system.reg ]]; then
    echo "Creating the Wine prefix for the core tests ($WINEPREFIX)"
    mkdir -p "$WINEPREFIX"
    wine wineboot -i >/dev/null 2>&1
  fi
  wineserver -w
  local rc=0
  # Now and then a Wine process dies at start-up before the test runs (no output, ~0.01 s);
  # such a test gets one more try. A test that fails twice fails the stage.
  local WINE_RETRY="--repeat until-pass:2"
  # The watcher tests run alone: while any other process holds a watch, Wine 8's server keeps
  # stale records of folders it once watched and skips new folders that reuse their inode numbers.
  cmake --preset windows >/dev/null && cmake --build --preset windows -j"$JOBS" &&
    ctest --preset windows -LE gui -E '^Watcher[.]' -j4 $WINE_RETRY || rc=1
  ctest --preset windows -R '^Watcher[.]' -j1 $WINE_RETRY || rc=1
  wineserver -w
  return $rc
}

windows_gui() { bash scripts/test-windows-gui.sh; }
preview() { bash scripts/test-preview.sh; }

stage "setup" setup
if [[ ${FAILED[*]-} == *setup* ]]; then summary; fi
stage "format check" check_format
stage "core, native" native
stage "core, native ASan+UBSan" asan
stage "core, Windows under Wine" windows
[[ -f scripts/test-windows-gui.sh ]] && stage "Windows UI under Wine+Xvfb" windows_gui
[[ -f scripts/test-preview.sh ]] && stage "preview page in Chromium" preview
summary
