#!/usr/bin/env bash
# `td stats` on a token usage log whose records carry very long mode texts
# (a whole prompt logged as the mode), against the floor of Python's
# json.loads of every line of the same log. Logs: 20000 ordinary records; the
# same plus one record with a 20 MB ASCII mode; the same plus one with a 20 MB
# mode full of escapes and non-ASCII text. Prints times and ratios; asserts
# nothing.
#
#   bench/bench_td_stats.sh [build-dir]
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="${1:-$here/build}"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
. "$here/bench/lib.sh"
bench_machine

# A private installation: td reads the log from data/ beside itself.
mkdir -p "$work/bin/data"
cp "$build/bin/td" "$work/bin/td"

python3 - "$work" <<'PY'
import json, os, sys
work = sys.argv[1]
base = [{"timestamp": f"2026-01-01T00:00:{i % 60:02d}+00:00", "mode": ["chat", "plan", "edit"][i % 3],
         "total_tokens": 100 + i, "input_tokens": 60 + i, "output_tokens": 40}
        for i in range(20000)]
def write(name, extra):
    with open(os.path.join(work, name), "w", encoding="utf-8") as f:
        for r in base[:10000] + extra + base[10000:]:
            f.write(json.dumps(r) + "\n")
write("plain.jsonl", [])
write("ascii.jsonl", [{"mode": "x" * 20_000_000, "total_tokens": 5}])
write("mixed.jsonl", [{"mode": ("caf\u00e9 \"q\" \\ \n\t\u2028 " * 1_000_000)[:20_000_000],
                       "total_tokens": 5}])
PY

printf '%-26s %9s %9s %12s %9s\n' log "size MB" "stats s" "--json s" "floor s"
for log in plain ascii mixed; do
  cp "$work/$log.jsonl" "$work/bin/data/token_usage.jsonl"
  size=$(stat -c %s "$work/$log.jsonl")
  t_text=$(best "$work/bin/td" stats)
  t_json=$(best "$work/bin/td" stats --json)
  t_py=$(best python3 -c "
import json
for line in open('$work/$log.jsonl', encoding='utf-8'):
    json.loads(line)")
  python3 - "$log" "$size" "$t_text" "$t_json" "$t_py" <<'PY'
import sys
log, size = sys.argv[1], int(sys.argv[2])
t_text, t_json, t_py = map(float, sys.argv[3:])
print(f"{log:<26} {size/1e6:9.1f} {t_text:9.3f} {t_json:12.3f} {t_py:9.3f}   "
      f"stats {t_text/t_py:.2f}x, --json {t_json/t_py:.2f}x the floor")
PY
done
