#!/usr/bin/env bash
# Installs what is missing, then configures and builds everything into build/.
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
"$here/scripts/setup-deps.sh"
# The tree-sitter grammars plotwick_ast compiles in (pinned, checksums checked).
"$here/scripts/fetch-grammars.sh" "$here/build/grammars"
# JOBS sets the parallelism (default: the number of cores).
jobs="${JOBS:-$(nproc 2>/dev/null || echo 2)}"
# A release build without debug information: the commands the tests run are
# those scripts/install.sh installs from this same tree.
cmake -S "$here" -B "$here/build" -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null
ninja -C "$here/build" -j"$jobs"
