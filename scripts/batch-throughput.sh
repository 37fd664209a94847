#!/bin/bash
# Throughput of zirpel-cli render over a batch: the shared tunes, each
# repeated REPEAT times (default 4) under its own name, rendered for 60 s
# each into one folder at 1, 2, 4 and 8 threads. Prints tunes per second,
# the speed-up over one thread, and the peak memory of the process.
#
# usage: scripts/batch-throughput.sh [BUILD_DIR]   (default build)
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$here/build}
cli=$build/cli/zirpel-cli
tunes=${ZIRPEL_SHARED_DIR:-$here/../shared}/tunes
repeat=${REPEAT:-4}
seconds=${SECONDS_PER_TUNE:-60}

if [ ! -d "$tunes" ]; then
    echo "No shared tunes at $tunes (set ZIRPEL_SHARED_DIR): nothing measured."
    exit 0
fi
[ -x "$cli" ] || { echo "no $cli: build first" >&2; exit 1; }
[ -x /usr/bin/time ] || { echo "needs /usr/bin/time (package time)" >&2; exit 1; }

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir "$work/in"
count=0
for r in $(seq "$repeat"); do
    for t in "$tunes"/*.sid; do
        cp "$t" "$work/in/r${r}_$(basename "$t")"
        count=$((count + 1))
    done
done

echo "$count renders of ${seconds} s ($(ls "$tunes"/*.sid | wc -l) shared tunes x $repeat), $(nproc) cores"
base=""
for jobs in 1 2 4 8; do
    rm -rf "$work/out"
    /usr/bin/time -f "%e %M %U %S" -o "$work/time" \
        "$cli" render "$work"/in/*.sid -o "$work/out" --seconds "$seconds" --jobs "$jobs"
    read -r wall kib user sys < "$work/time"
    made=$(ls "$work/out" | wc -l)
    [ "$made" -eq "$count" ] || { echo "only $made of $count files written" >&2; exit 1; }
    rate=$(awk -v n="$count" -v t="$wall" 'BEGIN { printf "%.2f", n / t }')
    [ -n "$base" ] || base=$rate
    awk -v j="$jobs" -v r="$rate" -v b="$base" -v t="$wall" -v k="$kib" -v s="$seconds" \
        -v cpu="$(awk -v u="$user" -v y="$sys" 'BEGIN { print u + y }')" 'BEGIN {
        printf "  %d thread%s: %6.2f tunes/s (%5.0fx real time)  %4.2fx one thread  %5.2f s wall  %5.2f s CPU  peak %.1f MiB\n",
               j, j == 1 ? " " : "s", r, r * s, r / b, t, cpu, k / 1024 }'
done
