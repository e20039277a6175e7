#!/usr/bin/env bash
# Extraction benchmark on the tree of real sources (bench/tree.sh): extraction
# and whole per-file analysis throughput per language family, over exactly the
# files a scan of the tree reads (the file nodes of the graph it writes).
# The whole scan against cat and ctags is bench/bench_plotwick.sh.
#
#   bench/bench_extract.sh [build-dir]
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="${1:-$here/build}"
. "$here/bench/lib.sh"
. "$here/bench/tree.sh"
tree=$(bench_tree)
bench_machine
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT

"$build/bin/plotwick" --root "$tree" --out "$work/g/info_graph.json" --force-json >/dev/null
scanned_files "$work/g/info_graph.json" "$tree" > "$work/files"
tr '\0' '\n' < "$work/files" > "$work/files.txt"
rm -rf "$work/g"
echo "== extraction throughput per family (bench_extract, one thread)"
"$build/bench/bench_extract" "$work/files.txt"
