#!/usr/bin/env python3
"""Shows, for one tune, where `zirpel-cli dump` and the reference register dump
in ../shared/sidref part: the first place to look when sidref-compare.py
counts a tune as differing.

    scripts/sidref-lines.py TUNE [--cli build/cli/zirpel-cli] [--shared ../shared]
                            [--lines N] [--offset K] [ZIRPEL-CLI OPTIONS...]

TUNE is a file name of sidref/index.tsv (the tune in shared/corpus). Prints
the index's note for it, then for each shift of the dump by -2 .. +2 lines
how many lines equal the reference (a line that is a play call or a frame
early or late in one of the two shows here as a clean count at +1 or -1),
then the first N (default 8) differing lines at the best shift, or at
--offset K, each as the dump's 50 digits over the reference's with the
registers that differ. The rules are sidref-compare.py's: its $0F-before-
the-first-$D418-write rule, and on the C64 machine the low nibble of $D418
masked where either side plays samples through it. Options it does not know
go to zirpel-cli dump (`--mode c64`, `--cpu nmos`, `--c64-startup`).
"""
import argparse
import importlib.util
import os
import sys


def load_compare():
    path = os.path.join(os.path.dirname(os.path.abspath(__file__)), 'sidref-compare.py')
    found = importlib.util.spec_from_file_location('sidref_compare', path)
    module = importlib.util.module_from_spec(found)
    found.loader.exec_module(module)
    return module


def index_row(shared, name):
    with open(os.path.join(shared, 'sidref', 'index.tsv')) as f:
        header = f.readline().rstrip('\n').split('\t')
        for line in f:
            row = dict(zip(header, line.rstrip('\n').split('\t')))
            if row['file'] == name:
                return row
    return None


def main():
    parser = argparse.ArgumentParser(description=__doc__.split('\n\n')[0])
    parser.add_argument('tune')
    parser.add_argument('--cli', default='build/cli/zirpel-cli')
    parser.add_argument('--shared', default='../shared')
    parser.add_argument('--lines', type=int, default=8)
    parser.add_argument('--offset', type=int)
    args, options = parser.parse_known_args()
    sc = load_compare()

    row = index_row(args.shared, args.tune)
    if row is None:
        sys.exit('%s: not in %s' % (args.tune, os.path.join(args.shared, 'sidref', 'index.tsv')))
    print('%s: %s, subsong %s, %s' % (args.tune, row['status'], row['subsong'], row['note']))
    ref = sc.read_reference(os.path.join(args.shared, 'sidref', args.tune + '.txt.gz'))
    lines, error = sc.dump(args.cli, os.path.join(args.shared, 'corpus', args.tune),
                           int(row['subsong']), len(ref), options)
    if lines is None:
        sys.exit('%s: %s' % (args.tune, error))
    on_machine = 'sampling=frame' in row['note']
    mask = on_machine and (sc.plays_samples(ref) or
                           sc.plays_samples([lines[k] for k in sorted(lines) if k > 0]))
    unwritten = sc.volume_never_written(ref)

    def pairs(offset):
        for n, want in enumerate(ref, start=1):
            got = lines.get(n + offset)
            if got is None:
                continue
            yield (n, sc.normalise(got, n - 1, unwritten, mask),
                   sc.normalise(want, n - 1, 0, mask))

    counts = {}
    for offset in range(-2, 3):
        compared = list(pairs(offset))
        counts[offset] = sum(got == want for _, got, want in compared)
        print('shift %+d: %4d of %4d lines equal' % (offset, counts[offset], len(compared)))
    offset = args.offset if args.offset is not None else max(counts, key=counts.get)
    if mask:
        print('(the low nibble of $D418 masked: samples are played through it)')
    shown = 0
    for n, got, want in pairs(offset):
        if got == want:
            continue
        print('line %4d  dump %s' % (n, ''.join('%02X' % v for v in got)))
        print('           ref  %s  %s' % (''.join('%02X' % v for v in want),
                                         sc.differing(got, want)))
        shown += 1
        if shown >= args.lines:
            break


if __name__ == '__main__':
    main()
