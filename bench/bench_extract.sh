#!/usr/bin/env bash
# Extraction benchmark on the scanner benchmark's tree of real source files
# (built by bench/bench_plotwick.sh from what the machine has installed):
# extraction throughput per language family, then the whole plotwick scan
# (single thread) as a ratio to reading the same files with cat, and
# universal-ctags on the same tree as a ratio to the scan.
#
#   bench/bench_extract.sh [build-dir]
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="${1:-$here/build}"
tree="${MOSSVANE_BENCH_TREE:-/tmp/mossvane-bench-tree}"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
. "$here/bench/lib.sh"

if [ ! -d "$tree" ]; then
  echo "no benchmark tree at $tree: run bench/bench_plotwick.sh once to build it" >&2
  exit 1
fi

echo "== extraction throughput per family (bench_extract)"
"$build/bench/bench_extract" "$tree"

# The files the scan reads: exactly the file nodes of a graph it writes.
"$build/bin/plotwick" --root "$tree" --out "$work/list/info_graph.json" --force-json >/dev/null
scanned_files "$work/list/info_graph.json" "$tree" > "$work/files"
tr '\0' '\n' < "$work/files" > "$work/files.txt"
count=$(tr -cd '\0' < "$work/files" | wc -c)
bytes=$(xargs -0 cat < "$work/files" | wc -c)

now() { date +%s.%N; }
best() {  # best of $1 runs of the rest, seconds
  local n=$1 b=""
  shift
  for _ in $(seq "$n"); do
    local s e
    s=$(now); "$@" >/dev/null 2>&1 || true; e=$(now)
    b=$(python3 -c "a=float('$e')-float('$s'); b='$b'; print(min(a,float(b)) if b else a)")
  done
  echo "$b"
}

xargs -0 cat < "$work/files" > /dev/null  # warm the cache
t_cat=$(best 3 sh -c "xargs -0 cat < '$work/files' > /dev/null")
t_scan=$(best 2 "$build/bin/plotwick" --root "$tree" --out "$work/g/info_graph.json" --force-json)
# ctags writes its tags to stdout here: with "-f /dev/null" it skips the
# parsing altogether and measures only its walk.
t_ctags=$(best 2 sh -c "ctags -R -f - '$tree' > /dev/null 2>&1")
t_ctags_same=$(best 2 sh -c "ctags -L '$work/files.txt' -f - > /dev/null 2>&1")
t_ctags_null=$(best 2 sh -c "ctags -R -f /dev/null '$tree' > /dev/null 2>&1")

echo "== whole scan"
python3 - "$count" "$bytes" "$t_cat" "$t_scan" "$t_ctags" "$t_ctags_same" "$t_ctags_null" <<'PY'
import sys
count, nbytes = int(sys.argv[1]), int(sys.argv[2])
t_cat, t_scan, t_ctags, t_same, t_null = map(float, sys.argv[3:8])
print(f"tree: {count} scannable files, {nbytes/1e6:.1f} MB")
print(f"cat floor:                         {t_cat:6.2f} s")
print(f"plotwick scan (JSON, one thread):  {t_scan:6.2f} s   {t_scan/t_cat:5.1f}x the cat floor")
print(f"ctags -R -f - (whole tree):        {t_ctags:6.2f} s   scan is {t_ctags/t_scan:5.2f}x faster")
print(f"ctags -L (plotwick's files):       {t_same:6.2f} s   scan is {t_same/t_scan:5.2f}x faster")
print(f"ctags -R -f /dev/null (walk only): {t_null:6.2f} s")
PY
