#!/usr/bin/env bash
# Graph reader benchmark: td retrieve and prime, bundlet and tdc-claude
# --dry-run on graphs that plotwick wrote from the tree of real sources
# (bench/tree.sh), file contents as the scan wrote them, each as a ratio to
# python3's json.load of the same graph, with peak RSS as a fraction of the
# graph's size (bench/bench_td.py). Two graphs: a mid-sized project (the Ruby,
# PHP and Python directories of the tree, over 50 MB) and the whole tree;
# with --big also the large tree (over 300 MB). Asserts nothing.
#
#   bench/bench_td.sh [--big] [build-dir]
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
big=""
if [ "${1:-}" = "--big" ]; then big=1; shift; fi
build="${1:-$here/build}"
. "$here/bench/lib.sh"
. "$here/bench/tree.sh"
bench_tools_install
tree=$(bench_tree)
bench_machine
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
unset TD_CAPABILITY_INDEX TD_QUERY TANDREL_PROJECT_ROOT || true

# measure LABEL ROOT: a private installation of the commands whose graph is
# ROOT's scan, then the measures
measure() {
  local label=$1 root=$2 bin="$work/bin-$1"
  mkdir -p "$bin/data"
  cp "$build/bin/td" "$build/bin/bundlet" "$build/bin/tdc-claude" "$bin/"
  "$build/bin/plotwick" --root "$root" --out "$bin/data/info_graph.json" --force-json >/dev/null
  cat "$bin/data/info_graph.json" > /dev/null  # warm the cache
  python3 "$here/bench/bench_td.py" "$bin" "$root" --label "$label"
  rm -rf "$bin"
}

bench_tree_subset "$work/mid" ruby php python
measure "ruby+php+python" "$work/mid"
measure "whole tree" "$tree"
if [ -n "$big" ]; then measure "large tree" "$(bench_tree_big)"; fi
