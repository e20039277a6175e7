#!/usr/bin/env bash
# What one guarded call costs at most: the wardlet hook (the real binary,
# installed in a directory of its own so that its list of known logs is the
# one built here) on the largest inputs one call can meet, pinned to one core
# (taskset -c 0), each as a ratio to a trivial guarded call ("rm x" with no
# log and no known logs) run the same way:
#   - 64 logs of 10000 actions each, all below the target, found through the
#     list of known logs ("rm -rf many");
#   - one dense log of 1.1 million actions (63 MiB) above the target, as a
#     cloned repository can hold ("rm -rf *");
#   - a planted list of known logs of 3.4 million entries (32 MiB) beside
#     the installed guard, with a trivial call;
#   - 100000 operands, each in a directory of its own, against a log of
#     10000 actions, and the same after a cd the guard cannot place ("cd
#     "$D" && rm -rf ..."), where each can lie anywhere, and a find there
#     from ".." narrowed to its name test;
#   - a copy into the project root ("cp -r big/. .") and into the
#     installation's directory ("cp big/* INST/") from a directory of 100000
#     entries, with a hot log: the source is looked up for the state's names
#     alone, never listed;
#   - a sync that deletes ("rsync -a --delete tmpl/ dst/") into a directory
#     of 100000 entries, 1000 of them hot, from a template that holds half of
#     those: a few look-ups in the source per hot file (one per component);
#   - 10000 hot files, each in a directory of its own, cleaned after a cd
#     the guard cannot place ("cd "$X" && find . -name '*.pyc' -delete"; three
#     such finds, a find from ten and from one hundred start points, and a
#     deleting sync from an empty directory into "./"), where each start (or
#     destination) can be any directory: each printed beside the same call
#     without the cd, which the find rows should stay within twice of;
#   - the same 10000 hot files against 20 and 100 finds from the project,
#     each with a test of its own, joined in one command (each decides the
#     hot files below its start, within a bound of decisions for the call),
#     and after a cd the guard cannot place, 60 names that end no hot path
#     ("cd "$D" && rm -rf n0 ... n59") and 10 such finds;
#   - the same 10000 hot files against hostile patterns: a megabyte of "["
#     ("rm -rf src/[[[..."), placed and after a cd the guard cannot place,
#     128 KiB of "[" before a "*", and one bracket expression of a
#     megabyte of members, which a name can match, placed (its text looked
#     up among src/'s 10000 entries) and after such a cd: each read once,
#     and matched within the bounds of work;
#   - the same 10000 hot files against patterns whose expansion goes on
#     through links to directories: a megabyte of "*/" components through a
#     link to its own directory ("rm -rf lp/*/*/..."), and "rm -rf ln/*/"
#     where ln/ holds a link to each of the 10000 hot directories.
# Goal: each under 1 s on one core. Prints the median and worst wall time of
# N runs (process start to exit), the ratios, and the peak memory of each
# case; asserts nothing.
#
#   bench/bench_wardlet_cost.sh [build-dir]
#   MOSSVANE_BENCH_RUNS=5   runs per case
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="$(cd "${1:-$here/build}" && pwd)"
n="${MOSSVANE_BENCH_RUNS:-5}"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
work="$(cd "$work" && pwd -P)"  # the list holds resolved paths
. "$here/bench/lib.sh"
unset TD_DATA_DIR TD_WARDLET CLAUDE_PROJECT_DIR || true

# One installation per list of known logs: the guard keeps it in data/
# beside itself.
for inst in none many planted; do
  mkdir -p "$work/inst_$inst/data"
  ln "$build/bin/wardlet" "$work/inst_$inst/wardlet" 2>/dev/null ||
    cp -p "$build/bin/wardlet" "$work/inst_$inst/wardlet"
done

python3 - "$work" <<'PY'
import json, os, sys, time
work = sys.argv[1]
now = int(time.time())

def write_log(root, actions):
    os.makedirs(os.path.join(root, ".tandrel"), exist_ok=True)
    with open(os.path.join(root, ".tandrel", "chat_action_graph.json"), "w") as fh:
        json.dump({"session_id": "bench", "actions": actions}, fh)

def call(command, cwd):
    return {"session_id": "bench", "transcript_path": "/tmp/t.jsonl", "cwd": cwd,
            "permission_mode": "default", "hook_event_name": "PreToolUse",
            "tool_name": "Bash", "tool_input": {"command": command, "description": "bench"},
            "tool_use_id": "toolu_bench"}

def payload(name, command, cwd):
    with open(os.path.join(work, name + ".json"), "w") as fh:
        json.dump(call(command, cwd), fh)

kinds = ["read", "register_edit", "read_cache_hit", "edit_observation"]

# the trivial call: nothing to read
os.makedirs(os.path.join(work, "empty"))
payload("trivial", "rm x", os.path.join(work, "empty"))

# 64 sessions below "many", 10000 actions each (5000 files, two actions
# each, over the last two hours); the first four have their files on disk
many = []
for k in range(64):
    root = os.path.join(work, "many", f"p{k}")
    files = [f"src/pkg{i // 100}/mod{i}.py" for i in range(5000)]
    if k < 4:
        for f in files:
            os.makedirs(os.path.dirname(os.path.join(root, f)), exist_ok=True)
            open(os.path.join(root, f), "w").close()
    write_log(root, [{"kind": kinds[(i + j) % 4], "ts": now - (i % 7200),
                      "payload": {"file": f}}
                     for i, f in enumerate(files) for j in range(2)])
    many.append(os.path.join(root, ".tandrel"))
with open(os.path.join(work, "inst_many", "data", "wardlet_logs.json"), "w") as fh:
    json.dump({"logs": many}, fh)
payload("many", "rm -rf many", work)

# one dense log as a cloned repository can hold: 1.1 million actions,
# each on a file of its own, 63 MiB written compactly, the times rising over
# the last day; a file edited two minutes ago comes first
digits = "0123456789abcdefghijklmnopqrstuvwxyz"
def name(i, width):
    s = ""
    for _ in range(width):
        s = digits[i % 36] + s
        i //= 36
    return s
dense = os.path.join(work, "dense")
os.makedirs(os.path.join(dense, ".tandrel"))
with open(os.path.join(dense, "hot.py"), "w") as fh:
    fh.write("x\n")
n = 1100000
with open(os.path.join(dense, ".tandrel", "chat_action_graph.json"), "w") as fh:
    fh.write('{"actions":[')
    fh.write(",".join(['{"kind":"register_edit","ts":%d,"payload":{"file":"hot.py"}}'
                       % (now - 120)] * 2))
    for i in range(n - 2):
        fh.write(',{"kind":"read","ts":%d,"payload":{"file":"m%s"}}'
                 % (now - 86400 + i * 86400 // n, name(i, 5)))
    fh.write("]}")
payload("dense", "rm -rf *", dense)

# a planted list of known logs: 3.4 million short absolute paths, 32 MiB
entries = 3400000
wide = (32 << 20) - 11 - 9 * entries  # entries one byte longer, to fill it
with open(os.path.join(work, "inst_planted", "data", "wardlet_logs.json"), "w") as fh:
    fh.write('{"logs":[')
    fh.write(",".join('"/%s"' % name(i, 6 if i < wide else 5) for i in range(entries)))
    fh.write("]}")

# 100000 operands in distinct directories against a log of 10000 actions
large = os.path.join(work, "large")
files = [f"src/pkg{i // 100}/mod{i}.py" for i in range(10000)]
for f in files:
    os.makedirs(os.path.dirname(os.path.join(large, f)), exist_ok=True)
    open(os.path.join(large, f), "w").close()
write_log(large, [{"kind": kinds[i % 4], "ts": now - (i % 7200), "payload": {"file": f}}
                  for i, f in enumerate(files)])
payload("operands", "rm -rf " + " ".join(f"d{i}/f" for i in range(100000)), large)
# the same after a cd the guard cannot place: each operand can lie
# anywhere, and so can the start of a find that climbs
payload("operands_anywhere",
        'cd "$D" && rm -rf ' + " ".join(f"d{i}/f" for i in range(100000)), large)
payload("find_anywhere", 'cd "$D" && find .. -name "*.pyc" -delete', large)

# a project with a hot file and a directory of 100000 entries to copy from
copies = os.path.join(work, "copies")
big = os.path.join(copies, "big")
os.makedirs(big)
for i in range(100000):
    open(os.path.join(big, f"f{i}"), "w").close()
open(os.path.join(copies, "hot.py"), "w").close()
write_log(copies, [{"kind": "register_edit", "ts": now - 60, "payload": {"file": "hot.py"}}] * 2)
payload("copies_contents", "cp -r big/. .", copies)
payload("copies_glob", "cp big/* " + os.path.join(work, "inst_none") + "/", copies)

# a destination of 100000 entries, 1000 of them hot (edited twice), synced
# with --delete from a template that holds the even-numbered hot ones
sync = os.path.join(work, "sync")
dst, tmpl = os.path.join(sync, "dst"), os.path.join(sync, "tmpl")
os.makedirs(dst)
os.makedirs(tmpl)
for i in range(100000):
    open(os.path.join(dst, f"f{i}"), "w").close()
for i in range(0, 1000, 2):
    open(os.path.join(tmpl, f"f{i * 100}"), "w").close()
write_log(sync, [{"kind": "register_edit", "ts": now - 60, "payload": {"file": f"dst/f{i * 100}"}}
                 for i in range(1000) for _ in range(2)])
payload("sync_delete", "rsync -a --delete tmpl/ dst/", sync)

# 10000 hot files, each in a directory of its own (one edit each), cleaned
# from the project and after a cd the guard cannot place
def hot_tree(name):
    root = os.path.join(work, name)
    for i in range(10000):
        os.makedirs(os.path.join(root, "src", f"d{i}"))
        open(os.path.join(root, "src", f"d{i}", f"m{i}.py"), "w").close()
    write_log(root, [{"kind": "register_edit", "ts": now - 60 - i % 3600,
                      "payload": {"file": f"src/d{i}/m{i}.py"}} for i in range(10000)])
    return root
spread = hot_tree("spread")
void = os.path.join(work, "void")
os.makedirs(void)
finds = [f"find . -name '{p}' -delete" for p in ("*.pyc", "*.pyo", "*~")]
def starts(k):  # k spellings of "."
    return " ".join("./" * j + "." for j in range(k))
for name, cmd in [("find1", finds[0]), ("find3", " && ".join(finds)),
                  ("find10", f"find {starts(10)} -name '*.pyc' -delete"),
                  ("find100", f"find {starts(100)} -name '*.pyc' -delete"),
                  ("sync_void", f"rsync -a --delete {void}/ ./")]:
    payload(name, cmd, spread)
    payload(name + "_anywhere", 'cd "$X" && ' + cmd, spread)
def own_tests(k):  # k finds, each with a test of its own
    return " && ".join(f"find . -name '*.p{j}' -delete" for j in range(k))
payload("finds20", own_tests(20), spread)
payload("finds100", own_tests(100), spread)
payload("names60_anywhere", 'cd "$D" && rm -rf ' + " ".join(f"n{j}" for j in range(60)), spread)
payload("finds10_anywhere", 'cd "$X" && ' + own_tests(10), spread)
payload("brackets_mb", "rm -rf src/" + "[" * (1 << 20), spread)
payload("brackets_mb_anywhere", 'cd "$D" && rm -rf ' + "[" * (1 << 20), spread)
payload("brackets_128k_star", "rm -rf src/d1/" + "[" * (128 << 10) + "*", spread)
payload("members_mb", "rm -rf src/[" + "x" * (1 << 20) + "]", spread)
payload("members_mb_anywhere", 'cd "$D" && rm -rf [' + "x" * (1 << 20) + "]", spread)
# the same 10000 hot files in a project of its own, with links
linked = hot_tree("linked")
os.makedirs(os.path.join(linked, "lp"))
os.symlink(".", os.path.join(linked, "lp", "loop"))
payload("loop_levels", "rm -rf lp/" + "*/" * (1 << 19), linked)
os.makedirs(os.path.join(linked, "ln"))
for i in range(10000):
    os.symlink(f"../src/d{i}", os.path.join(linked, "ln", f"l{i}"))
payload("links_10000", "rm -rf ln/*/", linked)
PY

bench_machine
printf 'inputs: dense log %s bytes, planted list %s bytes\n' \
  "$(stat -c %s "$work/dense/.tandrel/chat_action_graph.json")" \
  "$(stat -c %s "$work/inst_planted/data/wardlet_logs.json")"
# median and worst wall seconds, pinned to one core
timed() {  # inst cwd payload
  (cd "$2" && runs "$n" "$work/$3.json" taskset -c 0 "$work/inst_$1/wardlet")
}
base=$(timed none "$work/empty" trivial)
printf '%-46s %9s %9s %8s %8s %10s\n' case "median ms" "worst ms" "x trivial" "worst x" "peak KiB"
row() {  # label inst cwd payload
  local label=$1 t kib
  t=$(timed "$2" "$3" "$4")
  last=${t%% *}
  kib=$(cd "$3" && rss sh -c '"$1" < "$2" || true' _ "$work/inst_$2/wardlet" "$work/$4.json")
  python3 - "$label" $base $t "$kib" <<'PY'
import sys
label, bm, bw, m, w, kib = sys.argv[1], *map(float, sys.argv[2:6]), sys.argv[6]
print(f"{label:<46} {m*1e3:9.2f} {w*1e3:9.2f} {m/bm:8.2f} {w/bm:8.2f} {kib:>10}")
PY
}
row "trivial: rm x, no log"                       none    "$work/empty" trivial
row "64 logs x 10000 actions below the target"    many    "$work"       many
row "one 63 MiB log of 1.1 million actions"       none    "$work/dense" dense
row "32 MiB planted list of known logs"           planted "$work/empty" trivial
row "100000 operands, 10000-action log"           none    "$work/large" operands
row "the same after cd \"\$D\""                   none    "$work/large" operands_anywhere
row "cd \"\$D\" && find .. -name '*.pyc' -delete"   none    "$work/large" find_anywhere
row "cp -r big/. . from 100000 entries, hot log"  none    "$work/copies" copies_contents
row "cp big/* INST/ from 100000 entries, hot log" none    "$work/copies" copies_glob
row "rsync --delete into 100000, 1000 hot"        none    "$work/sync"  sync_delete
for c in find1 find3 find10 find100 sync_void; do
  row "$c: from the project"                      none    "$work/spread" "$c"
  placed=$last
  row "$c: after cd \"\$X\""                      none    "$work/spread" "${c}_anywhere"
  awk -v a="$placed" -v b="$last" 'BEGIN { printf "%-46s x%.2f of the same from the project\n", "  (the cd costs)", b / a }'
done
row "20 finds, a test each, 10000 hot"             none    "$work/spread" finds20
row "100 finds, a test each, 10000 hot"            none    "$work/spread" finds100
row "cd \"\$D\" && rm -rf n0 ... n59, 10000 hot"   none    "$work/spread" names60_anywhere
row "cd \"\$X\" && 10 finds, a test each"          none    "$work/spread" finds10_anywhere
row "rm -rf src/ + 1 MiB of [, 10000 hot"          none    "$work/spread" brackets_mb
row "cd \"\$D\" && rm -rf + 1 MiB of ["             none    "$work/spread" brackets_mb_anywhere
row "rm -rf src/d1/ + 128 KiB of [ + *"            none    "$work/spread" brackets_128k_star
row "rm -rf src/[1 MiB of members]"               none    "$work/spread" members_mb
row "cd \"\$D\" && rm -rf [1 MiB of members]"       none    "$work/spread" members_mb_anywhere
row "rm -rf lp/ + 1 MiB of */, lp/loop -> ."       none    "$work/linked" loop_levels
row "rm -rf ln/*/, 10000 links to hot dirs"        none    "$work/linked" links_10000
