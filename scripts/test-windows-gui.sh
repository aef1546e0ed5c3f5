#!/usr/bin/env bash
# Runs the Windows UI tests (the ctest label "gui") under Wine, in Wine's own virtual
# desktop on a private Xvfb display. Self-sufficient: it prepares its own Wine prefix
# under ${SCRIVANA_CACHE:-$HOME/.cache/scrivana}/wine-gui (fonts copied in, virtual
# desktop), builds the stand-in icon font, and runs three phases, each in a fresh Wine
# session because each needs the prefix in another state:
#   1. no icon font            ctest -L nofont   (the program must show text only)
#   2. stand-in icon font      ctest -L gui -LE 'nofont|dpi144'   (+ screenshots)
#   3. icon font, 144 dpi      ctest -L dpi144   (LogPixels=144 for the session)
# It builds nothing else: the Windows build (cmake --build --preset windows) must exist.
# Screenshots of the main menu, the prompt and the main window (light and dark, 96 and
# 144 dpi) go to build/windows/screenshots/.
# Exits non-zero when a phase fails.
set -uo pipefail
cd "$(dirname "$0")/.." || exit 1
ROOT=$PWD
BUILD=${SCRIVANA_WINDOWS_BUILD:-$ROOT/build/windows}
EXE=$BUILD/windows/windows_gui_tests.exe
SHOTS=$BUILD/screenshots

say() { echo "test-windows-gui: $*"; }
die() {
  say "$*" >&2
  exit 1
}
# shellcheck source=scripts/wine-env.sh
source scripts/wine-env.sh

[[ -f $EXE ]] || die "$EXE is missing: build the Windows preset first (source scripts/env.sh; cmake --preset windows; cmake --build --preset windows)"
for tool in wine wineserver Xvfb import ctest; do
  command -v "$tool" >/dev/null || die "$tool is not installed"
done
need_icon_font_tools

wine_env gui

# ---- the prefix ----
wine_env_prepare
# Wine's virtual desktop: it draws frames, keeps exit codes and has no 2-s delay per hidden window.
wine_quiet reg add 'HKCU\Software\Wine\Explorer' /v Desktop /t REG_SZ /d Default /f
wine_quiet reg add 'HKCU\Software\Wine\Explorer\Desktops' /v Default /t REG_SZ /d 1400x900 /f
wineserver -w
# Drive R: is an empty folder of the build tree, so the commands' tests can open a drive root.
mkdir -p "$BUILD/ui-drive-r"
ln -sfn "$BUILD/ui-drive-r" "$WINEPREFIX/dosdevices/r:"

# ---- the stand-in icon font ----
build_icon_font
set_dpi() {
  wine_quiet reg add 'HKCU\Control Panel\Desktop' /v LogPixels /t REG_DWORD /d "$1" /f
  wineserver -w
}

# ---- the X server ----
wine_env_start_xvfb
say "Xvfb on $DISPLAY"

FAILED=()
run_phase() {
  local name=$1
  shift
  say "phase: $name"
  # A phase that finds no tests (a build tree configured without them) fails rather than passes.
  # A UI test that fails is run once more: Wine's server and the shared display now and then
  # lose a change notification or a first paint under load. Both runs' output stays in the
  # log, and a test that fails twice fails the phase.
  if ctest --test-dir "$BUILD" --output-on-failure --no-tests=error --repeat until-pass:2 "$@"; then
    say "phase $name passed"
  else
    say "phase $name FAILED"
    FAILED+=("$name")
  fi
  wineserver -w
}

# Phase 1: the prefix has no icon font at all.
set_dpi 96
remove_icon_font
run_phase "no icon font" -L nofont

# Screenshots: a test shows the UI, writes "<name>.ready" into SCRIVANA_SHOT_DIR and keeps
# it on screen until "<name>.done" appears; this watcher takes the picture in between.
rm -rf "$SHOTS"
mkdir -p "$SHOTS"
export SCRIVANA_SHOT_DIR="Z:${SHOTS//\//\\}"
watch_shots() {
  while :; do
    for ready in "$SHOTS"/*.ready; do
      [[ -e $ready ]] || continue
      local shot=${ready%.ready}
      [[ -e $shot.done ]] && continue
      sleep 0.7  # let the window, menu or dialog finish painting
      import -display "$DISPLAY" -window root "$shot.png" 2>/dev/null
      rm -f "$ready"
      touch "$shot.done"
    done
    sleep 0.1
  done
}
check_shots() {
  for shot in "$@"; do
    if [[ -f $SHOTS/$shot.png ]]; then
      say "screenshot: $SHOTS/$shot.png"
    else
      say "screenshot $shot.png was not taken"
      FAILED+=("screenshot $shot")
    fi
  done
}
watch_shots &
WATCH_PID=$!
WINE_ENV_STOP+=("$WATCH_PID")

# Phase 2: the stand-in font is registered.
install_icon_font
run_phase "icon font" -L gui -LE 'nofont|dpi144'
check_shots menu prompt main-light-96 main-dark-96 browse-light-96 browse-dark-96 browse-favorites-menu
check_shots repo-opened item-created folder-picker
check_shots document-source-light document-split-light document-preview-light document-source-dark \
  document-split-dark document-preview-dark
check_shots settings-ai-light-96 settings-general-light-96 settings-ai-dark-96 settings-general-dark-96
check_shots attachments-light attachments-dark
check_shots review-text review-text-dark review-page review-page-dark

# Phase 3: the whole session at 144 dpi.
set_dpi 144
run_phase "144 dpi" -L dpi144
set_dpi 96
check_shots main-light-144 main-dark-144
check_shots settings-ai-light-144 settings-general-light-144 settings-ai-dark-144 settings-general-dark-144

kill "$WATCH_PID" 2>/dev/null
wait "$WATCH_PID" 2>/dev/null
WINE_ENV_STOP=()
unset SCRIVANA_SHOT_DIR

if ((${#FAILED[@]})); then
  say "FAILED: ${FAILED[*]}"
  exit 1
fi
say "all Windows UI tests passed"
