#!/usr/bin/env bash
# Side-by-side cost of vexa-record-gen reading a large standard input that it
# must consume but not keep: `vexa-record-gen -n -c a/b/c` against
# `cat > /dev/null`, both fed the same 256 MiB file, in one hyperfine run;
# then the peak resident memory (ru_maxrss) of the program for 1 MiB and for
# 256 MiB of input.
#   bench/recordgen.sh [BUILD_DIR]    (default build/default; BENCH_RUNS=20)
# The programs are built through their CMake targets in BUILD_DIR (configured
# with the default preset when it is not yet).
# Goals: mean wall-time ratio <= 1.5; the same peak RSS for both sizes.
set -euo pipefail
cd "$(dirname "$0")/.."

build=$(realpath -m "${1:-build/default}")
runs=${BENCH_RUNS:-20}
[ -f "$build/CMakeCache.txt" ] || cmake --preset default -B "$build"
cmake --build "$build" --target vexa-record-gen vexa bench_peak_rss
gen=$build/recordgen/vexa-record-gen
peak_rss=$build/bench/bench_peak_rss
export LD_LIBRARY_PATH=$build/libvexa

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

head -c $((256 * 1024 * 1024)) /dev/urandom >"$work/input-256m"
head -c $((1024 * 1024)) "$work/input-256m" >"$work/input-1m"

hyperfine --warmup 2 --runs "$runs" --export-json "$work/times.json" \
  -n cat "cat <'$work/input-256m' >/dev/null" \
  -n vexa-record-gen "'$gen' -n -c a/b/c <'$work/input-256m'"

cat_mean=$(jq '.results[] | select(.command == "cat") | .mean' "$work/times.json")
gen_mean=$(jq '.results[] | select(.command == "vexa-record-gen") | .mean' "$work/times.json")
ratio=$(awk -v a="$gen_mean" -v b="$cat_mean" 'BEGIN { printf "%.3f", a / b }')
# CPU time (user + system) is shown beside it: on a busy machine it is the
# steadier of the two.
cpu() { jq ".results[] | select(.command == \"$1\") | .user + .system" "$work/times.json"; }
cpu_ratio=$(awk -v a="$(cpu vexa-record-gen)" -v b="$(cpu cat)" 'BEGIN { printf "%.3f", a / b }')

# With address-space randomisation the peak of one run varies by about
# 100 KiB, for cat as much as for this program; without it (setarch -R) runs
# repeat to the KiB. The median of five runs is compared.
median_rss() {
  for _ in 1 2 3 4 5; do setarch "$(uname -m)" -R "$peak_rss" "$@"; done | sort -n | sed -n 3p
}
rss_1m=$(median_rss "$work/input-1m" "$gen" -n -c a/b/c)
rss_256m=$(median_rss "$work/input-256m" "$gen" -n -c a/b/c)

echo
echo "wall time: vexa-record-gen $(awk -v t="$gen_mean" 'BEGIN { printf "%.1f ms", t * 1000 }')," \
  "cat $(awk -v t="$cat_mean" 'BEGIN { printf "%.1f ms", t * 1000 }'), ratio $ratio (goal <= 1.5)"
echo "cpu time (user + system): ratio $cpu_ratio"
echo "peak RSS: 1 MiB input ${rss_1m} KiB, 256 MiB input ${rss_256m} KiB (goal: the same)"

. bench/goals.bash
goal_at_most "$ratio" 1.5 wall-time
if [ "$rss_1m" != "$rss_256m" ]; then
  echo "peak-memory goal missed" >&2
  status=1
fi
exit $status
