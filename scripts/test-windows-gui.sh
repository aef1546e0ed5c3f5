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
CACHE=${SCRIVANA_CACHE:-$HOME/.cache/scrivana}
BUILD=${SCRIVANA_WINDOWS_BUILD:-$ROOT/build/windows}
EXE=$BUILD/windows/windows_gui_tests.exe
SHOTS=$BUILD/screenshots
FONT_DIR=$CACHE/test-icon-font
FONT_FILE=scrivana-test-icons.ttf
FONT_REG='HKLM\Software\Microsoft\Windows NT\CurrentVersion\Fonts'
FONT_VALUE='Segoe Fluent Icons (TrueType)'

say() { echo "test-windows-gui: $*"; }
die() {
  say "$*" >&2
  exit 1
}

[[ -f $EXE ]] || die "$EXE is missing: build the Windows preset first (source scripts/env.sh; cmake --preset windows; cmake --build --preset windows)"
for tool in wine wineserver Xvfb import ctest; do
  command -v "$tool" >/dev/null || die "$tool is not installed"
done
if ! { [[ -x /usr/bin/python3 ]] && /usr/bin/python3 -c 'import fontTools' 2>/dev/null; }; then
  die "fontTools for /usr/bin/python3 is missing (Debian package python3-fonttools)"
fi

export WINEPREFIX=$CACHE/wine-gui WINEARCH=win64 WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
# Loopback and proxies don't matter here, but Wine's services must not wait on one.
unset http_proxy https_proxy HTTP_PROXY HTTPS_PROXY

XVFB_PID=
WATCH_PID=
DISPLAY_FILE=
cleanup() {
  [[ -n $WATCH_PID ]] && kill "$WATCH_PID" 2>/dev/null
  wineserver -k 2>/dev/null
  [[ -n $XVFB_PID ]] && kill "$XVFB_PID" 2>/dev/null
  [[ -n $DISPLAY_FILE ]] && rm -f "$DISPLAY_FILE"
}
trap cleanup EXIT

wine_quiet() { wine "$@" >/dev/null 2>&1; }

# ---- the prefix ----
if [[ ! -f $WINEPREFIX/system.reg ]]; then
  say "creating the Wine prefix $WINEPREFIX (10-15 s, once)"
  mkdir -p "$WINEPREFIX"
  wine_quiet wineboot -i
  wineserver -w
fi
# Debian's Wine doesn't load its own Tahoma and Marlett (caption buttons, dialogs) until copied in.
for f in /usr/share/wine/fonts/*.ttf; do
  [[ -f $WINEPREFIX/drive_c/windows/Fonts/$(basename "$f") ]] || cp "$f" "$WINEPREFIX/drive_c/windows/Fonts/"
done
# Wine's virtual desktop: it draws frames, keeps exit codes and has no 2-s delay per hidden window.
wine_quiet reg add 'HKCU\Software\Wine\Explorer' /v Desktop /t REG_SZ /d Default /f
wine_quiet reg add 'HKCU\Software\Wine\Explorer\Desktops' /v Default /t REG_SZ /d 1400x900 /f
wineserver -w
# Drive R: is an empty folder of the build tree, so the commands' tests can open a drive root.
mkdir -p "$BUILD/ui-drive-r"
ln -sfn "$BUILD/ui-drive-r" "$WINEPREFIX/dosdevices/r:"

# ---- the stand-in icon font ----
mkdir -p "$FONT_DIR"
if [[ ! -f $FONT_DIR/$FONT_FILE || scripts/make-icon-font.py -nt $FONT_DIR/$FONT_FILE ]]; then
  say "building the stand-in icon font"
  /usr/bin/python3 scripts/make-icon-font.py "$FONT_DIR/$FONT_FILE" || die "the icon font could not be built"
fi
install_icon_font() {
  cp "$FONT_DIR/$FONT_FILE" "$WINEPREFIX/drive_c/windows/Fonts/$FONT_FILE"
  wine_quiet reg add "$FONT_REG" /v "$FONT_VALUE" /t REG_SZ /d "$FONT_FILE" /f
  wineserver -w
}
remove_icon_font() {
  rm -f "$WINEPREFIX/drive_c/windows/Fonts/$FONT_FILE"
  wine_quiet reg delete "$FONT_REG" /v "$FONT_VALUE" /f
  wineserver -w
}
set_dpi() {
  wine_quiet reg add 'HKCU\Control Panel\Desktop' /v LogPixels /t REG_DWORD /d "$1" /f
  wineserver -w
}

# ---- the X server ----
# Xvfb picks a free display itself and writes its number once it accepts connections, so
# runs side by side never share a display (a number chosen from lock files beforehand can be
# taken by another run before this Xvfb starts).
DISPLAY_FILE=$(mktemp "${TMPDIR:-/tmp}/scrivana-xvfb.XXXXXX") || die "cannot create a temporary file"
Xvfb -displayfd 3 -screen 0 1400x900x24 -nolisten tcp 3>"$DISPLAY_FILE" >/dev/null 2>&1 &
XVFB_PID=$!
DISPLAY_NUMBER=
for _ in $(seq 100); do
  # read succeeds only on a whole line: the number is complete once its newline is written.
  if IFS= read -r DISPLAY_NUMBER <"$DISPLAY_FILE" && [[ $DISPLAY_NUMBER =~ ^[0-9]+$ ]]; then
    break
  fi
  DISPLAY_NUMBER=
  kill -0 "$XVFB_PID" 2>/dev/null || break
  sleep 0.1
done
[[ -n $DISPLAY_NUMBER ]] || die "Xvfb did not start (it gave no display number within 10 s)"
export DISPLAY=":$DISPLAY_NUMBER"
say "Xvfb on $DISPLAY"

FAILED=()
run_phase() {
  local name=$1
  shift
  say "phase: $name"
  # A phase that finds no tests (a build tree configured without them) fails rather than passes.
  if ctest --test-dir "$BUILD" --output-on-failure --no-tests=error "$@"; then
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
WATCH_PID=
unset SCRIVANA_SHOT_DIR

if ((${#FAILED[@]})); then
  say "FAILED: ${FAILED[*]}"
  exit 1
fi
say "all Windows UI tests passed"
