#!/usr/bin/env python3
"""Graph readers against the Python floor: `td retrieve`, `td prime`,
`bundlet` and `tdc-claude --dry-run` on a graph that plotwick wrote, each
timed (best of --repeat runs) as a ratio to
`python3 -c "import json; json.load(open(G))"` of the same file, with its peak
resident set as a fraction of the file's size. Asserts nothing.

The commands run from BIN, a private installation: the graph is
BIN/data/info_graph.json, ROOT the project it was scanned from (read for the
packs' excerpts). bench/bench_td.sh builds both from the benchmark tree.

Usage: bench_td.py BIN ROOT [--repeat 3] [--label NAME]
"""
import argparse
import json
import os
import subprocess
import sys
import time


def run_measured(argv, env=None):
    """Runs a command; returns (seconds, peak RSS in bytes)."""
    t0 = time.perf_counter()
    p = subprocess.Popen(argv, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, env=env)
    err = p.stderr.read()
    _, status, ru = os.wait4(p.pid, 0)
    elapsed = time.perf_counter() - t0
    code = os.waitstatus_to_exitcode(status)
    if code != 0:
        sys.exit(f"{argv[0]} failed ({code}): {err.decode(errors='replace')[:500]}")
    return elapsed, ru.ru_maxrss * 1024


def best_of(n, argv, env=None):
    runs = [run_measured(argv, env) for _ in range(n)]
    return min(r[0] for r in runs), max(r[1] for r in runs)


def graph_counts(path):
    """(files, nodes, edges) of the graph, read in a child: a child forked
    from a large parent would report the parent's resident set as its own."""
    code = ("import json,sys; g=json.load(open(sys.argv[1],encoding='utf-8')); "
            "print(sum(1 for n in g['nodes'] if n.get('kind')=='file'), len(g['nodes']), len(g['edges']))")
    out = subprocess.run([sys.executable, "-c", code, path], check=True, capture_output=True, text=True)
    return tuple(int(x) for x in out.stdout.split())


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("bin")
    ap.add_argument("root")
    ap.add_argument("--repeat", type=int, default=3)
    ap.add_argument("--label", default="")
    args = ap.parse_args()

    bindir = os.path.abspath(args.bin)
    graph = os.path.join(bindir, "data", "info_graph.json")
    size = os.path.getsize(graph)
    files, nodes, edges = graph_counts(graph)
    label = f"{args.label}: " if args.label else ""
    print(f"{label}graph {size / 1e6:.1f} MB, {files} files, {nodes} nodes, {edges} edges")

    env = dict(os.environ)
    for k in ("TD_QUERY", "TD_CAPABILITY_INDEX"):
        env.pop(k, None)
    env["TANDREL_PROJECT_ROOT"] = args.root

    base_t, base_rss = best_of(args.repeat, [sys.executable, "-c",
                                             f"import json; json.load(open({graph!r}))"])
    print(f"  python3 json.load:     {base_t:7.3f} s                        "
          f"peak RSS {base_rss / 1e6:7.1f} MB ({base_rss / size:.2f} of the file)")
    query = "Fix the HTTP request routing in the server handler"
    td = os.path.join(bindir, "td")
    for name, argv in [
        ("td retrieve", [td, "retrieve", "--query", query]),
        ("td prime", [td, "prime", "--query", "GET /api/orders/{id} returns 500"]),
        ("bundlet", [os.path.join(bindir, "bundlet"), query, args.root]),
        ("tdc-claude --dry-run", [os.path.join(bindir, "tdc-claude"), "--dry-run", "-r", args.root, query]),
    ]:
        t, rss = best_of(args.repeat, argv, env)
        print(f"  {name + ':':22s} {t:7.3f} s  {base_t / t:5.1f}x faster than the load   "
              f"peak RSS {rss / 1e6:7.1f} MB ({rss / size:.2f} of the file)")


if __name__ == "__main__":
    main()
