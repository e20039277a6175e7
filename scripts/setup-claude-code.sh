#!/usr/bin/env bash
# Installs the pinned Claude Code client that the end-to-end test drives into
# build-e2e/claude/ (a project-local npm prefix, never a global install) and
# prints the path of its `claude`. Idempotent: an install of the same version
# is kept.
#
#   scripts/setup-claude-code.sh [DIR]     (default: build-e2e/claude)
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
version="2.1.346"
dir="${1:-$here/build-e2e/claude}"
claude="$dir/node_modules/.bin/claude"

installed() {
  [ -x "$claude" ] && [ "$("$claude" --version 2>/dev/null | cut -d' ' -f1)" = "$version" ]
}

if ! installed; then
  echo "[setup] installing @anthropic-ai/claude-code@$version into $dir" >&2
  mkdir -p "$dir"
  # The package's install step puts the native client of this platform (from
  # its optional dependencies, fetched from the registry) in place of bin/.
  npm install --prefix "$dir" --no-save --no-audit --no-fund --loglevel=error \
    "@anthropic-ai/claude-code@$version" >&2
  if ! installed; then
    echo "[setup] @anthropic-ai/claude-code@$version did not install a working claude in $dir" >&2
    exit 1
  fi
fi
echo "$claude"
