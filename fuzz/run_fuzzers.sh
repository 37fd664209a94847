#!/bin/sh
# Runs the fuzz targets built in BUILD (build-fuzz).
#
#   run_fuzzers.sh short SECONDS          each target in turn for SECONDS;
#                                         stops at the first finding
#   run_fuzzers.sh long SECONDS JOBS      every target at once for SECONDS,
#                                         JOBS processes shared among them;
#                                         findings are kept and the run goes on
#   run_fuzzers.sh rate SECONDS           every target at once, one process
#                                         each: the median inputs a second
#
# Each target starts from build-fuzz/corpus/<target>/ (its seeds, its kept
# regressions and what earlier runs found new) plus, for the targets that
# read tune files, ../shared/tunes when it is there. Inputs that crash, hang,
# leak or break a check land in build-fuzz/found/<target>/; the run fails if
# any is there (each run starts with it empty). Logs:
# build-fuzz/logs/<target>.log.
set -eu

mode=$1
seconds=$2
jobs=${3:-1}
build=${BUILD:-build-fuzz}
src=$(cd "$(dirname "$0")/.." && pwd)
targets="header_fuzzer cli_fuzzer cpu_fuzzer synth_fuzzer run_fuzzer psid_fuzzer loop_fuzzer songlengths_fuzzer"
shared_tunes="$src/../shared/tunes"

timeout_of() {
    case $1 in
        header_fuzzer | cli_fuzzer | cpu_fuzzer | songlengths_fuzzer) echo 2 ;;
        psid_fuzzer) echo 30 ;;
        *) echo 10 ;;
    esac
}

extra_corpus() {
    case $1 in
        header_fuzzer | run_fuzzer | psid_fuzzer)
            if [ -d "$shared_tunes" ]; then echo "$shared_tunes"; fi ;;
    esac
}

mkdir -p "$build/logs"
for t in $targets; do
    rm -rf "$build/found/$t"
    mkdir -p "$build/corpus/$t" "$build/found/$t"
    "$build/fuzz/make_corpus" "$t" "$src/demo/zirpel-demo.sid" "$build/corpus/$t"
    if [ -d "$src/fuzz/regressions/$t" ]; then
        find "$src/fuzz/regressions/$t" -type f -exec cp {} "$build/corpus/$t/" \;
    fi
done

run_one() {  # target, extra libFuzzer flags...
    t=$1
    shift
    "$build/fuzz/$t" -max_total_time="$seconds" -timeout="$(timeout_of "$t")" \
        -rss_limit_mb=2048 -print_final_stats=1 -artifact_prefix="$build/found/$t/" "$@" \
        "$build/corpus/$t" $(extra_corpus "$t") >"$build/logs/$t.log" 2>&1
}

# Executions of a finished run, from its log: the final stats of a single
# process, the last status line of a fork run.
executions() {
    log=$build/logs/$1.log
    n=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log" | tail -n 1)
    if [ -z "$n" ]; then
        n=$(sed -n 's/^#\([0-9][0-9]*\):* .*/\1/p' "$log" | tail -n 1)
    fi
    echo "${n:-0}"
}

status=0
case $mode in
    short)
        for t in $targets; do
            if run_one "$t"; then
                echo "$t: $(executions "$t") inputs in ${seconds}s"
            else
                echo "$t: FINDING, see $build/logs/$t.log and $build/found/$t/"
                tail -n 30 "$build/logs/$t.log"
                status=1
                break
            fi
        done
        ;;
    long)
        set -- $targets
        count=$#
        i=0
        pids=""
        for t in $targets; do
            # JOBS shared out: the first JOBS mod count targets get one more.
            forks=$((jobs / count + (i < jobs % count ? 1 : 0)))
            [ "$forks" -ge 1 ] || forks=1
            i=$((i + 1))
            run_one "$t" -fork="$forks" -ignore_crashes=1 -ignore_timeouts=1 -ignore_ooms=1 &
            pids="$pids $!"
        done
        for p in $pids; do wait "$p" || true; done
        total=0
        for t in $targets; do
            n=$(executions "$t")
            total=$((total + n))
            echo "$t: $n inputs in ${seconds}s"
        done
        echo "all targets: $total inputs"
        ;;
    rate)
        pids=""
        for t in $targets; do
            ZIRPEL_FUZZ_RATE=1 run_one "$t" &
            pids="$pids $!"
        done
        for p in $pids; do wait "$p" || status=1; done
        for t in $targets; do
            median=$(sed -n 's/^zirpel-fuzz-rate //p' "$build/logs/$t.log" | sort -n |
                awk '{ v[NR] = $1 } END { if (NR == 0) print 0; else if (NR % 2) print v[(NR + 1) / 2];
                      else print (v[NR / 2] + v[NR / 2 + 1]) / 2 }')
            echo "$t: median $median inputs/s over $seconds s, $(executions "$t") in all"
        done
        ;;
    *)
        echo "usage: run_fuzzers.sh short|long|rate SECONDS [JOBS]" >&2
        exit 2
        ;;
esac

for t in $targets; do
    if [ -n "$(ls -A "$build/found/$t")" ]; then
        echo "findings of $t in $build/found/$t/:"
        ls "$build/found/$t"
        status=1
    fi
done
exit $status
