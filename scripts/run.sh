#!/usr/bin/env bash
# Builds the two commands it runs (installing what is missing; no test suites,
# no benchmarks) and runs the main job on this repository: refresh td's graph
# of the project, then show the context pack that the launcher would hand to
# `claude` for a question (a dry run: no `claude` needed).
#
# Standard output is the pack alone: the set-up, the build and the scan report
# on standard error. JOBS sets the build's parallelism (default: the number of
# cores).
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
"$here/scripts/setup-deps.sh" >&2
jobs="${JOBS:-$(nproc 2>/dev/null || echo 2)}"
cmake -S "$here" -B "$here/build" -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null
ninja -C "$here/build" -j"$jobs" td tdc-claude >&2
cd "$here"
question="${*:-How does plotwick scan a project into the information graph?}"
"$here/build/bin/td" scan --root "$here" >&2
"$here/build/bin/tdc-claude" --dry-run --project-root "$here" "$question"
