#!/usr/bin/env python3
"""How the length scan's budget of work meets real tunes.

For every .sid file of a folder, runs `zirpel-cli length FILE` (start
subsong) with each budget given (millions of emulated cycles, as
--scan-budget takes them; 0 is no bound) and counts the tunes whose scan ran
out of its budget ("none: the scan ran out of time") and those whose length
differs from the unbounded scan's. Prints the wall time per tune too: the
slowest scans and what the budgets cut them to.

Usage: scripts/scan-budget.py [--cli build/cli/zirpel-cli]
           [--corpus ../shared/corpus] [--jobs 4] [--budgets 0,1000,60000]
           [--extra FILE.sid ...]
"""
import argparse
import os
import subprocess
import sys
import time
from concurrent.futures import ThreadPoolExecutor


def run(cli, path, budget):
    start = time.monotonic()
    r = subprocess.run([cli, "length", path, "--scan-budget", str(budget)],
                       capture_output=True, text=True)
    seconds = time.monotonic() - start
    line = r.stdout.strip().splitlines()[-1] if r.stdout.strip() else ""
    answer = line.partition(": subsong ")[2].partition(": ")[2]
    return answer, seconds, r.returncode


def main():
    here = os.path.dirname(os.path.abspath(__file__))
    top = os.path.dirname(here)
    p = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    p.add_argument("--cli", default=os.path.join(top, "build/cli/zirpel-cli"))
    p.add_argument("--corpus", default=os.path.join(top, "../shared/corpus"))
    p.add_argument("--jobs", type=int, default=4)
    p.add_argument("--budgets", default="0,1000,60000")
    p.add_argument("--extra", nargs="*", default=[])
    a = p.parse_args()
    budgets = [int(b) for b in a.budgets.split(",")]
    files = sorted(os.path.join(a.corpus, f) for f in os.listdir(a.corpus) if f.endswith(".sid"))
    files += a.extra
    results = {}
    with ThreadPoolExecutor(max_workers=a.jobs) as pool:
        for b in budgets:
            results[b] = dict(zip(files, pool.map(lambda f: run(a.cli, f, b), files)))
    base = budgets[0]
    print(f"{len(files)} tunes, start subsong each")
    for b in budgets:
        r = results[b]
        out = [f for f in files if "ran out of time" in r[f][0]]
        differ = [f for f in files if r[f][0] != results[base][f][0]]
        times = sorted(r[f][1] for f in files)
        name = "no bound" if b == 0 else f"{b} million cycles"
        print(f"budget {name}: {len(out)} ran out ({100.0 * len(out) / len(files):.1f} %), "
              f"{len(differ)} differ from budget {base}; wall time per tune: median "
              f"{times[len(times) // 2]:.2f} s, slowest {times[-1]:.2f} s, total {sum(times):.0f} s")
        for f in out[:20]:
            print(f"    ran out: {os.path.basename(f)} ({r[f][1]:.2f} s)")
        for f in differ[:20]:
            print(f"    differs: {os.path.basename(f)}: {results[base][f][0]} -> {r[f][0]}")
    slowest = sorted(files, key=lambda f: -results[base][f][1])[:10]
    print("slowest with budget", base)
    for f in slowest:
        print("    " + "  ".join(f"{results[b][f][1]:6.2f} s" for b in budgets) +
              f"  {os.path.basename(f)}")
    return 0


if __name__ == "__main__":
    sys.exit(main())
