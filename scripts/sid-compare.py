#!/usr/bin/env python3
"""How close the chip model sounds to the peer's reSIDfp, over corpus tunes.

Picks a fixed set of tunes from a corpus folder (the same names on every run:
the tunes are ranked by a hash of their names, and the first of those whose
header names the 6581 or no model, and the first of those naming the 8580,
are taken), writes the list, and runs the listening-proxy harness
(sidcmp.py) over it with the pairs zirpel:residfp and resid:residfp, zirpel
being zirpel-cli with ZIRPEL_ARGS (default --sid tune --cpu nmos --pacing
psid). Then prints the median log-mel distance, loudness-envelope
correlation and pitch offset of each pair, for all tunes and split by the
model the header names.

    scripts/sid-compare.py [--corpus ../shared/corpus] [--old 90] [--new 40]
                           [--out build/sid-compare] [--jobs 8]
                           [--peer-cache DIR] [--rank N]

--peer-cache DIR takes the peer's renders (reSIDfp, reSID) from an earlier
run's cache (DIR = its OUT/cache) so that only zirpel-cli renders anew;
--rank N lists the N tunes furthest from reSIDfp, each with its loudness
correlation, level and brightness against it and reSID's distance beside.

Needs sidplayfp, numpy and scipy (Debian: sidplayfp python3-numpy
python3-scipy) and a build of zirpel-cli (ZCLI, default build/cli/zirpel-cli).
Renders are cached in OUT/cache; remove OUT/cache/zirpel after changing the
binary.
"""
import argparse
import hashlib
import json
import os
import statistics
import struct
import subprocess
import sys


def header_model(path):
    with open(path, 'rb') as f:
        b = f.read(0x7C)
    if len(b) < 0x78 or struct.unpack('>H', b[4:6])[0] < 2:
        return 0
    return (b[0x77] >> 4) & 3


def pick(corpus, old, new):
    names = sorted(n for n in os.listdir(corpus) if n.lower().endswith('.sid'))
    names.sort(key=lambda n: hashlib.sha256(n.encode()).hexdigest())
    olds, news = [], []
    for n in names:
        path = os.path.join(corpus, n)
        m = header_model(path)
        if m == 2 and len(news) < new:
            news.append(path)
        elif m != 2 and len(olds) < old:
            olds.append(path)
    return olds + news


def summary(rows, pair):
    vals = {'lm_dist_db': [], 'rms_corr': [], 'pitch_cents': []}
    for r in rows:
        p = r['pairs'].get(pair, {})
        for k in vals:
            if p.get(k) is not None:
                vals[k].append(p[k])
    if not vals['lm_dist_db']:
        return 'no results'
    return 'n=%d  log-mel %.2f dB  loudness corr %.3f  pitch %+.2f cents (|median| %.2f)' % (
        len(vals['lm_dist_db']), statistics.median(vals['lm_dist_db']),
        statistics.median(vals['rms_corr']), statistics.median(vals['pitch_cents']),
        statistics.median([abs(x) for x in vals['pitch_cents']]))


def main():
    here = os.path.dirname(os.path.abspath(__file__))
    ap = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    ap.add_argument('--corpus', default=os.path.join(here, '..', '..', 'shared', 'corpus'))
    ap.add_argument('--sidcmp', default=os.path.join(here, '..', '..', 'shared', 'tools', 'sidcmp.py'))
    ap.add_argument('--old', type=int, default=90, help='tunes naming the 6581 or no model')
    ap.add_argument('--new', type=int, default=40, help='tunes naming the 8580')
    ap.add_argument('--out', default='build/sid-compare')
    ap.add_argument('--jobs', type=int, default=8)
    ap.add_argument('--summary-only', action='store_true', help='summarise OUT/results.jsonl')
    ap.add_argument('--peer-cache', help="an earlier run's cache folder to take the peer's renders from")
    ap.add_argument('--rank', type=int, default=0, help='list the N tunes furthest from reSIDfp')
    a = ap.parse_args()
    os.makedirs(a.out, exist_ok=True)
    results = os.path.join(a.out, 'results.jsonl')
    if not a.summary_only:
        tunes = pick(a.corpus, a.old, a.new)
        listing = os.path.join(a.out, 'tunes.txt')
        with open(listing, 'w') as f:
            f.write(''.join(t + '\n' for t in tunes))
        env = dict(os.environ)
        env.setdefault('ZIRPEL_ARGS', '--sid tune --cpu nmos --pacing psid')
        env.setdefault('SIDCMP_CACHE', os.path.join(a.out, 'cache'))
        env.setdefault('ZCLI', os.path.abspath('build/cli/zirpel-cli'))
        if a.peer_cache:
            os.makedirs(env['SIDCMP_CACHE'], exist_ok=True)
            for engine in ('residfp', 'resid'):
                link = os.path.join(env['SIDCMP_CACHE'], engine)
                if not os.path.exists(link):
                    os.symlink(os.path.abspath(os.path.join(a.peer_cache, engine)), link)
        if os.path.exists(results):
            os.unlink(results)
        subprocess.run([sys.executable, a.sidcmp, 'batch', listing, '--out', results,
                        '--pairs', 'zirpel:residfp,resid:residfp', '--jobs', str(a.jobs)],
                       env=env, check=True)
    rows = [json.loads(line) for line in open(results)]
    groups = {'all': rows,
              '6581 (or none named)': [r for r in rows if r.get('header', {}).get('model') != '8580'],
              '8580': [r for r in rows if r.get('header', {}).get('model') == '8580']}
    for name, rs in groups.items():
        print('%s:' % name)
        for pair in ('zirpel:residfp', 'resid:residfp'):
            print('  %-15s %s' % (pair, summary(rs, pair)))
    if a.rank:
        def dist(r, pair):
            return r['pairs'].get(pair, {}).get('lm_dist_db')
        ranked = sorted((r for r in rows if dist(r, 'zirpel:residfp') is not None),
                        key=lambda r: -dist(r, 'zirpel:residfp'))
        print('furthest from reSIDfp (log-mel dB; loudness corr, level dB, brightness octaves; reSID):')
        for r in ranked[:a.rank]:
            z = r['pairs']['zirpel:residfp']
            other = dist(r, 'resid:residfp')
            print('  %5.2f  %5.2f %+5.1f %+5.2f  %5s  %-5s %s' % (
                z['lm_dist_db'], z['rms_corr'], z['gain_db'], z.get('cent_bias_oct', 0.0),
                '%.2f' % other if other is not None else '-', r.get('header', {}).get('model', '?'),
                os.path.basename(r['tune'])))


if __name__ == '__main__':
    main()
