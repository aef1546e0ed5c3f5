#!/usr/bin/env bash
# Proves the README's two commands on a machine that has never seen the project:
#   1. makes a Debian 12 root with debootstrap in a temporary folder, from this machine's
#      apt mirror, with the apt sources a fresh install has (bookworm, -updates, -security);
#   2. copies a clean clone of the checkout's HEAD into it (/root/scrivana);
#   3. runs, as root inside it (chroot, with /proc, /sys and /dev mounted): scripts/test.sh,
#      then scripts/run.sh --selftest (whose setup and build then have nothing left to do; its
#      core cases must pass, its Windows checks fail for want of the icon font);
#   4. prints how long each step and each stage took.
# Takes 10-15 minutes and a few GB in the temporary folder; too slow for every CI run, so run
# it before submitting a change to the setup or test scripts. Needs root and the apt mirror.
#
#   JOBS=6 scripts/test-fresh-machine.sh    build jobs inside the root (default: nproc)
#   SCRIVANA_FRESH_KEEP=1 ...               keep the root afterwards (its path is printed)
#   SCRIVANA_FRESH_MIRROR=<url> ...         another Debian mirror
#   TMPDIR=<dir> ...                        where the temporary folder goes (default /var/tmp)
#
# The mounts live in a private mount namespace (unshare), so they vanish with it whatever
# happens; they are also unmounted when the commands end. The logs of each step stay in
# ${SCRIVANA_CACHE:-$HOME/.cache/scrivana}/logs/fresh-machine-<time>/.
set -uo pipefail
cd "$(dirname "$0")/.." || exit 1
ROOT=$PWD
JOBS=${JOBS:-$(nproc)}
CACHE=${SCRIVANA_CACHE:-$HOME/.cache/scrivana}
LOGS=$CACHE/logs/fresh-machine-$(date +%Y%m%d-%H%M%S)
KEYRING=/usr/share/keyrings/debian-archive-keyring.gpg
SUITE=bookworm

say() { echo "fresh-machine: $*"; }
die() {
  say "$*" >&2
  exit 1
}

[ "$(id -u)" = 0 ] || die "needs root (debootstrap, mount and chroot)"
mkdir -p "$LOGS" || die "cannot create $LOGS"

declare -a TIMES=()
step_time() { # name seconds verdict
  TIMES+=("$(printf '%-44s %5d s  %s' "$1" "$2" "$3")")
}

# ---- tools this script needs on this machine ----
host_tools() {
  local -a need=()
  command -v debootstrap >/dev/null || need+=(debootstrap)
  command -v git >/dev/null || need+=(git)
  command -v unshare >/dev/null || need+=(util-linux)
  [ -f "$KEYRING" ] || need+=(debian-archive-keyring)
  ((${#need[@]})) || return 0
  say "installing ${need[*]} on this machine (log: $LOGS/host-apt.log)"
  export DEBIAN_FRONTEND=noninteractive
  apt-get install -y -q "${need[@]}" >>"$LOGS/host-apt.log" 2>&1 && return 0
  if ! { apt-get update -q && apt-get install -y -q "${need[@]}"; } >>"$LOGS/host-apt.log" 2>&1; then
    die "could not install ${need[*]} (log: $LOGS/host-apt.log)"
  fi
}
host_tools

# ---- this machine's Debian mirror ----
# The first enabled "deb" source for the given suite, from sources.list and sources.list.d
# (one-line and deb822 formats).
mirror_for() { # suite
  local suite=$1 f uri
  for f in /etc/apt/sources.list /etc/apt/sources.list.d/*.list /etc/apt/sources.list.d/*.sources; do
    [ -f "$f" ] || continue
    if [[ $f == *.sources ]]; then
      uri=$(awk -v suite="$suite" '
        function flush() {
          if (types ~ /(^| )deb( |$)/ && (" " suites " ") ~ (" " suite " ") && enabled != "no" && uris != "") {
            split(uris, u, " "); print u[1]; found = 1; exit
          }
          types = uris = suites = enabled = ""
        }
        /^[ \t]*#/ { next }
        /^[ \t]*$/ { flush(); next }
        { key = tolower($1); sub(/^[^:]*:[ \t]*/, ""); val = $0 }
        key == "types:" { types = val } key == "uris:" { uris = val }
        key == "suites:" { suites = val } key == "enabled:" { enabled = tolower(val) }
        END { if (!found) flush() }' "$f")
    else
      uri=$(awk -v suite="$suite" '
        $1 == "deb" {
          i = 2; if ($i ~ /^\[/) { while ($i !~ /\]$/) i++; i++ }
          if ($(i + 1) == suite) { print $i; exit }
        }' "$f")
    fi
    if [ -n "$uri" ]; then
      echo "$uri"
      return 0
    fi
  done
}
MIRROR=${SCRIVANA_FRESH_MIRROR:-$(mirror_for "$SUITE")}
MIRROR=${MIRROR:-http://deb.debian.org/debian}
SECURITY=$(mirror_for "$SUITE-security")
SECURITY=${SECURITY:-http://deb.debian.org/debian-security}
MIRROR=${MIRROR%/} SECURITY=${SECURITY%/}
say "mirror: $MIRROR (security: $SECURITY)"

# ---- the temporary folder and its cleanup ----
WORK=$(mktemp -d "${TMPDIR:-/var/tmp}/scrivana-fresh.XXXXXX") || die "cannot create a temporary folder"
R=$WORK/root
mounts_under() { # folder: mount points at or below it, deepest first
  awk -v r="$1" '$5 == r || index($5, r "/") == 1 { print $5 }' /proc/self/mountinfo | sort -r
}
cleanup() {
  local pid m left
  # Processes still running in the root (a Wine server, an X server): end them by id.
  for pid in /proc/[0-9]*; do
    [ "$(readlink "$pid/root" 2>/dev/null)" = "$R" ] && kill "${pid#/proc/}" 2>/dev/null
  done
  sleep 1
  for pid in /proc/[0-9]*; do
    [ "$(readlink "$pid/root" 2>/dev/null)" = "$R" ] && kill -9 "${pid#/proc/}" 2>/dev/null
  done
  # Nothing should be mounted here (the mounts were private); if something is, unmount it.
  while read -r m; do umount "$m" 2>/dev/null || umount -l "$m"; done < <(mounts_under "$R")
  left=$(mounts_under "$R")
  if [ -n "$left" ]; then
    say "still mounted, so $WORK is left in place: $left" >&2
  elif [ -n "${SCRIVANA_FRESH_KEEP:-}" ]; then
    say "the root is kept: $R"
  else
    rm -rf --one-file-system "$WORK"
  fi
}
trap cleanup EXIT
trap 'exit 130' INT TERM

# ---- 1. the Debian root ----
t=$SECONDS
say "debootstrap $SUITE into $R (log: $LOGS/debootstrap.log)"
if ! debootstrap --keyring="$KEYRING" "$SUITE" "$R" "$MIRROR" >"$LOGS/debootstrap.log" 2>&1; then
  tail -n 20 "$LOGS/debootstrap.log" | sed 's/^/    /' >&2
  die "debootstrap failed (log: $LOGS/debootstrap.log)"
fi
# The apt sources of a fresh install; the network settings of this machine (name servers,
# and the local certificate authorities that ca-certificates adds to the system store when
# setup installs it); no service started by a package (no init system runs in a chroot).
rm -f "$R/etc/apt/sources.list"
cat >"$R/etc/apt/sources.list.d/debian.sources" <<EOF
Types: deb
URIs: $MIRROR
Suites: $SUITE $SUITE-updates
Components: main
Signed-By: /usr/share/keyrings/debian-archive-keyring.gpg

Types: deb
URIs: $SECURITY
Suites: $SUITE-security
Components: main
Signed-By: /usr/share/keyrings/debian-archive-keyring.gpg
EOF
cp -L /etc/resolv.conf "$R/etc/resolv.conf"
if compgen -G '/usr/local/share/ca-certificates/*.crt' >/dev/null; then
  mkdir -p "$R/usr/local/share/ca-certificates"
  cp /usr/local/share/ca-certificates/*.crt "$R/usr/local/share/ca-certificates/"
fi
[ -s "$R/etc/hosts" ] || printf '127.0.0.1\tlocalhost\n::1\t\tlocalhost ip6-localhost ip6-loopback\n' >"$R/etc/hosts"
printf '#!/bin/sh\nexit 101\n' >"$R/usr/sbin/policy-rc.d"
chmod +x "$R/usr/sbin/policy-rc.d"
step_time "debootstrap $SUITE" $((SECONDS - t)) ok

# ---- 2. a clean clone of HEAD ----
t=$SECONDS
HEAD=$(git rev-parse HEAD) || die "not a git checkout: $ROOT"
[ -z "$(git status --porcelain --untracked-files=no)" ] ||
  say "note: the checkout has uncommitted changes; the clone has HEAD ($HEAD) only"
if ! { git clone -q --no-hardlinks "$ROOT" "$R/root/scrivana" &&
  git -C "$R/root/scrivana" checkout -q --detach "$HEAD"; } >"$LOGS/clone.log" 2>&1; then
  die "cloning $ROOT failed (log: $LOGS/clone.log)"
fi
step_time "clean clone of ${HEAD:0:12}" $((SECONDS - t)) ok

# ---- 3. the README's commands, as root in the root ----
# Runs one command line in the root, in its own mount namespace: /proc, /sys and /dev are
# mounted there and gone when the namespace ends, whatever happens to this script.
in_root() { # root command-line jobs
  local r=$1 cmd=$2 jobs=$3 rc
  mount -t proc proc "$r/proc" || return 90
  mount -t sysfs sysfs "$r/sys" || mount --rbind /sys "$r/sys" || return 91
  mount --rbind /dev "$r/dev" || return 92
  local -a env=(HOME=/root USER=root LOGNAME=root SHELL=/bin/bash TERM=dumb LANG=C.UTF-8
    PATH=/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin JOBS="$jobs" SCRIVANA_JOBS="$jobs")
  local v
  for v in http_proxy https_proxy no_proxy HTTP_PROXY HTTPS_PROXY NO_PROXY; do
    [ -n "${!v:-}" ] && env+=("$v=${!v}")
  done
  chroot "$r" /usr/bin/env -i "${env[@]}" /bin/bash -c "cd /root/scrivana && $cmd"
  rc=$?
  umount -R "$r/dev" "$r/sys" "$r/proc" 2>/dev/null
  return $rc
}
run_in_root() { # name log command-line
  local name=$1 log=$2 cmd=$3 t=$SECONDS rc
  say "running $name (log: $log)"
  unshare --mount --propagation private bash -c "$(declare -f in_root); in_root \"\$@\"" \
    in_root "$R" "$cmd" "$JOBS" 2>&1 | tee "$log"
  rc=${PIPESTATUS[0]}
  case $rc in
    90 | 91 | 92) say "mounting /proc, /sys or /dev in the root failed (exit $rc)" >&2 ;;
  esac
  if [ "$rc" = 0 ]; then
    step_time "$name" $((SECONDS - t)) ok
  else
    step_time "$name" $((SECONDS - t)) "FAILED (exit $rc)"
    FAILED+=("$name")
  fi
}
FAILED=()
run_in_root "scripts/test.sh" "$LOGS/test.log" "scripts/test.sh"
# The program runs its self-test and exits; bounded in case it waits for input instead. run.sh's
# Wine prefix has no icon font, so the Windows checks fail there as they must (exit code 1); the
# core's cases must all pass (scripts/test.sh has checked every line, with and without the font).
run_in_root "scripts/run.sh --selftest" "$LOGS/run.log" \
  "timeout 1200 scripts/run.sh --selftest >/root/selftest.txt 2>&1; rc=\$?; cat /root/selftest.txt; [ \$rc = 1 ] && grep -qx 'Self-test passed.' /root/selftest.txt && grep -qx 'Windows UI self-test FAILED.' /root/selftest.txt"

# ---- 4. the times ----
echo
echo "==> fresh machine: Debian $SUITE from $MIRROR, JOBS=$JOBS, $(nproc) cores"
printf '  %s\n' "${TIMES[@]}"
# setup.sh's own lines: one per step ("    Debian packages: 162 s") and any failure.
setup_lines() { # log
  grep -E '^    (Debian packages|Windows libraries|preview page): [0-9]+ s$|^setup: |^==> setup done in' "$1" |
    sed 's/^ */  /'
}
echo
echo "==> setup on the fresh machine (its first run, inside scripts/test.sh)"
setup_lines "$LOGS/test.log"
echo
echo "==> scripts/test.sh stage times on the fresh machine"
sed -n '/^==> Stage times/,$p' "$LOGS/test.log" | tail -n +2 | sed 's/^/  /'
echo
echo "==> setup in scripts/run.sh afterwards"
setup_lines "$LOGS/run.log"
echo "logs: $LOGS"
if ((${#FAILED[@]})); then
  say "FAILED: ${FAILED[*]}"
  exit 1
fi
say "the README's commands passed on a fresh Debian 12 machine"
