#!/usr/bin/env bash
# Prepares a Debian 12 machine for both builds and the tests; quick when
# nothing is missing, and safe to run again after a failure (it resumes).
#   1. installs the packages of scripts/apt-packages.txt that are not installed
#      (apt-get update only when something must be installed);
#   2. builds the Windows libraries (scripts/build-windows-deps.sh, cached);
#   3. runs scripts/setup-preview.sh when it exists.
# Nothing under /etc/apt is changed.
#
#   scripts/setup.sh                      all three steps
#   scripts/setup.sh --packages-only      step 1 alone (scripts/test-setup.sh tests it this way)
#   SCRIVANA_APT_PACKAGES=<file> ...      take the package list from <file>
set -euo pipefail

HERE=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
CACHE=${SCRIVANA_CACHE:-$HOME/.cache/scrivana}
LOGS=$CACHE/logs
PACKAGE_LIST=${SCRIVANA_APT_PACKAGES:-$HERE/apt-packages.txt}
export DEBIAN_FRONTEND=noninteractive

fail() {
  echo "setup: $*" >&2
  exit 1
}

PACKAGES_ONLY=
case "${1-}" in
  "") ;;
  --packages-only) PACKAGES_ONLY=1 ;;
  *) fail "unknown argument '$1' (usage: scripts/setup.sh [--packages-only])" ;;
esac
mkdir -p "$LOGS"

T0=$SECONDS
declare -a TIMES=()
# Runs one stage; on failure the stage itself has said what failed.
stage() { # name command...
  local name=$1 t=$SECONDS rc=0
  shift
  echo "==> setup: $name"
  "$@" || rc=$?
  TIMES+=("$(printf '%-26s %4d s' "$name" $((SECONDS - t)))")
  if [ $rc != 0 ]; then
    echo "setup: stage '$name' FAILED after $((SECONDS - t)) s" >&2
    exit $rc
  fi
  echo "    $name: $((SECONDS - t)) s"
}

packages() {
  sed -e 's/#.*//' -e 's/[[:space:]]//g' "$PACKAGE_LIST" | grep -v '^$'
}

# The listed packages that are neither installed nor provided by an installed package
# (Debian's npm is provided by some other builds of nodejs, which conflict with it).
missing_packages() {
  local -A have=()
  local status name provides alt
  while IFS='|' read -r status name provides; do
    # Installed, with no error flag; a half-installed or half-configured package is missing.
    [[ $status == ?i" " ]] || continue
    have[$name]=1
    IFS=',' read -ra provides <<<"$provides"
    for alt in "${provides[@]}"; do
      alt=${alt%%(*}
      alt=${alt//[[:space:]]/}
      [ -n "$alt" ] && have[${alt%%:*}]=1
    done
  done < <(dpkg-query -W -f='${db:Status-Abbrev}|${Package}|${Provides}\n' 2>/dev/null)
  local p
  while read -r p; do
    [ -n "${have[$p]-}" ] || echo "$p"
  done < <(packages)
}

install_packages() {
  [ -f "$PACKAGE_LIST" ] || fail "the package list $PACKAGE_LIST is missing"
  local -a missing
  mapfile -t missing < <(missing_packages)
  if [ ${#missing[@]} = 0 ]; then
    echo "    all $(packages | wc -l) Debian packages are installed"
    return 0
  fi
  echo "    missing: ${missing[*]}"
  local -a SUDO=()
  if [ "$(id -u)" != 0 ]; then
    command -v sudo >/dev/null || fail "installing ${missing[*]} needs root (or sudo)"
    SUDO=(sudo -E)
  fi
  local log=$LOGS/apt.log
  # Another apt or dpkg run (an unattended upgrade, a second setup) holds the
  # lock: wait for it rather than fail.
  local -a LOCK=(-o DPkg::Lock::Timeout=900)
  echo "    apt-get update (log: $log)"
  if ! "${SUDO[@]}" apt-get "${LOCK[@]}" update -q >"$log" 2>&1; then
    tail -n 15 "$log" | sed 's/^/    /' >&2
    fail "apt-get update failed (log: $log)"
  fi
  local p
  local -a unknown=()
  for p in "${missing[@]}"; do
    # Read the whole answer before matching: a grep -q that stops at its first match kills
    # apt-cache with SIGPIPE, and under pipefail that reads as "no candidate".
    local policy
    policy=$(apt-cache policy "$p" 2>/dev/null) || policy=
    [[ $policy == *"Candidate: "[!\(]* ]] || unknown+=("$p")
  done
  [ ${#unknown[@]} = 0 ] || fail "no installable version of: ${unknown[*]} (check the apt sources; log: $log)"
  echo "    apt-get install ${missing[*]} (log: $log)"
  if ! "${SUDO[@]}" apt-get "${LOCK[@]}" install -y -q "${missing[@]}" >>"$log" 2>&1; then
    tail -n 25 "$log" | sed 's/^/    /' >&2
    mapfile -t missing < <(missing_packages)
    fail "apt-get install failed; still missing: ${missing[*]:-none} (log: $log)"
  fi
  mapfile -t missing < <(missing_packages)
  [ ${#missing[@]} = 0 ] || fail "still not installed after apt-get install: ${missing[*]} (log: $log)"
}

windows_deps() {
  bash "$HERE/build-windows-deps.sh"
}

preview() {
  bash "$HERE/setup-preview.sh"
}

stage "Debian packages" install_packages
if [ -z "$PACKAGES_ONLY" ]; then
  stage "Windows libraries" windows_deps
  if [ -f "$HERE/setup-preview.sh" ]; then
    stage "preview page" preview
  fi
fi

echo "==> setup done in $((SECONDS - T0)) s"
printf '    %s\n' "${TIMES[@]}"
