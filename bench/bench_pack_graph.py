#!/usr/bin/env python3
"""Writes a synthetic td graph (info_graph.json) of N files, shaped like the
scanner's output: each file node with keywords, content and summary, followed
by its symbol nodes, plus contains/imports/references edges; and, with
--tree, the source files themselves so excerpts can be read.

    bench_pack_graph.py OUT.json [--files 30000] [--tree DIR]
"""
import argparse
import json
import os
import random

WORDS = ("order payment user auth session cart invoice report export import "
         "billing account profile search index cache queue worker router handler "
         "model schema service client server config logger metrics token retry").split()


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("out")
    ap.add_argument("--files", type=int, default=30000)
    ap.add_argument("--tree")
    a = ap.parse_args()
    rnd = random.Random(42)
    nodes, edges = [], []
    symbols = 0
    for i in range(a.files):
        d = f"pkg{i % 300}/mod{i % 17}"
        w1, w2 = rnd.choice(WORDS), rnd.choice(WORDS)
        fid = f"{d}/{w1}_{w2}_{i}.py"
        lines = []
        syms = []
        for k in range(rnd.randint(2, 8)):
            name = f"{rnd.choice(WORDS)}_{rnd.choice(WORDS)}_{k}"
            start = len(lines)
            lines.append(f"def {name}(x, y):")
            for j in range(rnd.randint(3, 12)):
                lines.append(f"    v{j} = {rnd.choice(WORDS)}(x, y)  # {rnd.choice(WORDS)}")
            lines.append("    return x")
            lines.append("")
            syms.append((name, start, len(lines) - 2))
        content = "\n".join(lines)
        nodes.append({"id": fid, "kind": "file", "path": fid, "ext": ".py", "size": len(content),
                      "keywords": sorted({w1, w2, rnd.choice(WORDS), rnd.choice(WORDS)}),
                      "content": content[:24000],
                      "summary": f"Module for {w1} {w2}: " + ", ".join(s[0] for s in syms)[:200],
                      "file_hash": f"{i:012x}"})
        for name, s, e in syms:
            sid = f"{fid}::{name}"
            nodes.append({"id": sid, "kind": "symbol", "path": fid, "ext": ".py", "size": 0,
                          "keywords": name.split("_")[:2], "symbol_type": "function", "name": name,
                          "line_start": s, "line_end": e, "body_hash": f"{hash(sid) & 0xffffffff:08x}",
                          "confidence": "high", "exported": not name.startswith("_")})
            edges.append({"from": fid, "to": sid, "rel": "contains"})
            symbols += 1
        for _ in range(rnd.randint(1, 4)):
            edges.append({"from": fid, "to": f"pkg{rnd.randrange(300)}/{rnd.choice(WORDS)}",
                          "rel": rnd.choice(["imports", "references", "requires"])})
        if a.tree:
            p = os.path.join(a.tree, fid)
            os.makedirs(os.path.dirname(p), exist_ok=True)
            with open(p, "w") as f:
                f.write(content + "\n")
    g = {"root": a.tree or "/bench", "node_count": len(nodes), "edge_count": len(edges),
         "file_count": a.files, "symbol_count": symbols, "nodes": nodes, "edges": edges}
    os.makedirs(os.path.dirname(os.path.abspath(a.out)), exist_ok=True)
    with open(a.out, "w") as f:
        json.dump(g, f, indent=2)


if __name__ == "__main__":
    main()
