#!/usr/bin/env bash
# Sets up what is missing, builds the Windows program and runs it under Wine.
#
#   scripts/run.sh [--repo PATH | PATH] [other program arguments]
#
# The repository given (a Linux or a Windows path) is opened; without one, a small sample
# repository is made in build/sample-repo and opened. On your display when DISPLAY is set;
# otherwise on a private Xvfb display, where the script waits for the window, saves a
# screenshot to build/run-screenshot.png, says so, and ends the program (or, from a
# terminal, leaves it running until you press Enter).
set -uo pipefail
cd "$(dirname "$0")/.." || exit 1
ROOT=$PWD
export SCRIVANA_CACHE=${SCRIVANA_CACHE:-$HOME/.cache/scrivana}
bash scripts/setup.sh || exit 1
source scripts/env.sh || exit 1
cmake --preset windows >/dev/null && cmake --build --preset windows -j"${JOBS:-$(nproc)}" --target scrivana || exit 1
EXE=$ROOT/build/windows/windows/scrivana.exe
[[ -f $EXE ]] || {
  echo "run.sh: $EXE was not built" >&2
  exit 1
}

export WINEPREFIX=${WINEPREFIX:-$SCRIVANA_CACHE/wine-app} WINEARCH=win64 WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
if [[ ! -f $WINEPREFIX/system.reg ]]; then
  echo "run.sh: creating the Wine prefix $WINEPREFIX (10-15 s, once)"
  mkdir -p "$WINEPREFIX"
  wine wineboot -i >/dev/null 2>&1
  wineserver -w
fi
# Debian's Wine draws dialogs and caption buttons only once its own fonts are in the prefix.
for f in /usr/share/wine/fonts/*.ttf; do
  [[ -f $WINEPREFIX/drive_c/windows/Fonts/$(basename "$f") ]] || cp "$f" "$WINEPREFIX/drive_c/windows/Fonts/"
done

# The repository: the "--repo" path, else the first argument that isn't a switch.
ARGS=("$@")
REPO_AT=-1
for i in "${!ARGS[@]}"; do
  if [[ ${ARGS[$i]} == --repo ]]; then
    ((i + 1 < ${#ARGS[@]})) && REPO_AT=$((i + 1))
    break
  fi
done
if ((REPO_AT < 0)); then
  for i in "${!ARGS[@]}"; do
    if [[ ${ARGS[$i]} != --* ]]; then
      REPO_AT=$i
      break
    fi
  done
fi
if ((REPO_AT < 0)); then
  SAMPLE=$ROOT/build/sample-repo
  if [[ ! -e $SAMPLE/spec.md ]]; then
    echo "run.sh: making a sample repository in $SAMPLE"
    mkdir -p "$SAMPLE/.plans/features" "$SAMPLE/.plans/bugs" "$SAMPLE/.plans/tasks"
    printf '# Sample product\n\nA small repository to try Scrivana on.\n' >"$SAMPLE/spec.md"
    for kind in features bugs tasks; do
      printf '# Tavrel folder\nkind = "%s"\nformat = 6\n' "$kind" >"$SAMPLE/.plans/$kind/.tavrel.toml"
    done
    printf -- '---\nid: FEAT-0001\ntype: feature\ntitle: Sign in\nstatus: proposed\npriority: medium\n---\n\n# Sign in\n' \
      >"$SAMPLE/.plans/features/FEAT-0001-sign-in.md"
    printf -- '---\nid: BUG-0001\ntype: bug\ntitle: Crash on start\nstatus: open\n---\n\n# Crash on start\n' \
      >"$SAMPLE/.plans/bugs/BUG-0001-crash-on-start.md"
  fi
  ARGS+=(--repo "$SAMPLE")
  REPO_AT=$((${#ARGS[@]} - 1))
fi
# A Linux path becomes the Windows path Wine gives it (Z:\...).
if [[ -e ${ARGS[$REPO_AT]} ]]; then
  ARGS[REPO_AT]=$(winepath -w "$(realpath "${ARGS[$REPO_AT]}")" 2>/dev/null)
fi
echo "run.sh: starting $EXE ${ARGS[*]}"

if [[ -n ${DISPLAY-} ]]; then
  exec wine "$EXE" "${ARGS[@]}"
fi

# No display: a private Xvfb, Wine's virtual desktop (it draws the window frame), and a
# screenshot once the window is on screen.
DISPLAY_FILE=$(mktemp "${TMPDIR:-/tmp}/scrivana-run.XXXXXX") || exit 1
Xvfb -displayfd 3 -screen 0 1400x900x24 -nolisten tcp 3>"$DISPLAY_FILE" >/dev/null 2>&1 &
XVFB_PID=$!
APP_PID=
# shellcheck disable=SC2317  # run by the EXIT trap
cleanup() {
  [[ -n $APP_PID ]] && kill "$APP_PID" 2>/dev/null
  wineserver -k 2>/dev/null
  kill "$XVFB_PID" 2>/dev/null
  rm -f "$DISPLAY_FILE"
}
trap cleanup EXIT
NUMBER=
for _ in $(seq 100); do
  if IFS= read -r NUMBER <"$DISPLAY_FILE" && [[ $NUMBER =~ ^[0-9]+$ ]]; then break; fi
  NUMBER=
  sleep 0.1
done
[[ -n $NUMBER ]] || {
  echo "run.sh: Xvfb did not start" >&2
  exit 1
}
export DISPLAY=:$NUMBER
echo "run.sh: no display, so the program runs on Xvfb $DISPLAY"
wine explorer /desktop=scrivana,1400x900 "$EXE" "${ARGS[@]}" >/dev/null 2>&1 &
APP_PID=$!
SHOT=$ROOT/build/run-screenshot.png
# The window is up once the screen is no longer one flat colour; then give it time to paint.
UP=
for _ in $(seq 120); do
  kill -0 "$APP_PID" 2>/dev/null || break
  spread=$(import -display "$DISPLAY" -window root -colorspace gray -format '%[fx:standard_deviation]' info: 2>/dev/null)
  if [[ -n $spread && $spread != 0 ]]; then
    UP=1
    break
  fi
  sleep 0.5
done
if [[ -z $UP ]]; then
  echo "run.sh: the window did not appear within 60 s" >&2
  exit 1
fi
sleep 3
import -display "$DISPLAY" -window root "$SHOT" || exit 1
echo "run.sh: the window is up; screenshot: $SHOT"
if [[ -t 0 ]]; then
  read -r -p "run.sh: press Enter to end the program. " _
fi
exit 0
