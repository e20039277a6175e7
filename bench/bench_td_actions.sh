#!/usr/bin/env bash
# `td prime` with action logs of different sizes: 100 events, 2 GiB (a
# sparse file whose hole reads as one overlong line, then 100 events), the
# same 2 GiB with only three events after the hole, 200 MB of real events,
# and 200 MB of another project's events. The prime block needs only the
# last --recent-actions events of its project, and prime reads no more than
# the last 64 MiB of the log, so each time should be close to that of the
# small log, or bounded by reading those 64 MiB. Also `td action log`
# appending to each. Prints times, ratios to the small log, and peak RSS;
# asserts nothing.
#
#   bench/bench_td_actions.sh [build-dir]
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="${1:-$here/build}"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
. "$here/bench/lib.sh"
bench_machine

# A private installation with a small graph: td reads its data beside itself.
mkdir -p "$work/bin/data" "$work/proj/src"
cp "$build/bin/td" "$work/bin/td"
printf 'def route():\n    return 1\n' > "$work/proj/src/app.py"
"$work/bin/td" scan --root "$work/proj" >/dev/null

events() {  # events N FILE: appends N event lines
  python3 - "$1" "$2" <<'PY'
import json, sys
n, path = int(sys.argv[1]), sys.argv[2]
with open(path, "a") as f:
    for i in range(n):
        f.write(json.dumps({"timestamp": "2026-01-01T00:00:00+00:00", "kind": "edit",
                            "summary": f"/p/src/file{i}.py", "meta": {}}) + "\n")
PY
}
repeated() {  # repeated FILE META: 200 MB of one event line with META
  python3 - "$1" "$2" <<'PY'
import sys
line = ('{"timestamp": "2026-01-01T00:00:00+00:00", "kind": "edit", '
        '"summary": "/p/src/some/file.py", "meta": %s}\n' % sys.argv[2])
with open(sys.argv[1], "w") as f:
    f.write(line * (200_000_000 // len(line)))
PY
}
events 100 "$work/small.jsonl"
truncate -s 2G "$work/sparse.jsonl"
printf '\n' >> "$work/sparse.jsonl"
events 100 "$work/sparse.jsonl"
truncate -s 2G "$work/sparse3.jsonl"
printf '\n' >> "$work/sparse3.jsonl"
events 3 "$work/sparse3.jsonl"
repeated "$work/big.jsonl" '{}'
repeated "$work/other.jsonl" '{"project": "/elsewhere"}'

small=""
printf '%-8s %10s %9s %7s %10s %9s\n' log "size MB" "prime s" ratio "RSS KiB" "append s"
for log in small sparse sparse3 big other; do
  ln -sf "$work/$log.jsonl" "$work/bin/data/action_events.jsonl"
  size=$(stat -c %s "$work/$log.jsonl")
  t=$(best "$work/bin/td" prime --query route)
  m=$(rss "$work/bin/td" prime --query route)
  a=$(best "$work/bin/td" action log --kind bench --summary x)
  [ -n "$small" ] || small=$t
  python3 - "$log" "$size" "$t" "$small" "$m" "$a" <<'PY'
import sys
log, size, t, small, m, a = sys.argv[1], int(sys.argv[2]), float(sys.argv[3]), float(sys.argv[4]), sys.argv[5], float(sys.argv[6])
print(f"{log:<8} {size/1e6:10.1f} {t:9.4f} {t/small:6.2f}x {m:>10} {a:9.4f}")
PY
done
