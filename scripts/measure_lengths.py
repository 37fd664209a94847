#!/usr/bin/env python3
"""Computed song lengths against a song-length database, over a folder of tunes.

Runs `zirpel-cli length FILE` (start subsong; the database is not given to
it, and the corpus folder has none above it) for every .sid file, in up to
--jobs processes at a time, and compares the computed length with the
database's entry for the same subsong:

  within 1 s            |computed - listed| <= 1 s
  or a whole multiple   besides, |computed - k x listed| <= 1 s or
                        |listed - k x computed| <= 1 s for some k >= 2
  rounded up            within 1 s once the computed length is rounded up
                        to whole seconds, as the database's people round
                        (a line of its own; the classes use the length as
                        zirpel-cli gives it)

by the class the scan gave (loop, end, none; "silent" for an end at 0:00,
tunes that make no sound in this player, such as RSID tunes and tunes
without a play routine), and the wall time per tune.

Usage: scripts/measure_lengths.py [--cli build/cli/zirpel-cli]
           [--corpus ../shared/corpus] [--songlengths ../shared/songlengths/Songlengths.md5]
           [--jobs 4] [--details FILE.tsv] [--cpu zirpel|nmos]
           [--pacing zirpel|psid]
"""
import argparse
import hashlib
import math
import os
import re
import statistics
import subprocess
import sys
import time
from concurrent.futures import ThreadPoolExecutor

LINE = re.compile(r": subsong (\d+) of (\d+): (.*)$")
TIME = re.compile(r"(\d+):(\d\d)(?:\.(\d+))?")


def parse_time(text):
    m = TIME.search(text)
    if not m:
        return None
    frac = m.group(3) or "0"
    return int(m.group(1)) * 60 + int(m.group(2)) + int(frac) / 10 ** len(frac)


def read_database(path):
    entries = {}
    with open(path, encoding="latin-1") as f:
        for line in f:
            line = line.strip()
            if not line or line.startswith(";") or line.startswith("["):
                continue
            key, _, lengths = line.partition("=")
            entries[key.lower()] = [parse_time(t) for t in lengths.split()]
    return entries


def scan(cli, path, cpu, pacing):
    start = time.monotonic()
    extra = (["--cpu", cpu] if cpu else []) + (["--pacing", pacing] if pacing else [])
    proc = subprocess.run([cli, "length", path] + extra,
                          capture_output=True, text=True)
    elapsed = time.monotonic() - start
    m = LINE.search(proc.stdout.strip())
    if proc.returncode != 0 or not m:
        return path, None, None, None, None, elapsed
    song = int(m.group(1))
    rest = m.group(3)
    loop = re.search(r"starts at ([\d:.]+), repeats every ([\d:.]+)", rest)
    loop = (parse_time(loop.group(1)), parse_time(loop.group(2))) if loop else ("", "")
    if rest.startswith("unknown"):
        kind = "none"
        seconds = parse_time(rest)
    else:
        seconds = parse_time(rest)
        kind = re.search(r"\((loop|end)", rest).group(1)
    return path, song, kind, seconds, loop, elapsed


def percentile(values, p):
    values = sorted(values)
    return values[min(len(values) - 1, int(round(p / 100 * (len(values) - 1))))]


def main():
    here = os.path.dirname(os.path.abspath(__file__))
    shared = os.environ.get("ZIRPEL_SHARED_DIR", os.path.join(here, "..", "..", "shared"))
    ap = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    ap.add_argument("--cli", default=os.path.join(here, "..", "build", "cli", "zirpel-cli"))
    ap.add_argument("--corpus", default=os.path.join(shared, "corpus"))
    ap.add_argument("--songlengths", default=os.path.join(shared, "songlengths", "Songlengths.md5"))
    ap.add_argument("--jobs", type=int, default=4)
    ap.add_argument("--details", help="write one line per tune to this TSV file")
    ap.add_argument("--cpu", help="the 6510 the scans run on (zirpel-cli's --cpu)")
    ap.add_argument("--pacing", help="how the speed field paces them (zirpel-cli's --pacing)")
    args = ap.parse_args()

    for needed in (args.cli, args.corpus, args.songlengths):
        if not os.path.exists(needed):
            sys.exit(f"measure_lengths: {needed} is absent")
    db = read_database(args.songlengths)
    tunes = sorted(os.path.join(args.corpus, n) for n in os.listdir(args.corpus) if n.endswith(".sid"))
    with ThreadPoolExecutor(max_workers=args.jobs) as pool:
        results = list(pool.map(lambda p: scan(args.cli, p, args.cpu, args.pacing), tunes))

    classes = {"loop": [0, 0, 0], "end": [0, 0, 0], "none": [0, 0, 0], "silent": [0, 0, 0]}
    # By the kind of tune: on the C64 machine (RSID), PSID with speed byte 1
    # (100 calls a second here, while players of the collection time the
    # play routine by the CIA timer), and the other PSID tunes.
    kinds = {"RSID": [0, 0, 0], "PSID speed byte 1": [0, 0, 0], "PSID other": [0, 0, 0]}
    times = [r[5] for r in results]
    details = []
    failed = 0
    rounded_up = 0
    for path, song, kind, seconds, loop, elapsed in results:
        if song is None:
            failed += 1
            continue
        with open(path, "rb") as f:
            data = f.read()
        key = hashlib.md5(data).hexdigest()
        tune_kind = ("RSID" if data[:4] == b"RSID"
                     else "PSID speed byte 1" if data[0x15:0x16] == b"\x01" else "PSID other")
        listed = db.get(key)
        if not listed or song > len(listed):
            details.append((os.path.basename(path), kind, seconds, "", "unlisted", elapsed) + loop)
            continue
        want = listed[song - 1]
        if kind == "end" and seconds == 0:
            kind = "silent"
        close = abs(seconds - want) <= 1.0
        rounded_up += abs(math.ceil(round(seconds, 3)) - want) <= 1.0
        multiple = close or any(
            abs(seconds - k * want) <= 1.0 or abs(want - k * seconds) <= 1.0 for k in range(2, 17))
        for c in (classes[kind], kinds[tune_kind]):
            c[0] += 1
            c[1] += close
            c[2] += multiple
        details.append((os.path.basename(path), kind, seconds, want,
                        "within" if close else "multiple" if multiple else "off", elapsed) + loop)

    total = [sum(c[i] for c in classes.values()) for i in range(3)]
    print(f"tunes scanned: {len(results)} ({failed} failed); listed in the database: {total[0]}")
    print(f"{'class':8}{'listed':>8}{'within 1 s':>14}{'or multiple':>14}")
    sounding = [total[i] - classes["silent"][i] for i in range(3)]
    for name, c in list(classes.items()) + [("all", total), ("sounding", sounding)]:
        if c[0] == 0:
            continue
        print(f"{name:8}{c[0]:8}{c[1]:8} {100 * c[1] / c[0]:4.1f}%{c[2]:8} {100 * c[2] / c[0]:4.1f}%")
    for name, c in kinds.items():
        if c[0] == 0:
            continue
        print(f"{name:18}{c[0]:6}{c[1]:8} {100 * c[1] / c[0]:4.1f}%{c[2]:8} {100 * c[2] / c[0]:4.1f}%")
    print(f"rounded up to whole seconds: {rounded_up} of {total[0]} within 1 s "
          f"({100 * rounded_up / max(1, total[0]):.1f}%)")
    print(f"time per tune (wall, whole process): median {statistics.median(times) * 1000:.0f} ms, "
          f"90th percentile {percentile(times, 90) * 1000:.0f} ms, worst {max(times) * 1000:.0f} ms")
    if args.details:
        with open(args.details, "w") as f:
            f.write("tune\tclass\tcomputed\tlisted\tverdict\tseconds\tloop_start\tloop_period\n")
            for d in details:
                f.write("\t".join(str(x) for x in d) + "\n")


if __name__ == "__main__":
    main()
