#!/usr/bin/env bash
# Sets up the preview page's libraries, then runs its tests in headless
# Chromium (no display needed). Exits non-zero when anything fails.
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
"$here/setup-preview.sh"
cd "$here/../preview"
if ! command -v "${CHROMIUM:-chromium}" >/dev/null; then
  echo "test-preview: Chromium not found (Debian: apt-get install chromium, or set CHROMIUM)" >&2
  exit 1
fi
exec node --test --test-reporter=spec tests/
