#!/usr/bin/env bash
# Context pack benchmark: `bundlet` and `tdc-claude --dry-run`, end to end, on
# the td benchmark's generated graph of 30000 files (bench_td.make_graph, with
# the files written out as a source tree so Key Code excerpts are read), each
# as a ratio to python3's json.load of the same graph file.
# Prints times (best of 3) and ratios; asserts nothing.
#
#   bench/bench_pack.sh [build-dir]
#   MOSSVANE_BENCH_GRAPH=/path/info_graph.json  reuse an existing graph
#   MOSSVANE_BENCH_FILES=30000                   size of the generated graph
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="${1:-$here/build}"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT

graph="${MOSSVANE_BENCH_GRAPH:-}"
tree="$work/tree"
mkdir -p "$tree"
if [ -z "$graph" ]; then
  graph="$work/graph.json"
  python3 "$here/bench/bench_pack_graph.py" "$graph" --files "${MOSSVANE_BENCH_FILES:-30000}" --tree "$tree"
fi

# A private copy of the commands, so td's data directory is ours.
mkdir -p "$work/cmd/data"
cp "$build/bin/bundlet" "$build/bin/tdc-claude" "$work/cmd/"
cp "$graph" "$work/cmd/data/info_graph.json"
unset TD_CAPABILITY_INDEX TANDREL_PROJECT_ROOT || true

query="${MOSSVANE_BENCH_QUERY:-Fix the checkout payment button on the orders page}"
. "$here/bench/lib.sh"

"$work/cmd/bundlet" "$query" "$tree" > "$work/pack.md"  # warm the cache, check it runs
size=$(stat -c %s "$graph")
t_py=$(best python3 -c "import json; json.load(open('$graph'))")
t_bundlet=$(best "$work/cmd/bundlet" "$query" "$tree")
t_tdc=$(best "$work/cmd/tdc-claude" --dry-run -r "$tree" "$query")

python3 - "$size" "$t_py" "$t_bundlet" "$t_tdc" "$(wc -c < "$work/pack.md")" <<'PY'
import sys
size, py, b, t, pack = int(sys.argv[1]), *map(float, sys.argv[2:5]), int(sys.argv[5])
print(f"graph file: {size / 1e6:.1f} MB; pack: {pack} bytes")
print(f"python3 json.load:        {py:7.3f} s")
print(f"bundlet:                  {b:7.3f} s   {py / b:5.2f}x faster than the load alone")
print(f"tdc-claude --dry-run:     {t:7.3f} s   {py / t:5.2f}x faster than the load alone")
PY
