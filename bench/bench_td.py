#!/usr/bin/env python3
"""Benchmark of td's hot path (`td retrieve`, `td prime`) on a large graph.

Generates a graph of 30000 files and 300000 symbols, installs it in a private
copy of td's command directory and prints:
  - the wall time of each command as a ratio to a plain
    `python3 -c "import json; json.load(open(G))"` of the same file
    (goal: the command takes at most a fifth of that time);
  - the peak resident set of each command as a ratio to the file size
    (goal: below 1).

With --graph, a graph written by `plotwick --force-json` over a real tree is
used instead of a generated one (real file contents, as the scan writes them).

Usage: bench_td.py [path/to/td] [--files N] [--symbols-per-file K] [--graph G]
"""
import argparse
import json
import os
import random
import shutil
import subprocess
import sys
import tempfile
import time


def make_graph(n_files, per_file, seed=7):
    rnd = random.Random(seed)
    words = ["order", "cart", "payment", "invoice", "user", "session", "token", "render", "button",
             "modal", "table", "list", "fetch", "store", "cache", "route", "handler", "parse", "format",
             "query", "index", "build", "config", "logger", "client", "server", "event", "queue"]
    dirs = ["src/pages", "src/api", "src/components/ui", "src/services", "src/hooks", "lib", "docs",
            "src/components/features", "tests", "server/handlers"]
    exts = [".ts", ".tsx", ".py", ".go", ".js", ".md", ".rs"]
    nodes, edges = [], []
    line = "    const value = compute(input, options); // keep going\n"
    for i in range(n_files):
        d = dirs[i % len(dirs)]
        ext = exts[i % len(exts)]
        w1, w2 = rnd.choice(words), rnd.choice(words)
        fid = f"{d}/mod{i // 100}/{w1}_{w2}_{i}{ext}"
        kws = [f"{rnd.choice(words)}{j % 7}" for j in range(40)]
        nodes.append({
            "id": fid, "kind": "file", "path": fid, "ext": ext, "size": 3000,
            "keywords": kws, "content": line * 55,
            "summary": f"{w1.title()} {w2} module: handles {w1} and {w2} for the app",
            "file_hash": f"{i:08x}",
        })
        for k in range(per_file):
            name = f"{rnd.choice(words)}{w2.title()}{k}"
            sid = f"{fid}::{name}"
            nodes.append({
                "id": sid, "kind": "symbol", "path": fid, "ext": ext, "size": 12,
                "keywords": [name.lower(), w2, f"{w1}{k}"], "symbol_type": "function",
                "name": name, "line_start": k * 5, "line_end": k * 5 + 4,
                "body_hash": f"{k:08x}", "confidence": "high" if k % 2 else "medium",
                "exported": bool(k % 3),
            })
            edges.append({"from": fid, "to": sid, "rel": "contains"})
        for _ in range(3):
            edges.append({"from": fid, "to": f"./{rnd.choice(words)}", "rel": "imports"})
    return {"root": "/bench/project", "node_count": len(nodes), "edge_count": len(edges),
            "file_count": n_files, "symbol_count": n_files * per_file, "nodes": nodes, "edges": edges}


def run_measured(argv, env=None):
    """Runs a command; returns (seconds, peak RSS in bytes, stdout)."""
    t0 = time.perf_counter()
    p = subprocess.Popen(argv, stdout=subprocess.PIPE, stderr=subprocess.PIPE, env=env)
    out = p.stdout.read()
    err = p.stderr.read()
    _, status, ru = os.wait4(p.pid, 0)
    elapsed = time.perf_counter() - t0
    p.returncode = os.waitstatus_to_exitcode(status)
    if p.returncode != 0:
        sys.exit(f"{argv[0]} failed ({p.returncode}): {err.decode(errors='replace')[:500]}")
    return elapsed, ru.ru_maxrss * 1024, out


def best_of(n, argv, env=None):
    runs = [run_measured(argv, env) for _ in range(n)]
    return min(r[0] for r in runs), max(r[1] for r in runs), runs[0][2]


def main():
    ap = argparse.ArgumentParser()
    here = os.path.dirname(os.path.abspath(__file__))
    ap.add_argument("td", nargs="?", default=os.path.join(here, "..", "build", "bin", "td"))
    ap.add_argument("--files", type=int, default=30000)
    ap.add_argument("--symbols-per-file", type=int, default=10)
    ap.add_argument("--repeat", type=int, default=3)
    ap.add_argument("--graph", help="an existing graph file to use instead of a generated one")
    ap.add_argument("--generate", metavar="PATH", help=argparse.SUPPRESS)
    args = ap.parse_args()

    if args.generate:
        g = make_graph(args.files, args.symbols_per_file)
        with open(args.generate, "w", encoding="utf-8") as f:
            json.dump(g, f, indent=2)
        return

    work = tempfile.mkdtemp(prefix="bench_td.")
    try:
        bindir = os.path.join(work, "bin")
        os.makedirs(os.path.join(bindir, "data"))
        td = os.path.join(bindir, "td")
        shutil.copy2(args.td, td)
        graph_path = os.path.join(bindir, "data", "info_graph.json")
        # Generated in a child process: a child forked from a large parent
        # would report the parent's resident set as its own peak.
        if args.graph:
            shutil.copyfile(args.graph, graph_path)
            size = os.path.getsize(graph_path)
            print(f"graph: {args.graph}, {size / 1e6:.1f} MB")
        else:
            subprocess.run([sys.executable, os.path.abspath(__file__), "--generate", graph_path,
                            "--files", str(args.files), "--symbols-per-file", str(args.symbols_per_file)],
                           check=True)
            size = os.path.getsize(graph_path)
            print(f"graph: {args.files} files, {args.files * args.symbols_per_file} symbols, "
                  f"{size / 1e6:.1f} MB")

        env = dict(os.environ)
        env.pop("TD_QUERY", None)
        env.pop("TD_CAPABILITY_INDEX", None)
        env["TANDREL_PROJECT_ROOT"] = work

        base_t, base_rss, _ = best_of(args.repeat, [sys.executable, "-c",
                                                    f"import json; json.load(open({graph_path!r}))"])
        print(f"python json.load: {base_t:.3f} s, peak RSS {base_rss / 1e6:.1f} MB")
        for name, argv in [
            ("td retrieve", [td, "retrieve", "--query", "Fix the checkout payment button on the orders page"]),
            ("td prime", [td, "prime", "--query", "GET /api/orders/{id} returns 500"]),
        ]:
            t, rss, _ = best_of(args.repeat, argv, env)
            print(f"{name}: {t:.3f} s (time ratio {t / base_t:.3f}, {base_t / t:.1f}x faster than the load), "
                  f"peak RSS {rss / 1e6:.1f} MB (RSS/file size {rss / size:.3f})")
    finally:
        shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    main()
