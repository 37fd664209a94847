#!/usr/bin/env python3
"""Plays every tune that runs on the C64 machine (RSID files, PSID files with
play address 0) found in the given folders or files, with zirpel-cli render,
and reports for each kind the share that plays audibly over the first 30 s
and still plays in their last 10 s, and the render speed (real-time factor,
median and range). At most 4 renders run at once, each on one core.

    scripts/machine-tunes.py build/cli/zirpel-cli ../shared/corpus ../shared/tunes/X.sid
"""
import array
import os
import statistics
import subprocess
import sys
import tempfile
import time
import wave
from concurrent.futures import ThreadPoolExecutor

SECONDS = 30
RATE = 44100
CHUNK = RATE // 100          # 10 ms
SOUNDING_SPAN = 256          # peak to peak within a chunk that counts as sound
AUDIBLE_CHUNKS = 50          # 0.5 s of sounding chunks make a stretch audible


def machine_kind(path):
    with open(path, 'rb') as f:
        head = f.read(16)
    if len(head) < 16:
        return None
    if head[:4] == b'RSID':
        return 'RSID'
    if head[12] == 0 and head[13] == 0:
        return 'PSID, play address 0'
    return None


def sounding(samples, start, end):
    n = 0
    for at in range(start, end - CHUNK + 1, CHUNK):
        chunk = samples[at:at + CHUNK]
        if max(chunk) - min(chunk) >= SOUNDING_SPAN:
            n += 1
    return n


def render(cli, path, out):
    began = time.perf_counter()
    r = subprocess.run([cli, 'render', path, '-o', out, '--seconds', str(SECONDS)],
                       capture_output=True, text=True)
    took = time.perf_counter() - began
    if r.returncode != 0:
        return None, took, r.stderr.strip()
    with wave.open(out) as w:
        samples = array.array('h', w.readframes(w.getnframes()))
    os.unlink(out)
    return samples, took, ''


def check(cli, path, tmp):
    out = os.path.join(tmp, os.path.basename(path) + '.wav')
    samples, took, err = render(cli, path, out)
    if samples is None:
        return path, False, False, took, err
    heard = sounding(samples, 0, len(samples)) >= AUDIBLE_CHUNKS
    last = sounding(samples, len(samples) - 10 * RATE, len(samples)) >= AUDIBLE_CHUNKS
    return path, heard, last, took, ''


def main():
    cli, places = sys.argv[1], sys.argv[2:]
    tunes = []
    for place in places:
        files = [os.path.join(place, f) for f in sorted(os.listdir(place))] \
            if os.path.isdir(place) else [place]
        tunes += [(f, machine_kind(f)) for f in files if f.endswith('.sid')]
    tunes = [(f, k) for f, k in tunes if k]
    with tempfile.TemporaryDirectory() as tmp, ThreadPoolExecutor(4) as pool:
        results = list(pool.map(lambda t: (t[1],) + check(cli, t[0], tmp), tunes))
    for kind in ('RSID', 'PSID, play address 0'):
        rows = [r for r in results if r[0] == kind]
        if not rows:
            continue
        plays = [r for r in rows if r[2] and r[3]]
        factors = [SECONDS / r[4] for r in rows]
        print(f'{kind}: {len(rows)} tunes; audible over {SECONDS} s: '
              f'{sum(1 for r in rows if r[2])}; audible and still playing in the last 10 s: '
              f'{len(plays)} ({100 * len(plays) / len(rows):.1f}%)')
        print(f'  real-time factor: median {statistics.median(factors):.0f}x, '
              f'lowest {min(factors):.0f}x, highest {max(factors):.0f}x')
        for r in rows:
            if not (r[2] and r[3]):
                state = 'silent' if not r[2] else 'stops before the last 10 s'
                print(f'  {state}: {os.path.basename(r[1])} {r[5]}')
    slow = sorted(results, key=lambda r: SECONDS / r[4])[:5]
    print('slowest:', ', '.join(f'{os.path.basename(r[1])} {SECONDS / r[4]:.0f}x' for r in slow))


if __name__ == '__main__':
    main()
