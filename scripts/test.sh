#!/usr/bin/env bash
# Sets up what is missing, builds both targets and runs every test:
#   the format check, shellcheck over the scripts, setup's package step against stand-in apt tools,
#   the core natively (Debug, then ASan+UBSan), the core cross-built for Windows under Wine,
#   the Windows UI tests under Xvfb, the built-in self-test (natively and as scrivana.exe --selftest
#   under Wine, with and without the stand-in icon font), and the preview page in headless Chromium.
# Exits non-zero when any stage fails; prints how long each stage took.
set -uo pipefail
cd "$(dirname "$0")/.." || exit 1
JOBS=${JOBS:-$(nproc)}
export SCRIVANA_CACHE=${SCRIVANA_CACHE:-$HOME/.cache/scrivana}
# The Windows libraries are built with as many jobs as everything else.
export SCRIVANA_JOBS=${SCRIVANA_JOBS:-$JOBS}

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

# clang-format's own verdict: --Werror turns "would reformat" into a failing exit status, and a
# .clang-format it can't read fails too.
check_format() {
  command -v clang-format >/dev/null || {
    echo "clang-format is not installed (Debian package clang-format; scripts/setup.sh installs it)"
    return 1
  }
  local listing
  listing=$(git ls-files -- '*.cpp' '*.h') || {
    echo "git ls-files failed: the format check needs a git checkout"
    return 1
  }
  local -a files=()
  [[ -n $listing ]] && mapfile -t files <<<"$listing"
  ((${#files[@]})) || return 0
  local out rc=0
  out=$(clang-format --dry-run --Werror "${files[@]}" 2>&1) || rc=$?
  ((rc)) || return 0
  local bad
  bad=$(grep -E '^[^:]+:[0-9]+:[0-9]+: error: .*\[-Wclang-format-violations\]' <<<"$out" | cut -d: -f1 | sort -u)
  if [[ -n $bad ]]; then
    echo "These files are not formatted (run clang-format -i on them):"
    echo "$bad"
  else
    echo "clang-format failed (exit $rc):"
    awk '!seen[$0]++' <<<"$out" | head -n 20
  fi
  return 1
}

# Every shell script of the project: *.sh and the files whose first line names a shell.
check_scripts() {
  command -v shellcheck >/dev/null || {
    echo "shellcheck is not installed (Debian package shellcheck; scripts/setup.sh installs it)"
    return 1
  }
  local listing
  listing=$(git ls-files) || {
    echo "git ls-files failed: shellcheck needs a git checkout"
    return 1
  }
  local -a scripts=()
  local f first
  while IFS= read -r f; do
    [[ -f $f ]] || continue
    first=
    IFS= read -r first <"$f"
    if [[ $f == *.sh || $first =~ ^#!.*[/\ ](ba)?sh$ ]]; then
      scripts+=("$f")
    fi
  done <<<"$listing"
  ((${#scripts[@]})) || {
    echo "no shell scripts found"
    return 1
  }
  echo "shellcheck: ${#scripts[@]} scripts"
  shellcheck -x "${scripts[@]}"
}

setup_standins() { bash scripts/test-setup.sh; }

native() {
  cmake --preset native >/dev/null && cmake --build --preset native -j"$JOBS" && ctest --preset native -j"$JOBS"
}

asan() {
  cmake --preset asan >/dev/null && cmake --build --preset asan -j"$JOBS" && ctest --preset asan -j"$JOBS"
}

windows() {
  # shellcheck source=scripts/env.sh
  source scripts/env.sh || return 1
  export WINEPREFIX=$SCRIVANA_CACHE/wine-core WINEARCH=win64 WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
  if [[ ! -f $WINEPREFIX/system.reg ]]; then
    echo "Creating the Wine prefix for the core tests ($WINEPREFIX)"
    mkdir -p "$WINEPREFIX"
    wine wineboot -i >/dev/null 2>&1
  fi
  wineserver -w
  # A failed build leaves the binaries of an earlier one: test none of them.
  if ! { cmake --preset windows >/dev/null && cmake --build --preset windows -j"$JOBS"; }; then
    echo "The Windows build failed; its tests were not run."
    return 1
  fi
  WINDOWS_BUILT=1
  local rc=0
  # Now and then a Wine process dies at start-up before the test runs (no output, ~0.01 s);
  # such a test gets one more try. A test that fails twice fails the stage.
  local -a WINE_RETRY=(--repeat until-pass:2)
  # The watcher tests run alone: while any other process holds a watch, Wine 8's server keeps
  # stale records of folders it once watched and skips new folders that reuse their inode numbers.
  ctest --preset windows -LE gui -E '^Watcher[.]' -j4 "${WINE_RETRY[@]}" || rc=1
  ctest --preset windows -R '^Watcher[.]' -j1 "${WINE_RETRY[@]}" || rc=1
  wineserver -w
  return $rc
}

WINDOWS_BUILT=
windows_gui() {
  if [[ -z $WINDOWS_BUILT ]]; then
    echo "The Windows build failed (see the Wine stage); the UI tests were not run."
    return 1
  fi
  bash scripts/test-windows-gui.sh
}
# The built-in self-test: the native runner and scrivana.exe --selftest under Wine, each output
# kept in build/selftest/ and compared line by line with the expected lines.
selftest_runs() {
  if [[ -z $WINDOWS_BUILT ]]; then
    echo "The Windows build failed (see the Wine stage); the self-test was not run."
    return 1
  fi
  bash scripts/test-selftest.sh
}
preview() { bash scripts/test-preview.sh; }
# Every fuzz target of the core for a short fixed time on its corpus (scripts/fuzz.sh).
fuzz() { bash scripts/fuzz.sh all "${FUZZ_SECONDS:-25}"; }

stage "setup" setup
if [[ ${FAILED[*]-} == *setup* ]]; then summary; fi
stage "format check" check_format
stage "shellcheck" check_scripts
stage "setup with stand-in apt" setup_standins
stage "core, native" native
stage "core, native ASan+UBSan" asan
stage "core fuzz targets" fuzz
stage "core, Windows under Wine" windows
[[ -f scripts/test-windows-gui.sh ]] && stage "Windows UI under Wine+Xvfb" windows_gui
stage "self-test, native and Wine" selftest_runs
[[ -f scripts/test-preview.sh ]] && stage "preview page in Chromium" preview
summary
