#!/usr/bin/env python3
"""Compares `zirpel-cli dump` with the reference register dumps of a full C64
emulation in ../shared/sidref (its README says what a line is) and counts the
tunes that agree.

    scripts/sidref-compare.py [--cli build/cli/zirpel-cli] [--shared ../shared]
                              [--jobs N] [--report FILE] [--only NAME...]
                              [ZIRPEL-CLI OPTIONS...]

Every tune of sidref/index.tsv whose status is `complete` is dumped (the
tune from shared/corpus, the index's subsong, `--frames` as the reference's
line count), and any option the script does not know is passed on to
zirpel-cli dump: `--cpu nmos`, `--c64-startup`, `--mode c64`. (`--pacing X` and
`--sid X` are taken and dropped: a dump lists the calls one after the other,
however they are paced, and renders nothing. Under --mode c64 the dump has a
column of registers per SID; the first SID's, compared here, come first.)

- A tune sampled at its play calls (`sampling=play`: PSID tunes with a play
  address) agrees when the first SID's registers after each play call equal
  the reference line for line: dump line K = reference line K, K = 1..F.
- A tune sampled by frames (`sampling=frame`: RSID tunes and PSID tunes with
  play address 0, which run on the C64 machine) agrees when at least 99 % of
  its frames equal the reference, the dump shifted by one constant offset of
  -1, 0 or +1 frames (the reference starts its frames at another phase of the
  tune's interrupts), and, where the tune plays samples through the volume
  register (its low nibble changes from frame to frame in more than a quarter
  of the frames of the reference or of the dump: which of the two sees the
  samples move depends on where in the tune's interrupts its frames start),
  the low nibble of $D418 left out.

The reference leaves out its player's store of $0F into $D418 before init and
shows 00 where a tune never wrote the register; while the reference's $D418
is still 00 from its first line on, a dump's $0F there counts as 00.

Prints the counts of each kind, and with --report a TSV line per tune: the
file, its sampling, agree or not, the share of equal lines, the offset used,
the first differing line and the registers that differ there.
"""
import argparse
import gzip
import os
import subprocess
import sys
from concurrent.futures import ThreadPoolExecutor

VOLUME = 24  # $D418 within the 25 registers


def parse_regs(text):
    return [int(text[2 * k:2 * k + 2], 16) for k in range(25)]


def read_reference(path):
    with gzip.open(path, 'rt') as f:
        return [parse_regs(line.strip()) for line in f if line.strip()]


def dump(cli, tune, song, frames, options):
    cmd = [cli, 'dump', tune, '--song', str(song), '--frames', str(frames)] + options
    r = subprocess.run(cmd, capture_output=True, text=True)
    if r.returncode != 0:
        return None, r.stderr.strip()
    lines = {}
    for line in r.stdout.splitlines():
        if line.startswith('#') or not line.strip():
            continue
        # K CYCLES REGS [REGS2 [REGS3]]: the first SID's columns come first.
        k, _cycles, regs = line.split()[:3]
        lines[int(k)] = parse_regs(regs)
    return lines, ''


def volume_never_written(ref):
    """How many of the reference's first lines show $D418 still 00."""
    n = 0
    for regs in ref:
        if regs[VOLUME] != 0:
            break
        n += 1
    return n


def plays_samples(lines):
    changes = sum(1 for a, b in zip(lines, lines[1:]) if (a[VOLUME] ^ b[VOLUME]) & 0x0F)
    return changes * 4 > len(lines)


def normalise(regs, index, unwritten, mask_nibble):
    out = list(regs)
    if index < unwritten and out[VOLUME] == 0x0F:
        out[VOLUME] = 0
    if mask_nibble:
        out[VOLUME] &= 0xF0
    return out


def differing(a, b):
    return ','.join('%02X' % (0xD400 + k) for k in range(25) if a[k] != b[k])


def compare(entry, args, options):
    name, sampling, song, frames = entry
    tune = os.path.join(args.shared, 'corpus', name)
    ref = read_reference(os.path.join(args.shared, 'sidref', name + '.txt.gz'))
    lines, error = dump(args.cli, tune, song, frames, options)
    if lines is None:
        return dict(name=name, sampling=sampling, agree=False, share=0.0, offset=0,
                    first='-', regs=error)
    unwritten = volume_never_written(ref)
    if sampling == 'play':
        first, regs = None, ''
        equal = 0
        for n, want in enumerate(ref, start=1):
            got = normalise(lines.get(n, [None] * 25), n - 1, unwritten, False)
            if got == want:
                equal += 1
            elif first is None:
                first, regs = n, differing(got, want) if None not in got else 'missing'
        return dict(name=name, sampling=sampling, agree=first is None,
                    share=equal / max(len(ref), 1), offset=0,
                    first=first if first is not None else '-', regs=regs)
    mask = plays_samples(ref) or plays_samples([lines[k] for k in sorted(lines) if k > 0])
    best = None
    for offset in (0, -1, 1):
        equal, first, regs = 0, None, ''
        for n, want in enumerate(ref, start=1):
            got = lines.get(n + offset)
            if got is None:
                continue
            got = normalise(got, n - 1, unwritten, mask)
            want = normalise(want, n - 1, 0, mask)
            if got == want:
                equal += 1
            elif first is None:
                first, regs = n, differing(got, want)
        share = equal / max(len(ref), 1)
        if best is None or share > best['share']:
            best = dict(name=name, sampling=sampling, agree=share >= 0.99, share=share,
                        offset=offset, first=first if first is not None else '-', regs=regs)
    if mask:
        best['regs'] = (best['regs'] + ' (D418 low nibble masked)').strip()
    return best


def main():
    parser = argparse.ArgumentParser(description=__doc__.split('\n\n')[0])
    parser.add_argument('--cli', default='build/cli/zirpel-cli')
    parser.add_argument('--shared', default='../shared')
    parser.add_argument('--jobs', type=int, default=5)
    parser.add_argument('--report')
    parser.add_argument('--only', nargs='+', help='only these tune files')
    parser.add_argument('--pacing', help=argparse.SUPPRESS)
    parser.add_argument('--sid', help=argparse.SUPPRESS)
    args, options = parser.parse_known_args()
    if args.pacing is not None:
        print('note: --pacing is not passed on: a dump lists every call however it is paced',
              file=sys.stderr)
    if args.sid is not None:
        print('note: --sid is not passed on: a dump gives the registers, it renders nothing',
              file=sys.stderr)

    entries = []
    with open(os.path.join(args.shared, 'sidref', 'index.tsv')) as f:
        header = f.readline().rstrip('\n').split('\t')
        for line in f:
            row = dict(zip(header, line.rstrip('\n').split('\t')))
            if row['status'] != 'complete':
                continue
            if args.only and row['file'] not in args.only:
                continue
            sampling = 'frame' if 'sampling=frame' in row['note'] else 'play'
            entries.append((row['file'], sampling, int(row['subsong']), int(row['frames'])))

    with ThreadPoolExecutor(max_workers=args.jobs) as pool:
        results = list(pool.map(lambda e: compare(e, args, options), entries))

    for sampling, what, rule in (('play', 'play calls (PSID)', 'line for line'),
                                 ('frame', 'frames (C64 machine)', 'in >= 99 % of frames')):
        group = [r for r in results if r['sampling'] == sampling]
        agree = sum(r['agree'] for r in group)
        print('%-22s %4d of %4d agree %s' % (what, agree, len(group), rule))
    if args.report:
        with open(args.report, 'w') as out:
            out.write('file\tsampling\tagree\tshare\toffset\tfirst_difference\tregisters\n')
            for r in results:
                out.write('%s\t%s\t%s\t%.4f\t%d\t%s\t%s\n' %
                          (r['name'], r['sampling'], 'yes' if r['agree'] else 'no', r['share'],
                           r['offset'], r['first'], r['regs']))


if __name__ == '__main__':
    main()
