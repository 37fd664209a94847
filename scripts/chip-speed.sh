#!/bin/sh
# The chip model's render speed against the peer's reSIDfp, side by side on
# one core: for each tune, `sidplayfp --residfp -ri` (its fast, interpolating
# sampling) rendering SECONDS to a WAV file, then `zirpel-cli render --sid
# tune --cpu nmos --pacing psid` of the same length, alternating, each timed
# to the millisecond. Prints per tune both times in seconds and their ratio,
# then the median ratio.
#
#   scripts/chip-speed.sh [BUILD] [CORE] [SECONDS] TUNE...
set -eu
build=${1:-build}; core=${2:-5}; seconds=${3:-30}
shift 3
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
# Wall-clock milliseconds of a command (date's nanoseconds: /usr/bin/time
# gives 10 ms steps, a tenth of a 30-second render).
millis() {
    start=$(date +%s%N)
    "$@" >/dev/null 2>&1 || true
    echo $(( ($(date +%s%N) - start) / 1000000 ))
}
for tune in "$@"; do
    peer=$(millis taskset -c "$core" sidplayfp --residfp -ri -m -t"$seconds" -w"$tmp/p.wav" "$tune")
    ours=$(millis taskset -c "$core" "$build/cli/zirpel-cli" render "$tune" \
        --sid tune --cpu nmos --pacing psid --seconds "$seconds" -o "$tmp/z.wav" --force)
    echo "$peer $ours" | awk -v name="$(basename "$tune")" \
        '{ printf "%.3f %.3f %.1f %s\n", $1 / 1000, $2 / 1000, $1 / ($2 > 0 ? $2 : 1), name }'
done | tee "$tmp/all"
sort -k3 -n "$tmp/all" | awk '{ r[NR] = $3 } END { m = (NR % 2) ? r[(NR + 1) / 2] : (r[NR / 2] + r[NR / 2 + 1]) / 2;
    printf "median speed ratio (reSIDfp time / chip model time) over %d tunes: %.1f\n", NR, m }'
