#!/usr/bin/env bash
# Builds everything (installing what is missing) and runs the main job on this
# repository: refresh td's graph of the project, then show the context pack
# that the launcher would hand to `claude` for a question (a dry run: no
# `claude` needed).
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
"$here/scripts/build.sh"
cd "$here"
question="${*:-How does plotwick scan a project into the information graph?}"
"$here/build/bin/td" scan --root "$here"
"$here/build/bin/tdc-claude" --dry-run --project-root "$here" "$question"
