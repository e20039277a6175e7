#!/usr/bin/env bash
# Syntax-tree scanner benchmark: plotwick_ast against plotwick on
#   1. the tree of real sources of every language family (bench/tree.sh), with
#      the floor of reading with cat exactly the files plotwick_ast read;
#   2. a TypeScript-heavy tree: the TypeScript sources of the npm package
#      `effect` (about 900 files, many of them large), fetched once with npm
#      pack and cached beside the other benchmark trees;
#   3. one one-line (minified-style) JavaScript file at 75, 150 and 295 KB:
#      the time per size shows whether a scan is linear in the length of a
#      line (each step doubles the text; a linear scan about doubles its time).
# Prints times, ratios and peak RSS; asserts nothing.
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

# ---- 1. the tree of every language family ------------------------------------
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
print(f"tree of every family: {count} files read by plotwick_ast, {nbytes/1e6:.1f} MB, {symbols} symbols")
print(f"  cat floor:            {t_cat:.2f} s")
print(f"  plotwick (JSON):      {t_pw:.2f} s   peak RSS {r_pw/1024:.0f} MB")
print(f"  plotwick_ast:         {t_ast:.2f} s   ratio to plotwick {t_ast/t_pw:.2f}x   ratio to cat {t_ast/t_cat:.1f}x   peak RSS {r_ast/1024:.0f} MB")
print(f"  plotwick_ast rescan:  {t_re:.2f} s   ratio to plotwick {t_re/t_pw:.2f}x")
PY

# ---- 2. a TypeScript-heavy tree -----------------------------------------------
EFFECT_VERSION=4.2.1
ts_tree="$(bench_tree_root)-ts-effect-$EFFECT_VERSION"
if [ ! -f "$ts_tree/.ready" ]; then
  echo "bench: fetching effect@$EFFECT_VERSION (once)" >&2
  rm -rf "$ts_tree.part" && mkdir -p "$ts_tree.part/pack"
  (cd "$ts_tree.part/pack" && npm pack --silent "effect@$EFFECT_VERSION" >/dev/null)
  tar xzf "$ts_tree.part"/pack/*.tgz -C "$ts_tree.part/pack" --no-same-owner
  mv "$ts_tree.part/pack/package/src" "$ts_tree.part/effect"
  rm -rf "$ts_tree.part/pack"
  touch "$ts_tree.part/.ready"
  rm -rf "$ts_tree" && mv "$ts_tree.part" "$ts_tree"
fi
ts_files=$(find "$ts_tree/effect" -type f -name '*.ts' | wc -l)
ts_bytes=$(find "$ts_tree/effect" -type f -name '*.ts' -print0 | xargs -0 cat | wc -c)
t_ts_ast=$(best_fresh 3 "$work/ta" "$pa" --root "$ts_tree" --out "$work/ta/info_graph.json")
t_ts_pw=$(best_fresh 3 "$work/tp" "$pw" --root "$ts_tree" --out "$work/tp/info_graph.json" --force-json)
t_ts_ast1=$(MOSSVANE_THREADS=1 best_fresh 3 "$work/ta" "$pa" --root "$ts_tree" --out "$work/ta/info_graph.json")
t_ts_pw1=$(MOSSVANE_THREADS=1 best_fresh 3 "$work/tp" "$pw" --root "$ts_tree" --out "$work/tp/info_graph.json" --force-json)
python3 - "$ts_files" "$ts_bytes" "$t_ts_ast" "$t_ts_pw" "$t_ts_ast1" "$t_ts_pw1" <<'PY'
import sys
files, nbytes = int(sys.argv[1]), int(sys.argv[2])
a, p, a1, p1 = map(float, sys.argv[3:7])
print(f"TypeScript tree (effect): {files} .ts files, {nbytes/1e6:.1f} MB")
print(f"  plotwick (JSON):      {p:.2f} s   one thread {p1:.2f} s")
print(f"  plotwick_ast:         {a:.2f} s   one thread {a1:.2f} s   ratio to plotwick {a/p:.2f}x (one thread {a1/p1:.2f}x)")
PY

# ---- the huge-page heap restart, on the TypeScript tree ------------------------
# MOSSVANE_HEAP_TUNED=1 skips the restart: what it gains, what it costs.
t_nr=$(MOSSVANE_HEAP_TUNED=1 best_fresh 3 "$work/ta" "$pa" --root "$ts_tree" --out "$work/ta/info_graph.json")
t_nr1=$(MOSSVANE_HEAP_TUNED=1 MOSSVANE_THREADS=1 best_fresh 3 "$work/ta" "$pa" --root "$ts_tree" --out "$work/ta/info_graph.json")
rm -rf "$work/ta"; r_re=$(rss "$pa" --root "$ts_tree" --out "$work/ta/info_graph.json")
rm -rf "$work/ta"; r_nr=$(MOSSVANE_HEAP_TUNED=1 rss "$pa" --root "$ts_tree" --out "$work/ta/info_graph.json")
python3 - "$t_ts_ast" "$t_nr" "$t_ts_ast1" "$t_nr1" "$r_re" "$r_nr" <<'PY'
import sys
a, n, a1, n1 = map(float, sys.argv[1:5])
r_re, r_nr = int(sys.argv[5]), int(sys.argv[6])
print(f"  without the heap restart: {n:.2f} s ({n/a:.2f}x with it)   one thread {n1:.2f} s ({n1/a1:.2f}x)"
      f"   peak RSS {r_nr/1024:.0f} MB (with it {r_re/1024:.0f} MB)")
PY

# ---- 3. one line of minified-style JavaScript at three sizes --------------------
# Functions, arrow functions, classes with methods and objects, each with
# names of its own, on one line.
python3 - "$work/one" <<'PY'
import os, sys
out = sys.argv[1]
def chunk(i):
    return (f"function f{i}(a,b){{return a+b*{i}}}const g{i}=(x)=>{{return x*{i}}};"
            f"class C{i}{{m{i}(){{return {i}}}get v(){{return 1}}}}var o{i}={{k:{i},s:'s{i}'}};")
for kb in (75, 150, 295):
    parts, n, i = [], 0, 0
    while n < kb * 1000:
        c = chunk(i); parts.append(c); n += len(c); i += 1
    os.makedirs(f"{out}/{kb}", exist_ok=True)
    with open(f"{out}/{kb}/min.js", "w") as f:
        f.write("".join(parts)[: kb * 1000 - 1] + "\n")
PY

prev=""
for kb in 75 150 295; do
  t_a=$(best_fresh 5 "$work/oa" "$pa" --root "$work/one/$kb" --out "$work/oa/info_graph.json")
  t_p=$(best_fresh 5 "$work/op" "$pw" --root "$work/one/$kb" --out "$work/op/info_graph.json" --force-json)
  line=$(python3 -c "
import sys
kb, a, p, prev = sys.argv[1], float(sys.argv[2]), float(sys.argv[3]), sys.argv[4]
step = f', {a/float(prev):.2f}x the smaller size' if prev else ''
print(f'  {kb:>3} KB: plotwick_ast {a:.2f} s{step}; plotwick {p:.2f} s; ratio {a/p:.2f}x')" \
    "$kb" "$t_a" "$t_p" "$prev")
  [ -n "$prev" ] || echo "one line of JavaScript (each size about twice the one before):"
  echo "$line"
  prev=$t_a
done
