#!/usr/bin/env bash
# Latency of the wardlet hook, which Claude Code runs before every guarded
# tool call (and, with --record, after every read and edit): median and worst
# wall time of one run (process start to exit) over N runs, as ratios to
# /bin/true run the same way in the same run. Cases: a typical call against
# a small attention log, a 10000-record attention log (hit and miss), hostile
# payloads (300000 keys, a 512 KB path, 100 KB commands, a 1 MB glob of "["
# and "sh -c" nested 24 deep in substitutions, the last two against the
# 10000-record log, with their peak memory, and 28 KB of brace words before
# a "bash -c" that deletes), large inputs (a 600 KB chain of "cd src; cd ..;",
# a 520 KB here-document fed to "sh" by "cat <<EOF | sh", 100000 operands
# each in a directory of its own), 50 nested projects whose logs hold 10000
# actions each with a deletion in the innermost, --record appending to the
# 10000-record log, and 64 sessions files of 256 stopped files each: a
# confirming prompt rewrites its session's, a stopped call of a 65th session
# adds one and evicts the oldest (each run starts from the same files again;
# the copy is in the figure).
# Goals on a quiet machine: at most 10 times /bin/true and 50 ms with the
# 10000-record log; every hostile and large case under 1 s.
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

def project(name, files, make=True):
    root = os.path.join(work, name)
    os.makedirs(os.path.join(root, ".tandrel"))
    actions = []
    for i, f in enumerate(files):
        path = os.path.join(root, f)
        if make:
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
# 50 projects one inside the other, each log at the 10000 actions --record
# keeps (5000 files), the innermost's files on disk
nested = "nested"
for k in range(50):
    nested = os.path.join(nested, f"n{k}")
    project(nested, [f"src/pkg{i // 100}/mod{i}.py" for i in range(5000)], make=k == 49)

def write(name, doc):
    with open(os.path.join(work, name + ".json"), "w") as fh:
        json.dump(doc, fh)

def call(tool, tool_input, cwd, event="PreToolUse"):
    doc = {"session_id": "bench", "transcript_path": "/tmp/t.jsonl", "cwd": cwd,
           "permission_mode": "default", "hook_event_name": event,
           "tool_name": tool, "tool_input": tool_input, "tool_use_id": "toolu_bench"}
    if event == "PostToolUse":
        doc["tool_response"] = {"success": True}
    return doc

def payload(name, command, proj="small"):
    write(name, call("Bash", {"command": command, "description": "bench"},
                     os.path.join(work, proj)))

size = 100 * 1024
def fill(unit):
    return (unit * (size // len(unit) + 1))[:size]

for proj in ("small", "large"):
    payload(proj + "_typical", "rm -rf src/mod3.py", proj)
payload("large_hit", "rm -rf src/pkg3/mod301.py", "large")
payload("large_miss", "rm -rf src/none.py", "large")
payload("large_glob", "rm -f src/pkg9/*.py", "large")
payload("h_escaped", fill("rm \\; "))                           # one rm, 30000 operands
payload("h_operands", "rm -rf " + " ".join(f"src/f{i}.py" for i in range(12000))[: size - 7])
payload("h_quotes", fill("rm \"a;'b\" 'c|\"d' e\\ f > g "))
payload("h_finds", fill(";find . -name x "))
payload("h_dirs", "rm -rf " + fill(". "), "large")                # each covers the whole log
payload("h_braces", fill("{"))
payload("h_heredocs", fill("cat <<E\nrm -rf a\n"))
payload("h_subst", fill("$("))
payload("h_globs", "rm " + " ".join(f"src/*{i}*.py" for i in range(12000))[: size - 3], "large")
payload("h_glob_1mb", "rm -rf src/" + "[" * (1 << 20), "large")
nest = "rm -rf src/pkg3/mod301.py"
for _ in range(24):
    nest = 'sh -c "$(' + nest + ')"'
payload("h_nest24", nest, "large")
# brace words, then the deletion through bash -c (28 KB)
payload("h_braces_bash_c", "echo " + "x{a,b} " * 4000 + "; bash -c 'rm -rf src'")
# large inputs: every cd goes somewhere new, a shell's here-document, one
# directory per operand
def fill_to(unit, n):
    return unit * (n // len(unit))
payload("l_cd_chain", fill_to("cd src; cd ..; ", 600 * 1024) + "rm -rf src/mod3.py")
payload("l_heredoc_sh",
        "cat <<EOF | sh\n" + fill_to("cd src; cd ..; rm -f mod3.py\n", 520 * 1024) + "EOF\n")
payload("l_operands_100k", "rm -rf " + " ".join(f"d{i}/f" for i in range(100000)), "large")
payload("l_nested_logs", "rm -rf src", nested)
# the sessions files of 64 sessions, each with 256 stopped files: with this
# session's among them (for its confirming prompt), and without it (its
# stopped call adds a 65th, which evicts the oldest)
import hashlib
def session_files(name, ids):
    d = os.path.join(work, name)
    os.makedirs(d)
    stamp = (now - 2) & ~1
    for k, sid in enumerate(ids):
        stopped = ([os.path.join(work, "small", "src", "mod3.py")] if sid == "bench" else
                   [f"/p/{sid}/f{i}.py" for i in range(256)])
        path = os.path.join(d, "wardlet_session_" + hashlib.md5(sid.encode()).hexdigest() + ".json")
        with open(path, "w") as fh:
            json.dump({"stamp": stamp, "written": now * 10**9 + k, "session": sid,
                       "stopped": stopped}, fh, indent=2)
        os.utime(path, (stamp, stamp))
session_files("sessions_with", [f"s{i}" for i in range(63)] + ["bench"])
session_files("sessions_without", [f"s{i}" for i in range(64)])
write("prompt_yes", {"session_id": "bench", "transcript_path": "/tmp/t.jsonl",
                     "cwd": os.path.join(work, "small"), "permission_mode": "default",
                     "hook_event_name": "UserPromptSubmit", "prompt": "yes, proceed"})
# a 300000-key payload, and a Write of a 512 KB path (262144 components)
keys = call("Bash", {"command": "rm -rf src/mod3.py",
                     "x": {f"k{i}": i for i in range(300000)}}, os.path.join(work, "small"))
write("h_keys", keys)
write("h_path", call("Write", {"file_path": os.path.join(work, "small") + "/x" * 262144,
                               "content": ""}, os.path.join(work, "small")))
write("record", call("Edit", {"file_path": os.path.join(work, "large", "src/pkg1/mod100.py"),
                              "old_string": "a", "new_string": "b"},
                     os.path.join(work, "large"), "PostToolUse"))
PY
printf '%s' '{}' > "$work/empty.json"

bench_machine
base=$(runs "$n" "$work/empty.json" /bin/true)
printf '%-50s %9s %9s %8s %8s\n' case "median ms" "worst ms" "x true" "worst x"
report_cmd() {  # label project payload command...
  local label=$1 proj=$2 name=$3 t
  shift 3
  t=$(cd "$work/$proj" && CLAUDE_PROJECT_DIR="$work/$proj" runs "${case_runs:-$n}" "$work/$name.json" \
      "$@")
  python3 - "$label" $base $t <<'PY'
import sys
label, bm, bw, m, w = sys.argv[1], *map(float, sys.argv[2:])
print(f"{label:<50} {m*1e3:9.2f} {w*1e3:9.2f} {m/bm:8.2f} {w/bm:8.2f}")
PY
}
report() {  # label project payload [args]
  local label=$1 proj=$2 name=$3
  shift 3
  report_cmd "$label" "$proj" "$name" "$build/bin/wardlet" "$@"
}
python3 -c "import sys; m,w=map(float,sys.argv[1:]); print(f\"{'/bin/true':<50} {m*1e3:9.2f} {w*1e3:9.2f} {1:8.2f} {w/m:8.2f}\")" $base
report "typical call, 20-record log"                  small small_typical
report "typical call, 10000-record log (hit)"         large large_hit
report "file not in a 10000-record log (miss)"        large large_miss
report "glob over a 10000-record log"                 large large_glob
report "300000-key payload"                           small h_keys
report "Write of a 512 KB path"                       small h_path
report "100 KB: rm with 30000 escaped operands"       small h_escaped
report "100 KB: 12000 operands, 20-record log"        small h_operands
report "100 KB: quotes and separators"                small h_quotes
report "100 KB: find without -delete"                 small h_finds
report "100 KB: braces"                               small h_braces
report "100 KB: here-documents"                       small h_heredocs
report "100 KB: nested \$("                            small h_subst
report "100 KB: '.' 50000 times, 10000-record log"    large h_dirs
report "100 KB: 12000 operands, 10000-record log"     large h_operands
report "100 KB: 12000 globs, 10000-record log"        large h_globs
# (fewer runs: a slow build takes seconds a run)
case_runs=5 report "1 MB glob of '[', 10000-record log"  large h_glob_1mb
case_runs=5 report "sh -c nested 24 deep, 10000-record log" large h_nest24
for name in h_glob_1mb h_nest24; do
  # (a block's exit status 2 is no failure here)
  kib=$(cd "$work/large" && rss sh -c '"$1" < "$2" || true' _ "$build/bin/wardlet" "$work/$name.json")
  printf '%-50s %9s KiB peak\n' "  $name" "$kib"
done
report "28 KB of braces, then bash -c 'rm -rf src'"   small h_braces_bash_c
nested=nested$(printf '/n%d' $(seq 0 49))
case_runs=5 report "600 KB 'cd src; cd ..;' chain"           small l_cd_chain
case_runs=5 report "520 KB here-document into sh"             small l_heredoc_sh
case_runs=5 report "100000 operands in distinct directories"  large l_operands_100k
case_runs=5 report "50 nested logs of 10000 actions"          "$nested" l_nested_logs
# --record rewrites the log each time; it is kept at 10000 actions
report "--record into a 10000-action log"            large record --record
# the sessions files start as they were for every run: a wrapper copies them first
printf '%s\n' '#!/bin/sh' 'rm -f "$SESSIONS_DST"/wardlet_session_* && cp -p "$SESSIONS_SRC"/* "$SESSIONS_DST"/ && exec "$@"' > "$work/restore.sh"
chmod +x "$work/restore.sh"
export SESSIONS_DST="$work/small/.tandrel"
export SESSIONS_SRC="$work/sessions_with"
report_cmd "  the copy alone"                            small empty "$work/restore.sh" true
report_cmd "confirming prompt, 64 sessions files"       small prompt_yes \
  "$work/restore.sh" "$build/bin/wardlet" --record
export SESSIONS_SRC="$work/sessions_without"
report_cmd "stopped call of a 65th session (evicts one)" small small_typical \
  "$work/restore.sh" "$build/bin/wardlet"
