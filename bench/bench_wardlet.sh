#!/usr/bin/env bash
# Latency of the wardlet hook, which Claude Code runs before every guarded
# tool call: median and worst wall time of one run (process start to exit)
# over N runs, as ratios to /bin/true run the same way. Cases: a typical call
# against a small attention log, hostile 100 KB commands, and an attention log
# of 10000 records (alone and together with a hostile command).
# Goal: within 3 times /bin/true for a typical call, never above 50 ms.
# Prints figures; asserts nothing.
#
#   bench/bench_wardlet.sh [build-dir]
#   MOSSVANE_BENCH_RUNS=50   runs per case
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="$(cd "${1:-$here/build}" && pwd)"  # absolute: the cases run from other directories
n="${MOSSVANE_BENCH_RUNS:-50}"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
. "$here/bench/lib.sh"
unset TD_DATA_DIR TD_WARDLET || true

python3 - "$work" <<'PY'
import json, os, sys, time
work = sys.argv[1]
now = int(time.time())

def project(name, files):
    root = os.path.join(work, name)
    os.makedirs(os.path.join(root, ".tandrel"))
    actions = []
    for i, f in enumerate(files):
        path = os.path.join(root, f)
        os.makedirs(os.path.dirname(path), exist_ok=True)
        open(path, "w").close()
        kinds = ["read", "register_edit", "read_cache_hit", "edit_observation"]
        for k in range(1 + i % 3):
            actions.append({"kind": kinds[(i + k) % 4], "ts": now - (i % 7200),
                            "payload": {"file": f}, "summary": "edited " + f})
    with open(os.path.join(root, ".tandrel", "chat_action_graph.json"), "w") as fh:
        json.dump({"session_id": "bench", "actions": actions}, fh)
    return root

project("small", [f"src/mod{i}.py" for i in range(20)])
project("large", [f"src/pkg{i // 100}/mod{i}.py" for i in range(10000)])

def payload(name, command):
    doc = {"session_id": "bench", "transcript_path": "/tmp/t.jsonl", "cwd": work,
           "permission_mode": "default", "hook_event_name": "PreToolUse",
           "tool_name": "Bash", "tool_input": {"command": command, "description": "bench"}}
    with open(os.path.join(work, name + ".json"), "w") as fh:
        json.dump(doc, fh)

size = 100 * 1024
def fill(unit):
    return (unit * (size // len(unit) + 1))[:size]

payload("typical", "rm -rf src/mod3.py")
payload("miss", "rm -rf src/none.py")
payload("h_escaped", fill("rm \\; "))                            # every ";" a command start
payload("h_operands", "rm -rf " + " ".join(f"src/f{i}.py" for i in range(12000))[: size - 7])
payload("h_quotes", fill("rm \"a;'b\" 'c|\"d' e\\ f > g "))
payload("h_finds", fill(";find . -name x "))
payload("h_dirs", "rm -rf " + fill(". "))                        # each covers the whole log
payload("h_braces", fill("{"))
PY
printf '%s' '{}' > "$work/empty.json"

base=$(runs "$n" "$work/empty.json" /bin/true)
printf '%-46s %9s %9s %8s %8s\n' case "median ms" "worst ms" "x true" "worst x"
report() {  # label project payload
  local t
  t=$(cd "$work/$2" && runs "$n" "$work/$3.json" "$build/bin/wardlet")
  python3 - "$1" $base $t <<'PY'
import sys
label, bm, bw, m, w = sys.argv[1], *map(float, sys.argv[2:])
print(f"{label:<46} {m*1e3:9.2f} {w*1e3:9.2f} {m/bm:8.2f} {w/bm:8.2f}")
PY
}
python3 -c "import sys; m,w=map(float,sys.argv[1:]); print(f\"{'/bin/true':<46} {m*1e3:9.2f} {w*1e3:9.2f} {1:8.2f} {w/m:8.2f}\")" $base
report "typical call, 20-record log"                small typical
report "typical call, 10000-record log (hit)"       large typical
report "file not in a 10000-record log"             large miss
report "100 KB: escaped separators, 20-record log"  small h_escaped
report "100 KB: 12000 operands, 20-record log"      small h_operands
report "100 KB: quotes and separators"              small h_quotes
report "100 KB: find without -delete"               small h_finds
report "100 KB: braces"                             small h_braces
report "100 KB: '.' 50000 times, 10000-record log"  large h_dirs
report "100 KB: 12000 operands, 10000-record log"   large h_operands
