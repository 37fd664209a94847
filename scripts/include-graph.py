#!/usr/bin/env python3
"""Prints the project's include graph: folder-level edges, and the file-level
cycles (strongly connected components of more than one file)."""
import os, re, subprocess, sys
from collections import defaultdict

root = sys.argv[1] if len(sys.argv) > 1 else "."
files = subprocess.run(["git", "-C", root, "ls-files", "*.h", "*.cpp"], capture_output=True,
                       text=True, check=True).stdout.split()
known = set(files)
inc = re.compile(r'^\s*#\s*include\s+"([^"]+)"')
edges = defaultdict(set)
for f in files:
    with open(os.path.join(root, f), encoding="utf-8", errors="replace") as fh:
        for line in fh:
            m = inc.match(line)
            if not m:
                continue
            target = m.group(1)
            if target not in known:
                rel = os.path.normpath(os.path.join(os.path.dirname(f), target))
                target = rel if rel in known else None
            if target:
                edges[f].add(target)

# A .cpp and its own header count as one unit for cycles.
def unit(f):
    return f[:-4] if f.endswith(".cpp") else f[:-2] if f.endswith(".h") else f
uedges = defaultdict(set)
for a, bs in edges.items():
    for b in bs:
        if unit(a) != unit(b):
            uedges[unit(a)].add(unit(b))

index, low, stack, on, sccs, counter = {}, {}, [], set(), [], [0]
sys.setrecursionlimit(10000)
def strong(v):
    index[v] = low[v] = counter[0]; counter[0] += 1
    stack.append(v); on.add(v)
    for w in uedges.get(v, ()):
        if w not in index:
            strong(w); low[v] = min(low[v], low[w])
        elif w in on:
            low[v] = min(low[v], index[w])
    if low[v] == index[v]:
        comp = []
        while True:
            w = stack.pop(); on.discard(w); comp.append(w)
            if w == v:
                break
        if len(comp) > 1:
            sccs.append(sorted(comp))
for v in list(uedges):
    if v not in index:
        strong(v)

folder = lambda f: f.split("/")[0] if "/" in f else "."
fedges = defaultdict(set)
for a, bs in edges.items():
    for b in bs:
        if folder(a) != folder(b) and not a.startswith("tests/") and not a.startswith("bench/") \
                and not a.startswith("fuzz/"):
            fedges[folder(a)].add(folder(b))
print("folder edges (source folders):")
for a in sorted(fedges):
    print(f"  {a} -> {', '.join(sorted(fedges[a]))}")
print(f"file-level include cycles (a .cpp with its own header as one unit): {len(sccs)}")
for c in sccs:
    print("  " + " <-> ".join(c))
