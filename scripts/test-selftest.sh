#!/usr/bin/env bash
# Runs the built-in self-test as CI checks a build, and compares its output line by line
# with the expected lines:
#   1. the core's cases natively (build/native/core/scrivana_selftest_runner): ten PASS
#      lines, exit code 0;
#   2. scrivana.exe --selftest under Wine with the stand-in icon font registered: ten PASS
#      lines, "Self-test passed.", three PASS W lines, exit code 0;
#   3. the same in a prefix without any icon font: W1 to W3 FAIL, "Windows UI self-test
#      FAILED.", exit code 1;
#   4. once more without an X server, where no toolbar can be made: W3 must fail for that
#      rather than pass for want of buttons.
# The outputs are kept as artefacts in build/selftest/ (native.txt, wine-icon-font.txt,
# wine-no-icon-font.txt, wine-no-display.txt). Expected lines: core/tests/selftest/expected-native.txt and
# windows/tests/selftest/expected-*.txt; a line ending in "*" there expects that beginning.
# It builds nothing: the native and the Windows builds must exist. Wine runs in its own
# prefix under ${SCRIVANA_CACHE:-$HOME/.cache/scrivana}/wine-selftest, on a private Xvfb
# display (the toolbar of the W checks needs an X server).
set -uo pipefail
cd "$(dirname "$0")/.." || exit 1
ROOT=$PWD
NATIVE_BUILD=${SCRIVANA_NATIVE_BUILD:-$ROOT/build/native}
WINDOWS_BUILD=${SCRIVANA_WINDOWS_BUILD:-$ROOT/build/windows}
RUNNER=$NATIVE_BUILD/core/scrivana_selftest_runner
EXE=$WINDOWS_BUILD/windows/scrivana.exe
OUT=$ROOT/build/selftest

say() { echo "test-selftest: $*"; }
die() {
  say "$*" >&2
  exit 1
}
# shellcheck source=scripts/wine-env.sh
source scripts/wine-env.sh

[[ -x $RUNNER ]] || die "$RUNNER is missing: build the native preset first (cmake --preset native; cmake --build --preset native)"
[[ -f $EXE ]] || die "$EXE is missing: build the Windows preset first (source scripts/env.sh; cmake --preset windows; cmake --build --preset windows)"
for tool in wine wineserver Xvfb; do
  command -v "$tool" >/dev/null || die "$tool is not installed (scripts/setup.sh installs it)"
done
need_icon_font_tools
mkdir -p "$OUT"

FAILED=()

# Compares an output file with its expected lines (carriage returns ignored).
compare_lines() {
  local expected=$1 actual=$2
  local -a want=() got=()
  mapfile -t want <"$expected"
  mapfile -t got < <(tr -d '\r' <"$actual")
  local ok=1 i w g
  if ((${#want[@]} != ${#got[@]})); then
    say "$(basename "$actual"): ${#got[@]} lines, expected ${#want[@]}"
    ok=0
  fi
  local n=$((${#want[@]} > ${#got[@]} ? ${#want[@]} : ${#got[@]}))
  for ((i = 0; i < n; i++)); do
    w=${want[i]-}
    g=${got[i]-}
    if [[ $w == *'*' ]]; then
      [[ $g == "${w%'*'}"* ]] && continue
    else
      [[ $g == "$w" ]] && continue
    fi
    say "$(basename "$actual") line $((i + 1)): got      \"$g\""
    say "$(basename "$actual") line $((i + 1)): expected \"$w\""
    ok=0
  done
  ((ok))
}

# One run's verdict: its exit code and its lines.
check_run() {
  local name=$1 rc=$2 want_rc=$3 expected=$4 actual=$5
  local ok=1
  if ((rc != want_rc)); then
    say "$name: exit code $rc, expected $want_rc"
    ok=0
  fi
  compare_lines "$expected" "$actual" || ok=0
  if ((ok)); then
    say "$name passed"
  else
    say "$name FAILED (output: $actual)"
    FAILED+=("$name")
  fi
}

# ---- 1. natively ----
say "native runner"
(
  # The runner's own scratch folders; nothing of this shell's settings reaches the cases.
  unset SCRIVANA_AI_MOCK SCRIVANA_AI_MOCK_LOG SCRIVANA_CONFIG_DIR SCRIVANA_OPENROUTER_URL OPENROUTER_API_KEY
  exec "$RUNNER" >"$OUT/native.txt" 2>"$OUT/native.err"
)
check_run "native runner" $? 0 core/tests/selftest/expected-native.txt "$OUT/native.txt"

# ---- the Wine prefix and the X server ----
wine_env selftest
unset SCRIVANA_AI_MOCK SCRIVANA_AI_MOCK_LOG SCRIVANA_CONFIG_DIR SCRIVANA_OPENROUTER_URL OPENROUTER_API_KEY
wine_env_prepare
build_icon_font
wine_env_start_xvfb

# Output goes to a file, never a pipe: Wine's services would keep a pipe open.
run_exe() {
  local out=$1
  wine "$EXE" --selftest >"$out" 2>"${out%.txt}.err"
  local rc=$?
  wineserver -w
  return $rc
}

# ---- 2. with the stand-in icon font ----
install_icon_font
say "scrivana.exe --selftest, stand-in icon font"
run_exe "$OUT/wine-icon-font.txt"
check_run "Wine with the icon font" $? 0 windows/tests/selftest/expected-icon-font.txt "$OUT/wine-icon-font.txt"

# ---- 3. without any icon font ----
remove_icon_font
say "scrivana.exe --selftest, no icon font"
run_exe "$OUT/wine-no-icon-font.txt"
check_run "Wine without an icon font" $? 1 windows/tests/selftest/expected-no-icon-font.txt "$OUT/wine-no-icon-font.txt"

# ---- 4. without an X server ----
say "scrivana.exe --selftest, no X server"
(
  unset DISPLAY
  run_exe "$OUT/wine-no-display.txt"
)
check_run "Wine without an X server" $? 1 windows/tests/selftest/expected-no-display.txt "$OUT/wine-no-display.txt"

if ((${#FAILED[@]})); then
  say "FAILED: ${FAILED[*]}"
  exit 1
fi
say "all self-test runs passed (outputs in $OUT)"
