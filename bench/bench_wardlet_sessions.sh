#!/usr/bin/env bash
# Parallel sessions in one project, each confirming its own stops, with the
# real wardlet command: S sessions side by side (default 8), each R rounds
# (default 40) of
#   stop     the guard blocks `rm -rf src/fK.py` (a file edited twice)
#   confirm  the session's prompt "yes, proceed" (wardlet --record)
#   check    the same call again: it must go ahead (else a confirmation lost)
#   next     the session's next prompt
#   check    the same call again: it must be blocked (else let through after
#            the confirmation's end)
# while W recorders (default 2) keep rewriting the project's log, back to
# back. Prints the counts and the time taken; asserts nothing.
#
#   bench/bench_wardlet_sessions.sh [build-dir]
#   MOSSVANE_BENCH_SESSIONS=8 MOSSVANE_BENCH_ROUNDS=40 MOSSVANE_BENCH_WRITERS=2
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="$(cd "${1:-$here/build}" && pwd)"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
unset TD_DATA_DIR TD_WARDLET || true

python3 - "$build/bin/wardlet" "$work" \
  "${MOSSVANE_BENCH_SESSIONS:-8}" "${MOSSVANE_BENCH_ROUNDS:-40}" "${MOSSVANE_BENCH_WRITERS:-2}" <<'PY'
import json, os, subprocess, sys, threading, time

wardlet, work, sessions, rounds, writers = sys.argv[1], sys.argv[2], *map(int, sys.argv[3:6])
proj = os.path.join(work, "proj")
os.makedirs(os.path.join(proj, "src"))
env = dict(os.environ, CLAUDE_PROJECT_DIR=proj)


def run(payload, record=False):
    argv = [wardlet, "--record"] if record else [wardlet]
    p = subprocess.run(argv, input=json.dumps(payload), capture_output=True, text=True, env=env)
    return p.returncode, p.stdout


def edit(session, rel):
    return run({"session_id": session, "cwd": proj, "hook_event_name": "PostToolUse",
                "tool_name": "Edit", "tool_input": {"file_path": os.path.join(proj, rel)},
                "tool_response": {"success": True}}, record=True)


def say(session, text):
    return run({"session_id": session, "cwd": proj, "hook_event_name": "UserPromptSubmit",
                "prompt": text}, record=True)


def rm(session, rel):
    return run({"session_id": session, "cwd": proj, "hook_event_name": "PreToolUse",
                "tool_name": "Bash", "tool_input": {"command": "rm -rf " + rel}})


files = ["src/f%d.py" % k for k in range(sessions)] + ["src/w%d.py" % j for j in range(writers)]
for rel in files:
    open(os.path.join(proj, rel), "w").close()
    edit("setup", rel)
    edit("setup", rel)

counts = {"stops": 0, "not stopped": 0, "checks": 0, "lost": 0, "after end": 0, "records": 0}
lock = threading.Lock()
done = threading.Event()


def session(k):
    sid, rel = "session-%d" % k, "src/f%d.py" % k
    for _ in range(rounds):
        status, _ = rm(sid, rel)
        say(sid, "yes, proceed")
        confirmed_status, confirmed_out = rm(sid, rel)
        say(sid, "what next?")
        ended_status, _ = rm(sid, rel)
        with lock:
            counts["stops"] += 1
            counts["not stopped"] += status != 2
            counts["checks"] += 1
            counts["lost"] += not (confirmed_status == 0 and "CONFIRMED" in confirmed_out)
            counts["after end"] += ended_status != 2


def writer(j):
    while not done.is_set():
        edit("writer-%d" % j, "src/w%d.py" % j)
        with lock:
            counts["records"] += 1


start = time.monotonic()
ws = [threading.Thread(target=writer, args=(j,)) for j in range(writers)]
ss = [threading.Thread(target=session, args=(k,)) for k in range(sessions)]
for t in ws + ss:
    t.start()
for t in ss:
    t.join()
done.set()
for t in ws:
    t.join()
took = time.monotonic() - start
print("%d sessions x %d rounds, %d recorders writing the log (%d records), %.1f s"
      % (sessions, rounds, writers, counts["records"], took))
print("  calls stopped:                    %d of %d" % (counts["stops"] - counts["not stopped"],
                                                       counts["stops"]))
print("  confirmations lost:               %d of %d" % (counts["lost"], counts["checks"]))
print("  let through after their end:      %d of %d" % (counts["after end"], counts["checks"]))
PY
