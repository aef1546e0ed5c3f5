# shellcheck shell=bash
# Source this file (`source scripts/env.sh`) to point the Windows build at the
# cross-built dependency prefix. It also holds the one definition of the recipe id
# that scripts/build-windows-deps.sh uses, so both always agree on the path.
#
# The prefix lives outside the checkout:
#   ${SCRIVANA_CACHE:-$HOME/.cache/scrivana}/windows-deps/<recipe-id>/prefix
# where <recipe-id> is a short hash of the build recipe (the build script and the
# mingw toolchain file). Changing either gives a new, empty folder, so a changed
# recipe is built afresh instead of being mixed with old results.

scrivana_repo_root() {
  (cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
}

scrivana_deps_recipe_id() {
  local root
  root=$(scrivana_repo_root) || return 1
  cat "$root/scripts/build-windows-deps.sh" "$root/cmake/mingw-w64-x86_64.cmake" |
    sha256sum | cut -c1-12
}

scrivana_deps_env() {
  local id
  id=$(scrivana_deps_recipe_id) || {
    echo "scripts/env.sh: cannot compute the recipe id (scripts/build-windows-deps.sh missing?)" >&2
    return 1
  }
  export SCRIVANA_DEPS_RECIPE="$id"
  export SCRIVANA_DEPS_DIR="${SCRIVANA_CACHE:-$HOME/.cache/scrivana}/windows-deps/$id"
  export MINGWDEPS_PREFIX="$SCRIVANA_DEPS_DIR/prefix"
  # For pkg-config lookups aimed at the Windows prefix (not exported as
  # PKG_CONFIG_LIBDIR, which would hide Debian's own .pc files from native builds).
  export MINGWDEPS_PKG_CONFIG_LIBDIR="$MINGWDEPS_PREFIX/lib/pkgconfig:/usr/x86_64-w64-mingw32/lib/pkgconfig"
  if [ ! -e "$SCRIVANA_DEPS_DIR/stamps/all.done" ] && [ -z "${SCRIVANA_ENV_QUIET:-}" ]; then
    echo "scripts/env.sh: the Windows dependencies for recipe $id are not built yet;" \
      "run scripts/setup.sh (or scripts/build-windows-deps.sh)" >&2
  fi
}

scrivana_deps_env
