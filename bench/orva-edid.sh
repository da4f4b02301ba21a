#!/usr/bin/env bash
# Side-by-side cost of orva-edid: wall time (hyperfine, one run with both
# commands) and peak resident memory, against a minimal C program that only
# writes 256 bytes to the same place.
#   bench/orva-edid.sh [BUILD_DIR]    (default build/default; BENCH_RUNS=2000)
# The programs are built through their CMake targets in BUILD_DIR (configured
# with the default preset when it is not yet).
# Goals: median wall-time ratio <= 1.10, peak RSS within 10%.
set -euo pipefail
cd "$(dirname "$0")/.."

build=$(realpath -m "${1:-build/default}")
runs=${BENCH_RUNS:-2000}
[ -f "$build/CMakeCache.txt" ] || cmake --preset default -B "$build"
cmake --build "$build" --target orva-edid bench_write256 bench_peak_rss
orva=$build/edid/orva-edid
write256=$build/bench/bench_write256
peak_rss=$build/bench/bench_peak_rss

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# Both must actually succeed before they are timed.
"$orva" -o /dev/null
"$write256" -o /dev/null

hyperfine -N --warmup 100 --runs "$runs" --export-json "$work/times.json" \
  -n orva-edid "$orva -o /dev/null" \
  -n write256 "$write256 -o /dev/null"

medians=($(jq -r '.results[].median' "$work/times.json"))

# Median peak RSS over a number of runs of each.
median_rss() {
  local i
  for i in $(seq 1 51); do "$peak_rss" /dev/null "$@"; done | sort -n | sed -n 26p
}
rss_orva=$(median_rss "$orva" -o /dev/null)
rss_base=$(median_rss "$write256" -o /dev/null)

# Fails when a goal is missed, like every bench script.
awk -v to="${medians[0]}" -v tb="${medians[1]}" -v ro="$rss_orva" -v rb="$rss_base" 'BEGIN {
  tr = to / tb; mr = ro / rb
  printf "median wall time: orva-edid %.1f us, write256 %.1f us, ratio %.3f (goal <= 1.10): %s\n",
         to * 1e6, tb * 1e6, tr, tr <= 1.10 ? "met" : "NOT met"
  printf "peak RSS: orva-edid %d KiB, write256 %d KiB, ratio %.3f (goal <= 1.10): %s\n",
         ro, rb, mr, mr <= 1.10 ? "met" : "NOT met"
  exit !(tr <= 1.10 && mr <= 1.10)
}'
