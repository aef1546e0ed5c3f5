#!/usr/bin/env bash
# Builds the Windows (x86-64, mingw-w64, static) libraries the core links, from
# Debian bookworm's source packages, so both targets use the same upstream code
# with Debian's patches applied.
#
#   scripts/build-windows-deps.sh          build what is missing
#   SCRIVANA_CACHE=/some/dir ...           put the cache somewhere else
#   SCRIVANA_KEEP_DEPS_BUILD=1 ...         keep sources and build trees afterwards
#
# Everything lives outside the checkout, in one folder per recipe
# (see scripts/env.sh for the recipe id):
#   <cache>/windows-deps/<recipe-id>/{apt,downloads,src,build,logs,stamps,prefix}
# Each library has a stamp file: a finished library is skipped, a failed run
# resumes with the library that failed. Nothing under /etc/apt is touched; the
# deb-src lines live in a private apt folder.
#
# Debian revisions are not pinned (superseded ones vanish from the mirror); the
# upstream version is checked instead, and a change stops the build.
set -euo pipefail

HERE=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
ROOT=$(dirname "$HERE")
# shellcheck source=scripts/env.sh
SCRIVANA_ENV_QUIET=1 source "$HERE/env.sh"

W=$SCRIVANA_DEPS_DIR
PFX=$MINGWDEPS_PREFIX
APTD=$W/apt DL=$W/downloads SRC=$W/src BLD=$W/build LOG=$W/logs ST=$W/stamps
TC=$ROOT/cmake/mingw-w64-x86_64.cmake
JOBS=${SCRIVANA_JOBS:-$(nproc)}

die() {
  echo "build-windows-deps: $*" >&2
  exit 1
}

up_to_date() {
  if [ -e "$ST/all.done" ] && [ -d "$PFX/lib" ]; then
    echo "Windows dependencies up to date (recipe $SCRIVANA_DEPS_RECIPE): $PFX"
    exit 0
  fi
}
up_to_date

# Several checkouts on one machine share the cache: one build per recipe at a
# time, the others wait for it and then find it done.
mkdir -p "$W"
exec 9>"$W/lock"
if ! flock -n 9; then
  echo "Another build of recipe $SCRIVANA_DEPS_RECIPE is running; waiting for it"
  flock 9
  up_to_date
fi

# Source package, upstream version the recipe was written for.
SOURCES=(
  "libyaml 0.2.5"
  "cmark-gfm 0.29.0.gfm.6"
  "pcre2 10.42"
  "libzip 1.7.3"
  "libxml2 2.9.14"
  "freetype 2.12.1"
  "poppler 22.12.0"
  "libspng 0.7.3"
  "nghttp2 1.52.0"
  "curl 7.88.1"
  "utf8proc 2.8.0"
  "fmtlib 9.1.0"
  "nlohmann-json3 3.11.2"
  "tomlplusplus 3.3.0"
  "googletest 1.12.1"
  "benchmark 1.7.1"
  "cpp-httplib 0.11.4"
)
# Header-only libraries whose source may be missing from the mirror: the binary
# -dev package of the same Debian version carries the very same headers.
declare -A HEADER_FALLBACK=([tomlplusplus]=libtomlplusplus-dev [fmtlib]=libfmt-dev
  [nlohmann-json3]=nlohmann-json3-dev)

for tool in x86_64-w64-mingw32-gcc-posix x86_64-w64-mingw32-g++-posix cmake ninja dpkg-source apt-get; do
  command -v "$tool" >/dev/null || die "missing tool $tool: run scripts/setup.sh (it installs scripts/apt-packages.txt)"
done
[ -e /usr/x86_64-w64-mingw32/lib/libz.a ] ||
  die "missing the Windows zlib (/usr/x86_64-w64-mingw32/lib/libz.a): install libz-mingw-w64-dev"
[ -e /usr/share/keyrings/debian-archive-keyring.gpg ] ||
  die "missing /usr/share/keyrings/debian-archive-keyring.gpg: install debian-archive-keyring"

mkdir -p "$APTD/lists/partial" "$APTD/cache/archives/partial" "$DL" "$SRC" "$BLD" "$LOG" "$ST" "$PFX"

# Upstream part of a Debian version: no epoch, no Debian revision, no repack suffix.
upstream_of() {
  local v=${1#*:}
  v=${v%-*}
  echo "${v%%+*}"
}

# ---------------------------------------------------------------- sources
APT=(-o "Dir::Etc::SourceParts=$APTD" -o Dir::Etc::SourceList=/dev/null
  -o "Dir::State::Lists=$APTD/lists" -o "Dir::Cache=$APTD/cache"
  -o APT::Sandbox::User=root)

fetch_sources() {
  cat >"$APTD/src.sources" <<'EOF'
Types: deb-src
URIs: http://deb.debian.org/debian
Suites: bookworm bookworm-updates
Components: main
Signed-By: /usr/share/keyrings/debian-archive-keyring.gpg

Types: deb-src
URIs: http://deb.debian.org/debian-security
Suites: bookworm-security
Components: main
Signed-By: /usr/share/keyrings/debian-archive-keyring.gpg
EOF
  local need=0 entry
  for entry in "${SOURCES[@]}"; do
    [ -e "$ST/src-${entry%% *}.done" ] || need=1
  done
  [ $need = 1 ] || return 0
  apt-get "${APT[@]}" update -qq >"$LOG/apt-update.log" 2>&1 ||
    die "apt-get update of the private deb-src lists failed (log: $LOG/apt-update.log)"
  for entry in "${SOURCES[@]}"; do
    fetch_one "${entry% *}" "${entry#* }"
  done
}

# Newest first, by Debian's ordering.
sort_versions_desc() {
  local -a vs=("$@")
  local i j t
  for ((i = 0; i < ${#vs[@]}; i++)); do
    for ((j = i + 1; j < ${#vs[@]}; j++)); do
      if dpkg --compare-versions "${vs[j]}" gt "${vs[i]}"; then
        t=${vs[i]} vs[i]=${vs[j]} vs[j]=$t
      fi
    done
  done
  printf '%s\n' "${vs[@]}"
}

fetch_one() {
  local pkg=$1 want=$2 v got="" seen=""
  [ -e "$ST/src-$pkg.done" ] && return 0
  local -a versions
  mapfile -t versions < <(apt-cache "${APT[@]}" showsrc "$pkg" 2>/dev/null | sed -n 's/^Version: //p' | sort -u)
  [ ${#versions[@]} -gt 0 ] || die "source package $pkg not found in bookworm's deb-src lists"
  mapfile -t versions < <(sort_versions_desc "${versions[@]}")
  rm -rf "${DL:?}/$pkg" "${SRC:?}/$pkg"
  mkdir -p "$DL/$pkg"
  # Try the newest revision of the expected upstream first; a mirror that lacks
  # its files falls back to an older revision of the same upstream version.
  for v in "${versions[@]}"; do
    seen="$seen $v"
    [ "$(upstream_of "$v")" = "$want" ] || continue
    if (cd "$DL/$pkg" && apt-get "${APT[@]}" source --download-only -qq "$pkg=$v") >>"$LOG/sources.log" 2>&1; then
      got=$v
      break
    fi
    echo "  $pkg $v: download failed, trying an older revision (log: $LOG/sources.log)"
    rm -rf "${DL:?}/$pkg"/*
  done
  if [ -z "$got" ]; then
    local found=0
    for v in "${versions[@]}"; do [ "$(upstream_of "$v")" = "$want" ] && found=1; done
    [ $found = 1 ] || die "upstream version of $pkg changed: Debian has$seen, the recipe expects $want" \
      "(update SOURCES and the build flags in scripts/build-windows-deps.sh)"
    local dev=${HEADER_FALLBACK[$pkg]:-}
    [ -n "$dev" ] || die "could not download source package $pkg $want (log: $LOG/sources.log)"
    v=$(dpkg-query -W -f='${Version}' "$dev" 2>/dev/null || true)
    [ -n "$v" ] || die "source package $pkg is not on the mirror and $dev is not installed: install $dev"
    [ "$(upstream_of "$v")" = "$want" ] ||
      die "upstream version of $dev changed: installed $v, the recipe expects $want"
    echo "  $pkg: source not on the mirror; taking the headers of the installed $dev $v"
    mkdir -p "$SRC/$pkg/include"
    dpkg-query -L "$dev" | grep '^/usr/include/.' | while read -r f; do
      if [ -f "$f" ]; then
        mkdir -p "$SRC/$pkg/include/$(dirname "${f#/usr/include/}")"
        cp "$f" "$SRC/$pkg/include/${f#/usr/include/}"
      fi
    done
    echo "$v (headers of $dev)" >"$ST/src-$pkg.done"
    return 0
  fi
  local dsc
  dsc=$(ls "$DL/$pkg"/*.dsc)
  # -x applies debian/patches (security fixes included).
  dpkg-source --no-check -x "$dsc" "$SRC/$pkg" >>"$LOG/sources.log" 2>&1 ||
    die "unpacking $dsc failed (log: $LOG/sources.log)"
  echo "$got" >"$ST/src-$pkg.done"
  echo "  $pkg $got"
}

# ---------------------------------------------------------------- builds
export PKG_CONFIG_LIBDIR=$MINGWDEPS_PKG_CONFIG_LIBDIR PKG_CONFIG_PATH=
# SCRIVANA_WINE=OFF keeps the toolchain from making wine the emulator here:
# configure checks would otherwise start wine and create a prefix in $HOME.
CM=(cmake -G Ninja "-DCMAKE_TOOLCHAIN_FILE=$TC" -DSCRIVANA_WINE=OFF -DCMAKE_BUILD_TYPE=Release
  "-DCMAKE_INSTALL_PREFIX=$PFX" -DCMAKE_INSTALL_LIBDIR=lib -DBUILD_SHARED_LIBS=OFF
  -DZLIB_USE_STATIC_LIBS=ON -Wno-dev)

cmake_lib() { # build-name source-dir cmake-options...
  local n=$1 s=$2
  shift 2
  # Chained with &&: set -e does not hold in functions called from a && list.
  rm -rf "${BLD:?}/$n" &&
    "${CM[@]}" -S "$s" -B "$BLD/$n" "$@" &&
    cmake --build "$BLD/$n" -j"$JOBS" &&
    cmake --install "$BLD/$n"
}

b_libyaml() { cmake_lib libyaml "$SRC/libyaml" -DBUILD_TESTING=OFF; }

b_cmark() {
  cmake_lib cmark "$SRC/cmark-gfm" -DCMARK_TESTS=OFF -DCMARK_SHARED=OFF -DCMARK_STATIC=ON
}

b_pcre2() {
  cmake_lib pcre2 "$SRC/pcre2" -DBUILD_STATIC_LIBS=ON -DPCRE2_BUILD_PCRE2_8=ON \
    -DPCRE2_BUILD_PCRE2_16=OFF -DPCRE2_BUILD_PCRE2_32=OFF -DPCRE2_SUPPORT_UNICODE=ON \
    -DPCRE2_SUPPORT_JIT=ON -DPCRE2_BUILD_PCRE2GREP=OFF -DPCRE2_BUILD_TESTS=OFF \
    -DPCRE2_SUPPORT_LIBZ=OFF -DPCRE2_SUPPORT_LIBBZ2=OFF -DPCRE2_SUPPORT_LIBEDIT=OFF \
    -DPCRE2_SUPPORT_LIBREADLINE=OFF
}

b_libzip() {
  cmake_lib libzip "$SRC/libzip" -DENABLE_COMMONCRYPTO=OFF -DENABLE_GNUTLS=OFF \
    -DENABLE_MBEDTLS=OFF -DENABLE_OPENSSL=OFF -DENABLE_WINDOWS_CRYPTO=ON -DENABLE_BZIP2=OFF \
    -DENABLE_LZMA=OFF -DBUILD_TOOLS=OFF -DBUILD_REGRESS=OFF -DBUILD_EXAMPLES=OFF -DBUILD_DOC=OFF
}

b_libxml2() {
  cmake_lib libxml2 "$SRC/libxml2" -DLIBXML2_WITH_ICONV=OFF -DLIBXML2_WITH_LZMA=OFF \
    -DLIBXML2_WITH_ZLIB=OFF -DLIBXML2_WITH_PYTHON=OFF -DLIBXML2_WITH_HTTP=OFF \
    -DLIBXML2_WITH_FTP=OFF -DLIBXML2_WITH_ICU=OFF -DLIBXML2_WITH_MODULES=OFF \
    -DLIBXML2_WITH_TESTS=OFF -DLIBXML2_WITH_PROGRAMS=OFF
}

b_spng() {
  # SPNG_SHARED=OFF breaks its configure (the static block names the shared
  # target), so build both and drop the DLL.
  cmake_lib spng "$SRC/libspng" -DSPNG_SHARED=ON -DSPNG_STATIC=ON -DBUILD_EXAMPLES=OFF &&
    find "$PFX" -name 'libspng.dll*' -delete
}

b_utf8proc() {
  cmake_lib utf8proc "$SRC/utf8proc" -DUTF8PROC_INSTALL=ON -DUTF8PROC_ENABLE_TESTING=OFF
}

b_googletest() {
  cmake_lib googletest "$SRC/googletest" -DBUILD_GMOCK=ON -DINSTALL_GTEST=ON
}

b_benchmark() {
  # The Windows benchmarks run under Wine (start-up of the program against a minimal one).
  # Debian takes the version from git, which a source package has not: give it.
  cmake_lib benchmark "$SRC/benchmark" -DGIT_VERSION=1.7.1 -DBENCHMARK_ENABLE_TESTING=OFF -DBENCHMARK_ENABLE_GTEST_TESTS=OFF \
    -DBENCHMARK_ENABLE_WERROR=OFF -DBENCHMARK_ENABLE_INSTALL=ON -DBENCHMARK_INSTALL_DOCS=OFF \
    -DBENCHMARK_ENABLE_LTO=OFF -DBUILD_SHARED_LIBS=OFF -DHAVE_STD_REGEX=ON -DHAVE_STEADY_CLOCK=ON \
    -DHAVE_THREAD_SAFETY_ATTRIBUTES=OFF -DRUN_HAVE_STD_REGEX=0 -DRUN_HAVE_STEADY_CLOCK=0 \
    -DRUN_HAVE_POSIX_REGEX=1 -DRUN_HAVE_GNU_POSIX_REGEX=1
}

b_nghttp2() {
  # mingw has both clock_gettime (winpthreads) and GetTickCount64; with both,
  # time_now_sec ends up undefined, so take the GetTickCount64 path.
  cmake_lib nghttp2 "$SRC/nghttp2" -DENABLE_LIB_ONLY=ON -DENABLE_STATIC_LIB=ON \
    -DENABLE_SHARED_LIB=OFF -DENABLE_DOC=OFF -DENABLE_FAILMALLOC=OFF -DWITH_LIBXML2=OFF \
    -DWITH_JEMALLOC=OFF -DENABLE_THREADS=OFF -DHAVE_CLOCK_GETTIME=OFF
}

b_curl() {
  cmake_lib curl "$SRC/curl" -DCURL_USE_SCHANNEL=ON -DCURL_USE_OPENSSL=OFF \
    -DCURL_WINDOWS_SSPI=ON -DHTTP_ONLY=ON -DUSE_NGHTTP2=ON -DCMAKE_C_FLAGS=-DNGHTTP2_STATICLIB \
    -DUSE_LIBIDN2=OFF -DUSE_WIN32_IDN=ON -DCURL_USE_LIBPSL=OFF -DCURL_USE_LIBSSH2=OFF \
    -DCURL_DISABLE_LDAP=ON -DENABLE_UNICODE=ON -DBUILD_CURL_EXE=OFF -DBUILD_TESTING=OFF \
    -DENABLE_MANUAL=OFF -DCURL_CA_PATH=none -DCURL_CA_BUNDLE=none
}

b_freetype() {
  cmake_lib freetype "$SRC/freetype" -DFT_REQUIRE_ZLIB=ON -DFT_DISABLE_BZIP2=ON \
    -DFT_DISABLE_PNG=ON -DFT_DISABLE_HARFBUZZ=ON -DFT_DISABLE_BROTLI=ON
}

b_poppler() {
  # Core (xpdf) API only: the cpp frontend needs iconv, which Debian has no
  # mingw build of. Text extraction needs none of the image decoders.
  cmake_lib poppler "$SRC/poppler" -DENABLE_UNSTABLE_API_ABI_HEADERS=ON -DENABLE_UTILS=OFF \
    -DENABLE_CPP=OFF -DENABLE_GLIB=OFF -DENABLE_GOBJECT_INTROSPECTION=OFF -DENABLE_QT5=OFF \
    -DENABLE_QT6=OFF -DENABLE_BOOST=OFF -DENABLE_LIBOPENJPEG=none -DENABLE_CMS=none \
    -DENABLE_DCTDECODER=none -DENABLE_LIBCURL=OFF -DENABLE_ZLIB=ON -DWITH_JPEG=OFF \
    -DWITH_PNG=OFF -DWITH_TIFF=OFF -DWITH_NSS3=OFF -DWITH_Cairo=OFF -DBUILD_GTK_TESTS=OFF \
    -DBUILD_QT5_TESTS=OFF -DBUILD_QT6_TESTS=OFF -DBUILD_CPP_TESTS=OFF \
    -DBUILD_MANUAL_TESTS=OFF -DRUN_GPERF_IF_PRESENT=OFF -DENABLE_RELOCATABLE=OFF \
    -DFONT_CONFIGURATION=win32
}

b_headers() {
  # fmt (used header-only), nlohmann-json and toml++ need no build.
  local d
  for d in fmtlib/include/fmt nlohmann-json3/include/nlohmann tomlplusplus/include/toml++; do
    [ -d "$SRC/$d" ] || {
      echo "missing header folder $SRC/$d"
      return 1
    }
    rm -rf "${PFX:?}/include/$(basename "$d")" && mkdir -p "$PFX/include" &&
      cp -R "$SRC/$d" "$PFX/include/" || return 1
  done
  # cpp-httplib, the tests' loopback server, is used header-only: its source package has
  # the whole header (Debian's -dev package splits it and ships the rest as a library).
  [ -f "$SRC/cpp-httplib/httplib.h" ] || {
    echo "missing $SRC/cpp-httplib/httplib.h"
    return 1
  }
  cp "$SRC/cpp-httplib/httplib.h" "$PFX/include/httplib.h"
}

# Runs one build function with its output in the library's log; a stamp marks it done.
step() { # name function
  local n=$1 f=$2 t0=$SECONDS rc
  if [ -e "$ST/$n.done" ]; then
    echo "  $n: already built"
    return 0
  fi
  echo "  $n: building (log: $LOG/$n.log)"
  set +e
  "$f" >"$LOG/$n.log" 2>&1
  rc=$?
  set -e
  if [ $rc != 0 ]; then
    {
      echo "FAILED: Windows library $n (exit $rc); full log: $LOG/$n.log; its last lines:"
      tail -n 30 "$LOG/$n.log" | sed 's/^/    /'
    } >&2
    return 1
  fi
  touch "$ST/$n.done"
  echo "  $n: done in $((SECONDS - t0)) s"
}

t_start=$SECONDS
echo "Windows dependencies, recipe $SCRIVANA_DEPS_RECIPE, in $W"
echo "Fetching Debian source packages"
fetch_sources
echo "Sources ready in $((SECONDS - t_start)) s"

# Three independent chains in parallel; curl's configure (a few hundred serial
# try-compiles) is the long pole, so it starts first.
chain_http() { step nghttp2 b_nghttp2 && step curl b_curl; }
chain_pdf() { step freetype b_freetype && step poppler b_poppler; }
chain_rest() {
  step libyaml b_libyaml && step cmark b_cmark && step pcre2 b_pcre2 &&
    step libzip b_libzip && step libxml2 b_libxml2 && step spng b_spng &&
    step utf8proc b_utf8proc && step googletest b_googletest && step benchmark b_benchmark &&
    step headers b_headers
}

t_build=$SECONDS
chain_http &
p1=$!
chain_pdf &
p2=$!
chain_rest &
p3=$!
failed=0
wait $p1 || failed=1
wait $p2 || failed=1
wait $p3 || failed=1
[ $failed = 0 ] || die "some Windows libraries failed (see above); run the script again to resume after fixing"

echo "$SCRIVANA_DEPS_RECIPE" >"$ST/all.done"
# Only the prefix, the logs and the stamps are needed from here on (about 35 MB
# instead of 330 MB); the sources come back if a library is ever rebuilt.
if [ -z "${SCRIVANA_KEEP_DEPS_BUILD:-}" ]; then
  rm -rf "${SRC:?}" "${BLD:?}" "${DL:?}" "${APTD:?}"
  rm -f "$ST"/src-*.done
fi
echo "Windows dependencies built in $((SECONDS - t_build)) s (total $((SECONDS - t_start)) s): $PFX"
