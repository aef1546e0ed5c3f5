# shellcheck shell=bash
# What the scripts that run Windows programs under Wine on a private X server share
# (test-windows-gui.sh, test-selftest.sh, bench-windows-*.sh): the environment of a named
# Wine prefix in the cache, the prefix itself, the stand-in icon font and an Xvfb on a
# display of its own. Once wine_env has run, the script's exit (success, failure, Ctrl+C,
# SIGTERM) stops the prefix's Wine server and the X server.
#
# Sourced from the repository root by a script that defines say and die. In order:
#   wine_env <name>          WINEPREFIX=$cache/wine-<name> and the rest of Wine's
#                            environment; sets the EXIT trap
#   wine_env_prepare         creates the prefix once and copies Wine's own fonts in
#   wine_env_require_prefix  fails unless scripts/test-windows-gui.sh made the prefix
#   wine_env_start_xvfb      starts Xvfb on a free display and exports DISPLAY
# and, for the stand-in icon font, need_icon_font_tools, build_icon_font, install_icon_font
# and remove_icon_font. A background process the exit should stop first goes into
# WINE_ENV_STOP.

WINE_ENV_CACHE=${SCRIVANA_CACHE:-$HOME/.cache/scrivana}
FONT_DIR=$WINE_ENV_CACHE/test-icon-font
FONT_FILE=scrivana-test-icons.ttf
FONT_REG='HKLM\Software\Microsoft\Windows NT\CurrentVersion\Fonts'
FONT_VALUE='Segoe Fluent Icons (TrueType)'

XVFB_PID=
DISPLAY_FILE=
WINE_ENV_STOP=()

wine_env_stop() {
  local pid
  for pid in "${WINE_ENV_STOP[@]}"; do
    kill "$pid" 2>/dev/null
  done
  wineserver -k 2>/dev/null
  if [[ -n $XVFB_PID ]]; then
    kill "$XVFB_PID" 2>/dev/null
    # Gone before the script returns, so no run leaves an X server behind.
    wait "$XVFB_PID" 2>/dev/null
  fi
  [[ -n $DISPLAY_FILE ]] && rm -f "$DISPLAY_FILE"
}

wine_env() { # name
  export WINEPREFIX=$WINE_ENV_CACHE/wine-$1 WINEARCH=win64 WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
  # Loopback and proxies don't matter here, but Wine's services must not wait on one.
  unset http_proxy https_proxy HTTP_PROXY HTTPS_PROXY
  trap wine_env_stop EXIT
}

wine_quiet() { wine "$@" >/dev/null 2>&1; }

wine_env_prepare() {
  if [[ ! -f $WINEPREFIX/system.reg ]]; then
    say "creating the Wine prefix $WINEPREFIX (10-15 s, once)"
    mkdir -p "$WINEPREFIX"
    wine_quiet wineboot -i
    wineserver -w
  fi
  # Debian's Wine doesn't load its own Tahoma and Marlett (caption buttons, dialogs) until copied in.
  local f
  for f in /usr/share/wine/fonts/*.ttf; do
    [[ -f $WINEPREFIX/drive_c/windows/Fonts/$(basename "$f") ]] || cp "$f" "$WINEPREFIX/drive_c/windows/Fonts/"
  done
}

wine_env_require_prefix() {
  [[ -f $WINEPREFIX/system.reg ]] || die "run scripts/test-windows-gui.sh once to prepare $WINEPREFIX"
}

# Xvfb picks a free display itself and writes its number once it accepts connections, so
# runs side by side never share a display (a number chosen from lock files beforehand can be
# taken by another run before this Xvfb starts).
wine_env_start_xvfb() {
  DISPLAY_FILE=$(mktemp "${TMPDIR:-/tmp}/scrivana-xvfb.XXXXXX") || die "cannot create a temporary file"
  Xvfb -displayfd 3 -screen 0 1400x900x24 -nolisten tcp 3>"$DISPLAY_FILE" >/dev/null 2>&1 &
  XVFB_PID=$!
  local number=
  for _ in $(seq 100); do
    # read succeeds only on a whole line: the number is complete once its newline is written.
    if IFS= read -r number <"$DISPLAY_FILE" && [[ $number =~ ^[0-9]+$ ]]; then
      break
    fi
    number=
    kill -0 "$XVFB_PID" 2>/dev/null || break
    sleep 0.1
  done
  [[ -n $number ]] || die "Xvfb did not start (it gave no display number within 10 s)"
  export DISPLAY=":$number"
}

need_icon_font_tools() {
  if ! { [[ -x /usr/bin/python3 ]] && /usr/bin/python3 -c 'import fontTools' 2>/dev/null; }; then
    die "fontTools for /usr/bin/python3 is missing (Debian package python3-fonttools)"
  fi
}

build_icon_font() {
  mkdir -p "$FONT_DIR"
  if [[ ! -f $FONT_DIR/$FONT_FILE || scripts/make-icon-font.py -nt $FONT_DIR/$FONT_FILE ]]; then
    say "building the stand-in icon font"
    /usr/bin/python3 scripts/make-icon-font.py "$FONT_DIR/$FONT_FILE" || die "the icon font could not be built"
  fi
}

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
