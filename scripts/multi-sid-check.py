#!/usr/bin/env python3
"""Checks the tunes of a folder that name a second or third SID, played as a
C64 plays them (`--mode c64`): `info --json` must name their SIDs, and a
render must come out in stereo with sound on both channels.

    scripts/multi-sid-check.py [--cli build/cli/zirpel-cli] [--folder ../shared/corpus]
                               [--seconds 20] [--jobs 5] [--sid tune] [--report FILE]

A tune names a second SID when its header is version 3 or later and byte $7A
is an even value $42-$7F or $E0-$FE (the address value x 16 + $D000), a third
with version 4 and byte $7B the same, as the PSID format defines them. Each is
rendered for --seconds with --mode c64 (and --sid as given: tune, the chip
model of the model each SID names, or zirpel, the player's own synthesiser);
a channel has sound when, after the first second, its samples move by more
than 1 % of full scale (peak to peak) and are not all the other channel's.
The start song is rendered; where its first 1,500 calls write no SID but the
first (`dump --mode c64` shows the other SIDs' columns all 0), the first
subsong that does, and the line says which. Prints one line per tune and the
counts; with --report a TSV line per tune.
"""
import argparse
import json
import os
import struct
import subprocess
import sys
import tempfile
import wave
from concurrent.futures import ThreadPoolExecutor


def header_sids(path):
    """The extra SIDs' addresses the header names, as the player reads them."""
    with open(path, 'rb') as f:
        h = f.read(0x7C)
    if len(h) < 0x7C or h[:4] not in (b'PSID', b'RSID'):
        return []
    version = struct.unpack('>H', h[4:6])[0]
    found = []
    for need, at in ((3, 0x7A), (4, 0x7B)):
        b = h[at]
        if version >= need and b % 2 == 0 and (0x42 <= b <= 0x7F or 0xE0 <= b <= 0xFE):
            address = 0xD000 + b * 16
            if address not in found:
                found.append(address)
    return found


def channel_levels(path):
    with wave.open(path) as w:
        channels = w.getnchannels()
        frames = w.getnframes()
        rate = w.getframerate()
        data = w.readframes(frames)
    samples = struct.unpack('<%dh' % (frames * channels), data)
    skip = rate * channels  # the first second: the board's filters settle
    per = [samples[skip + c::channels] for c in range(channels)]
    spans = [(max(x) - min(x)) if x else 0 for x in per]
    same = channels == 2 and per[0] == per[1]
    return channels, spans, same


def writes_other_sids(cli, path, song):
    """Whether the subsong's first 1,500 calls (or frames) write a SID but the first."""
    cmd = [cli, 'dump', path, '--frames', '1500', '--no-config', '--mode', 'c64']
    if song is not None:
        cmd += ['--song', str(song)]
    r = subprocess.run(cmd, capture_output=True, text=True)
    if r.returncode != 0:
        raise RuntimeError('%s: dump: %s' % (path, r.stderr.strip()))
    for line in r.stdout.splitlines():
        if line.startswith('#'):
            continue
        if any(int(col, 16) != 0 for col in line.split()[3:]):
            return True
    return False


def render_levels(cli, path, song, seconds, options):
    with tempfile.TemporaryDirectory() as tmp:
        out = os.path.join(tmp, 'out.wav')
        cmd = [cli, 'render', path, '-o', out, '--seconds', str(seconds)] + options
        if song is not None:
            cmd += ['--song', str(song)]
        r = subprocess.run(cmd, capture_output=True, text=True)
        if r.returncode != 0:
            return None, r.stderr.strip()
        return channel_levels(out), ''


def check(path, args):
    name = os.path.basename(path)
    named = header_sids(path)
    row = dict(file=name, header=' '.join('$%04x' % a for a in named), info='', channels=0,
               left=0, right=0, ok=False, problem='', song='start')
    options = ['--no-config', '--mode', 'c64', '--sid', args.sid]
    info = subprocess.run([args.cli, 'info', path, '--json'] + options, capture_output=True,
                          text=True)
    if info.returncode != 0:
        row['problem'] = 'info: ' + info.stderr.strip()
        return row
    sids = json.loads(info.stdout).get('sids', [])
    row['info'] = ' '.join('$%04x:%s%s' % (s['address'], s['model'], '' if s['plays'] else '(off)')
                           for s in sids)
    listed = [s['address'] for s in sids[1:] if s['plays']]
    # The start song; where it writes no SID but the first, the first
    # subsong that does (a tune may keep its other SIDs for one subsong).
    row['song'] = 'start'
    song = None
    if not writes_other_sids(args.cli, path, None):
        songs = json.loads(info.stdout).get('songs', 1)
        row['song'] = 'none writes the other SIDs'
        for n in range(1, songs + 1):
            if writes_other_sids(args.cli, path, n):
                song = n
                row['song'] = str(n)
                break
    levels, error = render_levels(args.cli, path, song, args.seconds, options)
    if levels is None:
        row['problem'] = 'render: ' + error
        return row
    channels, spans, same = levels
    row['channels'] = channels
    row['left'] = spans[0]
    row['right'] = spans[1] if channels > 1 else 0
    heard = [s > 655 for s in spans]  # 1 % of full scale, peak to peak
    problems = []
    if listed != named:
        problems.append('info names %s' % row['info'])
    if channels != 2:
        problems.append('%d channel(s)' % channels)
    elif not all(heard):
        problems.append('silent channel')
    elif same:
        problems.append('both channels the same')
    row['problem'] = '; '.join(problems)
    row['ok'] = not problems
    return row


def main():
    parser = argparse.ArgumentParser(description=__doc__.split('\n\n')[0])
    parser.add_argument('--cli', default='build/cli/zirpel-cli')
    parser.add_argument('--folder', default='../shared/corpus')
    parser.add_argument('--seconds', type=float, default=20)
    parser.add_argument('--jobs', type=int, default=5)
    parser.add_argument('--sid', default='tune', choices=['tune', 'zirpel', '6581', '8580'])
    parser.add_argument('--report')
    args = parser.parse_args()
    tunes = sorted(os.path.join(args.folder, f) for f in os.listdir(args.folder)
                   if f.lower().endswith('.sid'))
    multi = [t for t in tunes if header_sids(t)]
    with ThreadPoolExecutor(max_workers=args.jobs) as pool:
        rows = list(pool.map(lambda t: check(t, args), multi))
    for r in rows:
        print('%-4s %-58s %-12s song %-5s L %5d R %5d %s' % (
            'ok' if r['ok'] else 'FAIL', r['file'][:58], r['header'], r['song'], r['left'],
            r['right'], r['problem']))
    by_count = {}
    for r in rows:
        n = 1 + len(r['header'].split())
        by_count[n] = by_count.get(n, 0) + 1
    print('%d of %d tunes name more than one SID (%s); %d play in stereo with sound on both '
          'channels and info naming their SIDs (--sid %s, %g s)'
          % (len(multi), len(tunes),
             ', '.join('%d with %d SIDs' % (by_count[k], k) for k in sorted(by_count)),
             sum(r['ok'] for r in rows), args.sid, args.seconds))
    if args.report:
        with open(args.report, 'w') as out:
            out.write('file\theader\tinfo\tsubsong\tchannels\tleft_span\tright_span\tok\t'
                      'problem\n')
            for r in rows:
                out.write('%s\t%s\t%s\t%s\t%d\t%d\t%d\t%s\t%s\n' % (
                    r['file'], r['header'], r['info'], r['song'], r['channels'], r['left'],
                    r['right'], 'yes' if r['ok'] else 'no', r['problem']))
    return 0 if all(r['ok'] for r in rows) else 1


if __name__ == '__main__':
    sys.exit(main())
