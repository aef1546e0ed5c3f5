#!/usr/bin/env bash
# Installs the preview page's libraries from npm (by the lock file) and copies
# them into preview/vendor/. Quick when node_modules already matches the lock.
set -euo pipefail
cd "$(dirname "$0")/../preview"

command -v node >/dev/null || { echo "setup-preview: node is not installed" >&2; exit 1; }
command -v npm >/dev/null || { echo "setup-preview: npm is not installed" >&2; exit 1; }

# npm ci always wipes node_modules; skip it when the tree was installed from
# the lock checked in and still holds the pinned versions.
stamp=node_modules/.setup-preview-lock
if [[ -f "$stamp" ]] && cmp -s package-lock.json "$stamp" && node tools/vendor.mjs --versions 2>/dev/null; then
  :
else
  rm -f "$stamp"
  npm ci --no-audit --no-fund --loglevel=error
  cp package-lock.json "$stamp"
fi

rm -rf vendor
node tools/vendor.mjs
node tools/vendor.mjs --check >/dev/null
