#!/usr/bin/env bash
# Scanner benchmark on the tree of real sources (bench/tree.sh): plotwick on
# one thread and on every core, against the floor of reading with cat (and
# with tar) exactly the files the scan read (the file nodes of the graph it
# wrote), and universal-ctags on the same tree. Also the SQLite backend and a
# re-scan of an unchanged tree. Prints times, ratios and peak RSS; asserts nothing.
#
#   bench/bench_plotwick.sh [--big] [build-dir]
#     --big   the large tree (about 30,000 files) instead of the usual one
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
big=""
if [ "${1:-}" = "--big" ]; then big=1; shift; fi
build="${1:-$here/build}"
pw="$build/bin/plotwick"
. "$here/bench/lib.sh"
. "$here/bench/tree.sh"
bench_tools_install
if [ -n "$big" ]; then tree=$(bench_tree_big); else tree=$(bench_tree); fi
bench_machine
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT

one() { MOSSVANE_THREADS=1 "$@"; }
all() { env -u MOSSVANE_THREADS "$@"; }

# The scan's own list of the files it read.
all "$pw" --root "$tree" --out "$work/j/info_graph.json" --force-json >/dev/null
scanned_files "$work/j/info_graph.json" "$tree" > "$work/files"
tr '\0' '\n' < "$work/files" > "$work/files.txt"
count=$(tr -cd '\0' < "$work/files" | wc -c)
bytes=$(xargs -0 cat < "$work/files" | wc -c)
graph_size=$(stat -c %s "$work/j/info_graph.json")

xargs -0 cat < "$work/files" > /dev/null  # warm the cache
t_cat=$(best sh -c "xargs -0 cat < '$work/files' > /dev/null")
# A second floor: one process reading the same files through one buffer. cat
# maps and unmaps a fresh buffer for every file, which on a loaded virtual
# machine costs far more than the reading itself. (tar skips the reading when
# it writes to /dev/null itself, hence the pipe.)
t_tar=$(best sh -c "tar --null -T '$work/files' -cf - 2>/dev/null | cat > /dev/null")
# Fresh scans: no earlier output to reuse.
t_one=$(best_fresh 3 "$work/f" one "$pw" --root "$tree" --out "$work/f/info_graph.json" --force-json)
t_all=$(best_fresh 3 "$work/f" all "$pw" --root "$tree" --out "$work/f/info_graph.json" --force-json)
t_sql=$(best_fresh 3 "$work/s" all "$pw" --root "$tree" --out "$work/s/info_graph.json" --force-sqlite)
# A re-scan of an unchanged tree reuses every file's analysis.
t_re=$(best all "$pw" --root "$tree" --out "$work/j/info_graph.json" --force-json)
rm -rf "$work/f" "$work/s"
r_one=$(rss env MOSSVANE_THREADS=1 "$pw" --root "$tree" --out "$work/r1/info_graph.json" --force-json)
r_all=$(rss env -u MOSSVANE_THREADS "$pw" --root "$tree" --out "$work/r2/info_graph.json" --force-json)
r_sql=$(rss env -u MOSSVANE_THREADS "$pw" --root "$tree" --out "$work/r3/info_graph.json" --force-sqlite)
rm -rf "$work/r1" "$work/r2" "$work/r3"
# ctags writes its tags to stdout: with "-f /dev/null" it would skip the
# parsing altogether. Once each, it is slow.
t_ctags=$(best_n 1 sh -c "ctags -R -f - '$tree' > /dev/null 2>&1")
t_ctags_same=$(best_n 1 sh -c "ctags -L '$work/files.txt' -f - > /dev/null 2>&1")

python3 - "$count" "$bytes" "$graph_size" "$(nproc)" "$t_cat" "$t_tar" "$t_one" "$t_all" "$t_sql" "$t_re" \
  "$t_ctags" "$t_ctags_same" "$r_one" "$r_all" "$r_sql" <<'PY'
import sys
count, nbytes, gsize, cores = map(int, sys.argv[1:5])
t_cat, t_tar, t_one, t_all, t_sql, t_re, t_ctags, t_same = map(float, sys.argv[5:13])
r_one, r_all, r_sql = (int(x) / 1024 for x in sys.argv[13:16])
def row(name, t, rss=None):
    line = f"{name:33s}{t:6.2f} s  {t/t_cat:5.1f}x cat  {t/t_tar:5.1f}x tar"
    return line + (f"   peak RSS {rss:.0f} MB" if rss is not None else "")
print(f"tree: {count} files scanned, {nbytes/1e6:.1f} MB; graph {gsize/1e6:.1f} MB; {cores} cores")
print(f"{'cat of the scanned files:':33s}{t_cat:6.2f} s")
print(f"{'tar of the scanned files:':33s}{t_tar:6.2f} s")
print(row("plotwick JSON, one thread:", t_one, r_one))
print(row("plotwick JSON, all cores:", t_all, r_all))
print(row("plotwick SQLite, all cores:", t_sql, r_sql))
print(row("plotwick JSON re-scan (reused):", t_re))
print(row("ctags -R (whole tree):", t_ctags)
      + f"   all-core scan {t_ctags/t_all:5.1f}x faster, one thread {t_ctags/t_one:5.1f}x")
print(row("ctags -L (the scanned files):", t_same)
      + f"   all-core scan {t_same/t_all:5.1f}x faster, one thread {t_same/t_one:5.1f}x")
PY
