#!/usr/bin/env bash
# Side-by-side cost of orva-edid: wall time (hyperfine, one run with both
# commands) and peak resident memory, against a minimal C program that only
# writes 256 bytes to the same place.
#   bench/orva-edid.sh [runs]      (SUITE_BUILD: build dir, default build/default)
# Goals: median wall-time ratio <= 1.10, peak RSS within 10%.
set -euo pipefail
cd "$(dirname "$0")/.."

runs=${1:-2000}
build=${SUITE_BUILD:-$PWD/build/default}
orva=$build/edid/orva-edid
if [ ! -x "$orva" ]; then
  cmake --preset default -B "$build" >/dev/null
  cmake --build "$build" --target orva-edid
fi

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# The baseline gets the same hardening and the same stdio path: open, write
# 256 bytes, flush, exit.
cat >"$work/write256.c" <<'C'
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
int main(int argc, char** argv)
{
    unsigned char blob[256];
    memset(blob, 0x5A, sizeof blob);
    FILE* out = argc > 2 ? fopen(argv[2], "w") : stdout;
    if (!out || fwrite(blob, 1, sizeof blob, out) != sizeof blob || fflush(out) != 0)
        exit(1);
    exit(0);
}
C

hardening=(-O2 -fPIE -pie -fstack-protector-strong -D_FORTIFY_SOURCE=2 -Wl,-z,now -Wl,-z,relro)
cc "${hardening[@]}" -o "$work/write256" "$work/write256.c"
cc -O2 -o "$work/peak-rss" bench/peak-rss.c

# Both must actually succeed before they are timed.
"$orva" -o /dev/null
"$work/write256" -o /dev/null

hyperfine -N --warmup 100 --runs "$runs" --export-json "$work/times.json" \
  -n orva-edid "$orva -o /dev/null" \
  -n write256 "$work/write256 -o /dev/null"

medians=($(jq -r '.results[].median' "$work/times.json"))

# Median peak RSS over a number of runs of each.
median_rss() {
  local i
  for i in $(seq 1 51); do "$work/peak-rss" /dev/null "$@"; done | sort -n | sed -n 26p
}
rss_orva=$(median_rss "$orva" -o /dev/null)
rss_base=$(median_rss "$work/write256" -o /dev/null)

awk -v to="${medians[0]}" -v tb="${medians[1]}" -v ro="$rss_orva" -v rb="$rss_base" 'BEGIN {
  tr = to / tb; mr = ro / rb
  printf "median wall time: orva-edid %.1f us, write256 %.1f us, ratio %.3f (goal <= 1.10): %s\n",
         to * 1e6, tb * 1e6, tr, tr <= 1.10 ? "met" : "NOT met"
  printf "peak RSS: orva-edid %d KiB, write256 %d KiB, ratio %.3f (goal <= 1.10): %s\n",
         ro, rb, mr, mr <= 1.10 ? "met" : "NOT met"
}'
