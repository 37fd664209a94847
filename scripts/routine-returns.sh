#!/usr/bin/env bash
# The share of PSID tunes in a folder whose play calls all return within the
# cycle bound over the first 60 s, on each 6510 (RSID files and play address
# 0 skipped). Uses at most 4 cores.
#   scripts/routine-returns.sh [BUILD_DIR] [FOLDER]
set -euo pipefail
build=${1:-build}
folder=${2:-../shared/corpus}
tool="$build/bench/routine_returns"
[ -x "$tool" ] || { echo "build $tool first (cmake --build $build)" >&2; exit 1; }
out=$(mktemp -d)
trap 'rm -rf "$out"' EXIT
for cpu in zirpel nmos; do
    find "$folder" -name '*.sid' -print0 | sort -z |
        xargs -0 -n 40 -P 4 "$tool" --cpu "$cpu" --seconds 60 > "$out/$cpu.txt"
    total=$(grep -c -E '^(returns|stopped) ' "$out/$cpu.txt" || true)
    ok=$(grep -c '^returns ' "$out/$cpu.txt" || true)
    skipped=$(grep -c '^skip ' "$out/$cpu.txt" || true)
    awk -v cpu="$cpu" -v ok="$ok" -v total="$total" -v skipped="$skipped" 'BEGIN {
        printf "%-7s %d of %d PSID tunes return on every play call (%.1f%%), %d files skipped\n",
               cpu, ok, total, total ? 100 * ok / total : 0, skipped }'
    cp "$out/$cpu.txt" "$build/routine-returns-$cpu.txt"
done
echo "per-file results: $build/routine-returns-zirpel.txt, $build/routine-returns-nmos.txt"
