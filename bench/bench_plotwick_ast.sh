#!/usr/bin/env bash
# Syntax-tree scanner benchmark on the tree of real sources (bench/tree.sh):
# plotwick_ast against plotwick on the same tree and against the floor of
# reading with cat exactly the files plotwick_ast read. Prints times, ratios
# and peak RSS; asserts nothing.
#
#   bench/bench_plotwick_ast.sh [build-dir]
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="${1:-$here/build}"
pa="$build/bin/plotwick_ast"
pw="$build/bin/plotwick"
. "$here/bench/lib.sh"
. "$here/bench/tree.sh"
bench_tools_install
tree=$(bench_tree)
bench_machine
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT

# The files plotwick_ast reads: the file nodes of a graph it writes.
"$pa" --root "$tree" --out "$work/list/info_graph.json" >/dev/null
scanned_files "$work/list/info_graph.json" "$tree" > "$work/files"
count=$(tr -cd '\0' < "$work/files" | wc -c)
bytes=$(xargs -0 cat < "$work/files" | wc -c)
read -r tree_files tree_symbols <<<"$(python3 -c "
import json,sys; g=json.load(open(sys.argv[1])); print(g['file_count'], g['symbol_count'])" "$work/list/info_graph.json")"

xargs -0 cat < "$work/files" > /dev/null  # warm the cache
t_cat=$(best sh -c "xargs -0 cat < '$work/files' > /dev/null")
# Fresh scans: no earlier output to reuse.
t_ast=$(best sh -c "rm -rf '$work/a'; '$pa' --root '$tree' --out '$work/a/info_graph.json'")
t_pw=$(best sh -c "rm -rf '$work/p'; '$pw' --root '$tree' --out '$work/p/info_graph.json' --force-json")
# A re-scan of an unchanged tree reuses keywords and summaries; the trees are
# parsed again.
"$pa" --root "$tree" --out "$work/a/info_graph.json" >/dev/null
t_ast_re=$(best "$pa" --root "$tree" --out "$work/a/info_graph.json")
r_ast=$(rss "$pa" --root "$tree" --out "$work/r1/info_graph.json")
r_pw=$(rss "$pw" --root "$tree" --out "$work/r2/info_graph.json" --force-json)

python3 - "$count" "$bytes" "$tree_symbols" "$t_cat" "$t_ast" "$t_pw" "$t_ast_re" "$r_ast" "$r_pw" <<'PY'
import sys
count, nbytes, symbols = int(sys.argv[1]), int(sys.argv[2]), int(sys.argv[3])
t_cat, t_ast, t_pw, t_re = map(float, sys.argv[4:8])
r_ast, r_pw = int(sys.argv[8]), int(sys.argv[9])
print(f"tree: {count} files read by plotwick_ast, {nbytes/1e6:.1f} MB, {symbols} symbols")
print(f"cat floor:            {t_cat:.2f} s")
print(f"plotwick (JSON):      {t_pw:.2f} s   peak RSS {r_pw/1024:.0f} MB")
print(f"plotwick_ast:         {t_ast:.2f} s   ratio to plotwick {t_ast/t_pw:.2f}x   ratio to cat {t_ast/t_cat:.1f}x   peak RSS {r_ast/1024:.0f} MB")
print(f"plotwick_ast rescan:  {t_re:.2f} s   ratio to plotwick {t_re/t_pw:.2f}x")
PY
