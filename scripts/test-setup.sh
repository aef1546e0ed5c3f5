#!/usr/bin/env bash
# Tests the package step of scripts/setup.sh (`scripts/setup.sh --packages-only`) on a
# machine that looks fresh: stand-in apt-get, apt-cache, dpkg-query, id and sudo answer
# from a state folder per case, and the PATH holds nothing else but a few basic tools,
# so the real apt is never reached. Each case checks the exit code, the messages and the
# apt calls made. Runs in a second or two; needs no network and no root.
set -uo pipefail
HERE=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd) || exit 1
SETUP=$HERE/setup.sh
REAL_LIST=$HERE/apt-packages.txt

TMP=$(mktemp -d "${TMPDIR:-/tmp}/scrivana-test-setup.XXXXXX") || exit 1
trap 'rm -rf "$TMP"' EXIT

# ---- the PATH setup.sh sees: stand-ins first, then links to basic tools only ----
BIN=$TMP/bin SUDO_BIN=$TMP/sudo-bin TOOLS=$TMP/tools
mkdir -p "$BIN" "$SUDO_BIN" "$TOOLS"
for t in bash env cat sed grep wc mkdir dirname tail head cut sort tr rm mv; do
  p=$(command -v "$t") || {
    echo "test-setup: $t is not installed" >&2
    exit 1
  }
  ln -s "$p" "$TOOLS/$t"
done

# State of one case, in $FAKE:
#   status           dpkg's database: "<Status-Abbrev>|<package>|<provides>" per line
#   candidates       "<package> <candidate>" per line; "(none)" for no candidate;
#                    a package not listed is unknown to apt
#   update-fails     apt-get update fails
#   install-breaks   packages whose installation fails (apt-get install exits 100)
#   install-ignores  packages apt-get install reports done but does not install
#   uid              what `id -u` answers (0 when absent)
#   calls            every apt-get, apt-cache and sudo call, one per line
cat >"$BIN/dpkg-query" <<'EOF'
#!/usr/bin/env bash
# dpkg-query -W -f=FORMAT [package...]
fmt='${Package}\n'
args=()
for a in "$@"; do
  case $a in
    -W) ;;
    -f=*) fmt=${a#-f=} ;;
    *) args+=("$a") ;;
  esac
done
show() { # status name provides
  local out=$fmt
  out=${out//'${db:Status-Abbrev}'/$1}
  out=${out//'${Package}'/$2}
  out=${out//'${Provides}'/$3}
  printf '%s' "${out//'\n'/$'\n'}"
}
rc=0
if ((${#args[@]} == 0)); then
  while IFS='|' read -r st name prov; do show "$st" "$name" "$prov"; done <"$FAKE/status"
  exit 0
fi
for want in "${args[@]}"; do
  line=$(grep -m1 "^[^|]*|$want|" "$FAKE/status") || {
    echo "dpkg-query: no packages found matching $want" >&2
    rc=1
    continue
  }
  IFS='|' read -r st name prov <<<"$line"
  show "$st" "$name" "$prov"
done
exit $rc
EOF

cat >"$BIN/apt-cache" <<'EOF'
#!/usr/bin/env bash
echo "apt-cache $*" >>"$FAKE/calls"
[ "${1-}" = policy ] || exit 100
shift
for p in "$@"; do
  cand=$(sed -n "s/^$p //p" "$FAKE/candidates")
  if [ -z "$cand" ]; then
    echo "N: Unable to locate package $p" >&2
    continue
  fi
  printf '%s:\n  Installed: (none)\n  Candidate: %s\n  Version table:\n' "$p" "$cand"
  [ "$cand" = "(none)" ] && continue
  # A long version table, as for a package with many versions on several mirrors: far more
  # than a pipe holds, so a reader that stops early makes this writer die of SIGPIPE.
  for ((i = 1; i <= 1500; i++)); do
    printf '     %s~old%d 500\n        500 http://deb.debian.org/debian bookworm/main amd64 Packages\n' "$cand" "$i"
  done
done
EOF

cat >"$BIN/apt-get" <<'EOF'
#!/usr/bin/env bash
echo "apt-get $*" >>"$FAKE/calls"
cmd=
pkgs=()
while (($#)); do
  case $1 in
    -o) shift ;;
    -y | -q | -qq) ;;
    update | install) cmd=$1 ;;
    *) pkgs+=("$1") ;;
  esac
  shift
done
listed() { [ -f "$FAKE/$1" ] && grep -qx -- "$2" "$FAKE/$1"; }
case $cmd in
  update)
    if [ -e "$FAKE/update-fails" ]; then
      echo "Err:1 http://deb.debian.org/debian bookworm InRelease"
      echo "E: Failed to fetch http://deb.debian.org/debian/dists/bookworm/InRelease  Temporary failure resolving 'deb.debian.org'" >&2
      exit 100
    fi
    echo "Reading package lists..."
    ;;
  install)
    rc=0
    for p in "${pkgs[@]}"; do
      if listed install-breaks "$p"; then
        echo "dpkg: error processing package $p (--configure):" >&2
        rc=100
        continue
      fi
      listed install-ignores "$p" && continue
      grep -v "^[^|]*|$p|" "$FAKE/status" >"$FAKE/status.new"
      echo "ii |$p|" >>"$FAKE/status.new"
      mv "$FAKE/status.new" "$FAKE/status"
      echo "Setting up $p (1.0-1) ..."
    done
    ((rc == 0)) || echo "E: Sub-process /usr/bin/dpkg returned an error code (1)" >&2
    exit $rc
    ;;
  *) exit 100 ;;
esac
EOF

cat >"$BIN/id" <<'EOF'
#!/usr/bin/env bash
[ "${1-}" = -u ] || exit 1
if [ -f "$FAKE/uid" ]; then cat "$FAKE/uid"; else echo 0; fi
EOF

cat >"$SUDO_BIN/sudo" <<'EOF'
#!/usr/bin/env bash
echo "sudo $*" >>"$FAKE/calls"
[ "${1-}" = -E ] && shift
exec "$@"
EOF
chmod +x "$BIN"/* "$SUDO_BIN"/*

# ---- cases ----
FAILURES=0 PASSED=0 CASE='' CASE_OK=''
FAKE='' CACHE='' LIST='' OUT='' ERR='' RC=''

# Starts a case: a fresh state folder, cache and package list.
begin() { # name
  CASE=$1 CASE_OK=1
  FAKE=$TMP/case-$((PASSED + FAILURES))
  CACHE=$FAKE/cache
  mkdir -p "$FAKE"
  # Essential packages a fresh machine has, none of them on any list here.
  printf '%s\n' 'ii |bash|' 'ii |mawk|awk' 'ii |coreutils|' >"$FAKE/status"
  : >"$FAKE/candidates"
  : >"$FAKE/calls"
  LIST=$FAKE/apt-packages.txt
}
list() { printf '%s\n' "$@" >"$LIST"; }
available() { # package... : all with a candidate
  local p
  for p in "$@"; do echo "$p 1.0-1" >>"$FAKE/candidates"; done
}
installed() { # status package [provides]
  echo "$1|$2|${3-}" >>"$FAKE/status"
}

# Runs setup.sh with the stand-ins: its arguments, --packages-only when none are given.
# WITH_SUDO='' leaves the stand-in sudo off the PATH.
run_setup() {
  local -a args=("$@") path=("$BIN" "$TOOLS")
  ((${#args[@]})) || args=(--packages-only)
  [ -n "${WITH_SUDO-1}" ] && path=("$BIN" "$SUDO_BIN" "$TOOLS")
  OUT=$FAKE/stdout ERR=$FAKE/stderr
  local IFS=:
  env -i PATH="${path[*]}" HOME="$FAKE/home" FAKE="$FAKE" SCRIVANA_CACHE="$CACHE" \
    SCRIVANA_APT_PACKAGES="$LIST" bash "$SETUP" "${args[@]}" >"$OUT" 2>"$ERR"
  RC=$?
}

bad() {
  if [ -n "$CASE_OK" ]; then
    echo "FAIL - $CASE"
    CASE_OK=
  fi
  echo "    $*"
}
expect_rc() { [ "$RC" = "$1" ] || bad "exit code $RC, expected $1"; }
expect_out() { grep -qxF -- "$1" "$OUT" || bad "stdout lacks the line: $1"; }
expect_err() { grep -qxF -- "$1" "$ERR" || bad "stderr lacks the line: $1"; }
expect_out_prefix() { grep -q "^$(printf '%s' "$1" | sed 's/[][\.*^$/]/\\&/g')" "$OUT" || bad "stdout lacks a line starting: $1"; }
expect_no_out() { ! grep -qF -- "$1" "$OUT" "$ERR" || bad "output has: $1"; }
expect_calls() { # the exact apt calls, in order
  local want
  want=$(printf '%s\n' "$@")
  if [ "$(cat "$FAKE/calls")" != "$want" ]; then
    bad "apt calls differ; expected:"
    printf '%s\n' "$@" | sed 's/^/        /'
    echo "    made:"
    sed 's/^/        /' "$FAKE/calls"
  fi
}
end() {
  if [ -n "$CASE_OK" ]; then
    echo "ok - $CASE"
    PASSED=$((PASSED + 1))
  else
    FAILURES=$((FAILURES + 1))
    echo "    --- stdout"
    sed 's/^/    | /' "$OUT"
    echo "    --- stderr"
    sed 's/^/    | /' "$ERR"
  fi
}

UPDATE="apt-get -o DPkg::Lock::Timeout=900 update -q"
INSTALL="apt-get -o DPkg::Lock::Timeout=900 install -y -q"

begin "the stand-in apt-cache's answer is longer than a pipe holds"
available alpha
bytes=$(env -i PATH="$BIN:$TOOLS" FAKE="$FAKE" apt-cache policy alpha | wc -c)
((bytes > 100000)) || bad "apt-cache policy alpha gave $bytes bytes"
end

# The project's own list on a fresh machine: everything missing, every policy answer long.
begin "fresh machine: every package of scripts/apt-packages.txt is missing, then installed"
# Read with awk here, not with setup.sh's own reader.
mapfile -t ALL < <(awk '{ sub(/#.*/, ""); gsub(/[ \t\r]/, "") } $0 != ""' "$REAL_LIST")
cp "$REAL_LIST" "$LIST"
available "${ALL[@]}"
run_setup
expect_rc 0
for p in git shellcheck cmake g++ clang-format wine64 nodejs npm chromium python3-fonttools; do
  [[ " ${ALL[*]} " == *" $p "* ]] || bad "scripts/apt-packages.txt lacks $p"
done
expect_out "==> setup: Debian packages"
expect_out "    missing: ${ALL[*]}"
expect_out "    apt-get update (log: $CACHE/logs/apt.log)"
expect_out "    apt-get install ${ALL[*]} (log: $CACHE/logs/apt.log)"
expect_out_prefix "    Debian packages: "
expected_calls=("$UPDATE")
for p in "${ALL[@]}"; do expected_calls+=("apt-cache policy $p"); done
expected_calls+=("$INSTALL ${ALL[*]}")
expect_calls "${expected_calls[@]}"
grep -q "^Setting up npm " "$CACHE/logs/apt.log" || bad "apt-get's output is not in $CACHE/logs/apt.log"
[ -s "$ERR" ] && bad "stderr is not empty"
end

begin "a later run on the same machine finds everything installed and calls no apt"
cp "$REAL_LIST" "$LIST"
for p in "${ALL[@]}"; do installed "ii " "$p"; done
run_setup
expect_rc 0
expect_out "    all ${#ALL[@]} Debian packages are installed"
expect_calls
end

begin "the list's comments, blank lines, spaces and a last line without newline"
printf '# tools\n\n  alpha   # the first\n\tbeta\n#gamma\ndelta ' >"$LIST"
available alpha beta delta
run_setup
expect_rc 0
expect_out "    missing: alpha beta delta"
expect_calls "$UPDATE" "apt-cache policy alpha" "apt-cache policy beta" "apt-cache policy delta" \
  "$INSTALL alpha beta delta"
end

begin "installed, held, half-installed and provided packages"
list alpha beta gamma npm awk delta
installed "ii " alpha
installed "hi " beta                                 # held, installed
installed "iF " gamma                                # half-configured by an interrupted run
installed "ii " nodejs "nodejs-dev, npm (= 9.2.0)"   # a nodejs build that provides npm
installed "un " delta                                # known to dpkg, not installed
available gamma delta
run_setup
expect_rc 0
expect_out "    missing: gamma delta"
expect_calls "$UPDATE" "apt-cache policy gamma" "apt-cache policy delta" "$INSTALL gamma delta"
end

begin "a package with no candidate and one apt doesn't know stop before installing anything"
list alpha virtual beta ghost
available alpha beta
echo "virtual (none)" >>"$FAKE/candidates"
run_setup
expect_rc 1
expect_err "setup: no installable version of: virtual ghost (check the apt sources; log: $CACHE/logs/apt.log)"
expect_calls "$UPDATE" "apt-cache policy alpha" "apt-cache policy virtual" "apt-cache policy beta" \
  "apt-cache policy ghost"
expect_no_out "apt-get install"
end

begin "apt-get update fails"
list alpha
available alpha
touch "$FAKE/update-fails"
run_setup
expect_rc 1
expect_err "setup: apt-get update failed (log: $CACHE/logs/apt.log)"
expect_err "    E: Failed to fetch http://deb.debian.org/debian/dists/bookworm/InRelease  Temporary failure resolving 'deb.debian.org'"
expect_calls "$UPDATE"
end

begin "apt-get install fails: the message names what is still missing"
list alpha beta gamma
available alpha beta gamma
echo beta >"$FAKE/install-breaks"
run_setup
expect_rc 1
expect_out "    apt-get install alpha beta gamma (log: $CACHE/logs/apt.log)"
expect_err "setup: apt-get install failed; still missing: beta (log: $CACHE/logs/apt.log)"
expect_err "    E: Sub-process /usr/bin/dpkg returned an error code (1)"
end

begin "apt-get install reports success but leaves a package out"
list alpha beta
available alpha beta
echo alpha >"$FAKE/install-ignores"
run_setup
expect_rc 1
expect_err "setup: still not installed after apt-get install: alpha (log: $CACHE/logs/apt.log)"
end

begin "a run that failed is resumed: only what is still missing is installed"
list alpha beta gamma
available alpha beta gamma
echo gamma >"$FAKE/install-breaks"
run_setup
expect_rc 1
rm "$FAKE/install-breaks"
: >"$FAKE/calls"
run_setup
expect_rc 0
expect_out "    missing: gamma"
expect_calls "$UPDATE" "apt-cache policy gamma" "$INSTALL gamma"
end

begin "not root: apt runs through sudo -E"
list alpha
available alpha
echo 1000 >"$FAKE/uid"
run_setup
expect_rc 0
expect_calls "sudo -E $UPDATE" "$UPDATE" "apt-cache policy alpha" "sudo -E $INSTALL alpha" "$INSTALL alpha"
end

begin "not root and no sudo: a clear message, no apt call"
list alpha
available alpha
echo 1000 >"$FAKE/uid"
WITH_SUDO='' run_setup
expect_rc 1
expect_err "setup: installing alpha needs root (or sudo)"
expect_calls
end

begin "the package list is missing"
run_setup
expect_rc 1
expect_err "setup: the package list $LIST is missing"
expect_calls
end

begin "an unknown argument is refused"
list alpha
run_setup --package-only
expect_rc 1
expect_err "setup: unknown argument '--package-only' (usage: scripts/setup.sh [--packages-only])"
expect_calls
end

echo "test-setup: $PASSED passed, $FAILURES failed"
((FAILURES == 0))
