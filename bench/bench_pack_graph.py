#!/usr/bin/env python3
"""Writes the td benchmark's graph (bench_td.make_graph: 30000 files, 10
symbols each) to OUT, and with --tree the file nodes' contents as source files
under DIR, so the context pack can read its Key Code excerpts.

    bench_pack_graph.py OUT.json [--files 30000] [--symbols-per-file 10] [--tree DIR]
"""
import argparse
import json
import os
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from bench_td import make_graph  # noqa: E402


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("out")
    ap.add_argument("--files", type=int, default=30000)
    ap.add_argument("--symbols-per-file", type=int, default=10)
    ap.add_argument("--tree")
    a = ap.parse_args()
    g = make_graph(a.files, a.symbols_per_file)
    if a.tree:
        g["root"] = os.path.abspath(a.tree)
        for n in g["nodes"]:
            if n["kind"] != "file":
                continue
            p = os.path.join(a.tree, n["id"])
            os.makedirs(os.path.dirname(p), exist_ok=True)
            with open(p, "w", encoding="utf-8") as f:
                f.write(n["content"])
    os.makedirs(os.path.dirname(os.path.abspath(a.out)), exist_ok=True)
    with open(a.out, "w", encoding="utf-8") as f:
        json.dump(g, f, indent=2)


if __name__ == "__main__":
    main()
