#!/usr/bin/env python3
"""The slowest translation units of one or more build folders, read from
their .ninja_log (a clean build's log holds every unit once):

    scripts/slowest-units.py build build-clang build-tsan build-asan build-fuzz

prints per folder its slowest units with their compile time in seconds.
A unit built twice (an edit, then a rebuild) counts with its last build."""
import argparse
import os
import sys


def units(folder):
    """Object file -> seconds, from the log's last entry for each."""
    log = os.path.join(folder, ".ninja_log")
    times = {}
    with open(log, encoding="utf-8") as f:
        for line in f:
            if line.startswith("#"):
                continue
            fields = line.rstrip("\n").split("\t")
            if len(fields) < 4 or not fields[3].endswith(".o"):
                continue
            start, end = int(fields[0]), int(fields[1])
            times[fields[3]] = (end - start) / 1000.0
    return times


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    parser.add_argument("folders", nargs="+")
    parser.add_argument("--top", type=int, default=3, help="units shown per folder (3)")
    args = parser.parse_args()
    for folder in args.folders:
        try:
            times = units(folder)
        except OSError as e:
            print(f"{folder}: {e.strerror}", file=sys.stderr)
            continue
        top = sorted(times.items(), key=lambda kv: -kv[1])[: args.top]
        shown = ", ".join(f"{os.path.basename(o)[:-2]} {t:.1f} s" for o, t in top)
        print(f"{folder}: {len(times)} units; slowest: {shown}")


if __name__ == "__main__":
    main()
