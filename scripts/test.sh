#!/usr/bin/env bash
# Builds everything (installing what is missing) and runs the whole test suite.
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
"$here/scripts/build.sh"
jobs="$(nproc 2>/dev/null || echo 2)"
cd "$here/build"
ctest --output-on-failure -j"$jobs"
