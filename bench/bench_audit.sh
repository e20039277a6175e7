#!/usr/bin/env bash
# Auditor benchmark: audit on the graph and tree of a real-source project
# (the scanner benchmark's tree), against the floor of Python loading the
# same graph with json.load. Prints the time ratio and peak RSS as a
# fraction of the graph's size, for the JSON graph and for the SQLite store.
#
#   bench/bench_audit.sh [build-dir]
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="${1:-$here/build}"
pw="$build/bin/plotwick"
au="$build/bin/audit"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
. "$here/bench/lib.sh"
tree="${MOSSVANE_BENCH_TREE:-/tmp/mossvane-bench-tree}"

# The scanner benchmark assembles the tree; this one only reads it.
files=$( [ -d "$tree" ] && find "$tree" -type f | wc -l || echo 0)
if [ "$files" -lt 15000 ]; then
  echo "bench tree $tree has $files files (need 15000): run bench/bench_plotwick.sh first" >&2
  exit 1
fi

# A project root holding the shared tree's files (which stay untouched) with
# its own .tandrel data directory. The files are hard links, not symbolic
# links: audit reads only files whose resolved path lies inside the root.
setup_root() {  # dir
  mkdir -p "$1"
  cp -al "$tree"/. "$1/" 2>/dev/null || cp -a "$tree"/. "$1/"
  mkdir -p "$1/.tandrel"
}
setup_root "$work/j"
setup_root "$work/s"
"$pw" --root "$work/j" --out "$work/j/.tandrel/info_graph.json" --force-json >/dev/null
# Both graphs from one walk, so that they list the nodes in the same order.
"$pw" --root "$work/j" --out "$work/s/.tandrel/info_graph.json" --force-sqlite >/dev/null
g="$work/j/.tandrel/info_graph.json"
gsize=$(stat -c %s "$g")
dbsize=$(stat -c %s "$work/s/.tandrel/info_graph.db")

cmp <("$au" --root "$work/j" --json --out "$work/a.json" 2>/dev/null) \
    <("$au" --root "$work/s" --json --out "$work/b.json" 2>/dev/null) >/dev/null \
  && same=yes || same=NO

t_py=$(best python3 -c "import json; json.load(open('$g'))")
t_json=$(best "$au" --root "$work/j" --out "$work/a.json")
t_sql=$(best "$au" --root "$work/s" --out "$work/b.json")
r_py=$(rss python3 -c "import json; json.load(open('$g'))")
r_json=$(rss "$au" --root "$work/j" --out "$work/a.json")
r_sql=$(rss "$au" --root "$work/s" --out "$work/b.json")

python3 - "$files" "$gsize" "$dbsize" "$t_py" "$t_json" "$t_sql" "$r_py" "$r_json" "$r_sql" "$same" <<'PY'
import sys
files, gsize, dbsize = map(int, sys.argv[1:4])
t_py, t_json, t_sql = map(float, sys.argv[4:7])
r_py, r_json, r_sql = (int(x) * 1024 for x in sys.argv[7:10])
same = sys.argv[10]
print(f"tree: {files} files; graph {gsize/1e6:.1f} MB JSON, {dbsize/1e6:.1f} MB SQLite")
print(f"python json.load:  {t_py:.2f} s   peak RSS {r_py/1e6:.0f} MB ({r_py/gsize:.2f} of the graph)")
print(f"audit JSON graph:  {t_json:.2f} s   {t_py/t_json:.1f}x faster than json.load   "
      f"peak RSS {r_json/1e6:.0f} MB ({r_json/gsize:.2f} of the graph)")
print(f"audit SQLite:      {t_sql:.2f} s   {t_py/t_sql:.1f}x faster than json.load   "
      f"peak RSS {r_sql/1e6:.0f} MB ({r_sql/gsize:.2f} of the JSON graph)")
print(f"same report from both stores: {same}")
PY
