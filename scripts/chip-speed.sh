#!/bin/sh
# The chip model's render speed against the peer's reSIDfp, side by side on
# one core: for each tune, `sidplayfp --residfp -ri` (its fast, interpolating
# sampling) rendering SECONDS to a WAV file, then `zirpel-cli render --sid
# tune --cpu nmos --pacing psid` of the same length, alternating, each timed
# with /usr/bin/time. Prints per tune both times and their ratio, then the
# median ratio.
#
#   scripts/chip-speed.sh [BUILD] [CORE] [SECONDS] TUNE...
set -eu
build=${1:-build}; core=${2:-5}; seconds=${3:-30}
shift 3
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
for tune in "$@"; do
    /usr/bin/time -f %e -o "$tmp/tp" taskset -c "$core" sidplayfp --residfp -ri -m \
        -t"$seconds" -w"$tmp/p.wav" "$tune" >/dev/null 2>&1 || true
    /usr/bin/time -f %e -o "$tmp/tz" taskset -c "$core" "$build/cli/zirpel-cli" render "$tune" \
        --sid tune --cpu nmos --pacing psid --seconds "$seconds" -o "$tmp/z.wav" --force \
        >/dev/null 2>&1 || true
    peer=$(tail -1 "$tmp/tp"); ours=$(tail -1 "$tmp/tz")
    echo "$peer $ours $(echo "$peer $ours" | awk '{ printf "%.1f", $1 / ($2 > 0 ? $2 : 0.001) }') $(basename "$tune")"
done | tee "$tmp/all"
sort -k3 -n "$tmp/all" | awk '{ r[NR] = $3 } END { m = (NR % 2) ? r[(NR + 1) / 2] : (r[NR / 2] + r[NR / 2 + 1]) / 2;
    printf "median speed ratio (reSIDfp time / chip model time) over %d tunes: %.1f\n", NR, m }'
