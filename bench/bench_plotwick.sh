#!/usr/bin/env bash
# Scanner benchmark: plotwick (JSON and SQLite backends) against the floor of
# reading the same scannable files with cat, on a tree of real source files
# assembled from what the machine has installed. Prints ratios and peak RSS.
#
#   bench/bench_plotwick.sh [build-dir]
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="${1:-$here/build}"
pw="$build/bin/plotwick"
tree="${MOSSVANE_BENCH_TREE:-/tmp/mossvane-bench-tree}"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
. "$here/bench/lib.sh"

if [ ! -d "$tree" ]; then
  mkdir -p "$tree"
  for src in /usr/include /usr/lib/python3 /usr/lib/node_modules /usr/share/gocode \
             /root/.pyenv/versions/*/lib/python3.*; do
    [ -d "$src" ] || continue
    dest="$tree/$(echo "$src" | tr '/' '_')"
    cp -rL "$src" "$dest" 2>/dev/null || true
  done
fi

# The files the scan reads: exactly the file nodes of a graph it writes.
"$pw" --root "$tree" --out "$work/list/info_graph.json" --force-json >/dev/null
scanned_files "$work/list/info_graph.json" "$tree" > "$work/files"
count=$(tr -cd '\0' < "$work/files" | wc -c)
bytes=$(xargs -0 cat < "$work/files" | wc -c)

xargs -0 cat < "$work/files" > /dev/null  # warm the cache
t_cat=$(best sh -c "xargs -0 cat < '$work/files' > /dev/null")
# Fresh scans: no earlier output to reuse.
t_json=$(best sh -c "rm -rf '$work/j'; '$pw' --root '$tree' --out '$work/j/info_graph.json' --force-json")
t_sql=$(best sh -c "rm -rf '$work/s'; '$pw' --root '$tree' --out '$work/s/info_graph.json' --force-sqlite")
# A re-scan of an unchanged tree reuses every file's analysis.
"$pw" --root "$tree" --out "$work/j/info_graph.json" --force-json >/dev/null
t_json_re=$(best "$pw" --root "$tree" --out "$work/j/info_graph.json" --force-json)
r_json=$(rss "$pw" --root "$tree" --out "$work/r1/info_graph.json" --force-json)
r_sql=$(rss "$pw" --root "$tree" --out "$work/r2/info_graph.json" --force-sqlite)

python3 - "$count" "$bytes" "$t_cat" "$t_json" "$t_sql" "$t_json_re" "$r_json" "$r_sql" <<'PY'
import sys
count, nbytes = int(sys.argv[1]), int(sys.argv[2])
t_cat, t_json, t_sql, t_re = map(float, sys.argv[3:7])
r_json, r_sql = int(sys.argv[7]), int(sys.argv[8])
print(f"tree: {count} scannable files, {nbytes/1e6:.1f} MB")
print(f"cat floor:          {t_cat:.2f} s")
print(f"plotwick JSON:      {t_json:.2f} s   ratio to cat {t_json/t_cat:.1f}x   peak RSS {r_json/1024:.0f} MB")
print(f"plotwick JSON rescan (all reused): {t_re:.2f} s   ratio to cat {t_re/t_cat:.1f}x")
print(f"plotwick SQLite:    {t_sql:.2f} s   ratio to cat {t_sql/t_cat:.1f}x   peak RSS {r_sql/1024:.0f} MB")
PY
