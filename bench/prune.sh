#!/usr/bin/env bash
# Side-by-side cost of `vexactl prune` against `vexactl list`, in one
# hyperfine run: a spool of 200 000 records of 430-byte bodies on tmpfs,
# listed whole, pruned whole (spool_max_size = 0) and pruned to half its
# size (which needs the passes that find where the oldest half ends). Each
# run starts on a fresh copy of the spool, not timed. Then the peak resident
# memory of pruning half of 20 000 and of 200 000 records.
#   bench/prune.sh [BUILD_DIR]    (default build/default; BENCH_RUNS=5)
# Goals: pruning all of the spool takes no longer than listing it (mean
# wall-time ratio <= 1.0); peak RSS at 200 000 records within 10% of that
# at 20 000.
set -euo pipefail
cd "$(dirname "$0")/.."

build=$(realpath -m "${1:-build/default}")
runs=${BENCH_RUNS:-5}
[ -f "$build/CMakeCache.txt" ] || cmake --preset default -B "$build"
cmake --build "$build" --target vexactl bench_peak_rss
vexactl=$build/vexactl/vexactl
peak_rss=$build/bench/bench_peak_rss

work=$(mktemp -d /dev/shm/bench-prune.XXXXXX)
trap 'rm -rf "$work"' EXIT

make_spool() { # DIR COUNT
  mkdir -p "$1"
  chmod 700 "$1"
  bench/make-spool.py "$1" "$2"
}
conf() { # NAME SPOOL SETTINGS
  printf 'spool_dir = %s\nopt_in_file = %s/opt-in\n%s' "$2" "$work" "$3" >"$work/$1.conf"
}

make_spool "$work/master" 200000
make_spool "$work/master-20000" 20000
# Each record is one 4 KiB block: half the spool is 100 000 blocks.
conf list "$work/spool" ""
conf all "$work/spool" "spool_max_size = 0"$'\n'
conf half "$work/spool" "spool_max_size = $((100000 * 4096))"$'\n'
conf half-small "$work/spool" "spool_max_size = $((10000 * 4096))"$'\n'
export work
fresh_spool() { rm -rf "$work/spool" && cp -a "$work/master" "$work/spool"; }
export -f fresh_spool

hyperfine --shell=bash --runs "$runs" --export-json "$work/times.json" --prepare fresh_spool \
  -n list "'$vexactl' -f '$work/list.conf' list >/dev/null" \
  -n prune-all "'$vexactl' -f '$work/all.conf' prune" \
  -n prune-half "'$vexactl' -f '$work/half.conf' prune"

mean() { jq ".results[] | select(.command == \"$1\") | .mean" "$work/times.json"; }
ms() { awk -v t="$1" 'BEGIN { printf "%.0f ms", t * 1000 }'; }
list_mean=$(mean list)
all_mean=$(mean prune-all)
half_mean=$(mean prune-half)
ratio=$(awk -v a="$all_mean" -v b="$list_mean" 'BEGIN { printf "%.3f", a / b }')
half_ratio=$(awk -v a="$half_mean" -v b="$list_mean" 'BEGIN { printf "%.3f", a / b }')

# The median of five runs, on a fresh spool each.
median_rss() { # MASTER
  for _ in 1 2 3 4 5; do
    rm -rf "$work/spool" && cp -a "$1" "$work/spool"
    "$peak_rss" /dev/null "$vexactl" -f "$work/$2.conf" prune
  done | sort -n | sed -n 3p
}
rss_20000=$(median_rss "$work/master-20000" half-small)
rss_200000=$(median_rss "$work/master" half)

echo
echo "wall time over 200 000 records: list $(ms "$list_mean"), prune all $(ms "$all_mean")" \
  "(ratio $ratio, goal <= 1.0), prune half $(ms "$half_mean") (ratio $half_ratio)"
echo "peak RSS of pruning half: 20 000 records ${rss_20000} KiB, 200 000 records ${rss_200000} KiB" \
  "(goal: within 10%)"

. bench/goals.bash
goal_at_most "$ratio" 1.0 wall-time
goal_within_10_percent "$rss_20000" "$rss_200000" peak-memory
exit $status
