#!/usr/bin/env bash
# End-to-end cost of posting one record, `vexa-record-gen -c a/b/c -p x`,
# against the floor for the same durable work: a minimal C process that
# writes one file of the record's size into an unnamed O_TMPFILE file,
# flushes it, links it in and flushes the directory (bench/libvexa-floor.c).
# Both on disk (a directory in the build tree) and on tmpfs (/dev/shm), side
# by side in one hyperfine run.
#   bench/libvexa.sh [BUILD_DIR]     (default: build/default)
# VEXA_BENCH_RUNS (default 200) runs of each command.
# Goal: time ratio vexa-record-gen/floor <= 1.2 on both file systems.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=$(realpath -m "${1:-$root/build/default}")

cmake --build "$build" --target vexa-record-gen libvexa-floor
gen=$build/recordgen/vexa-record-gen
floor=$build/bench/libvexa-floor
export LD_LIBRARY_PATH=$build/libvexa

disk=$(mktemp -d "$build/libvexa-bench.XXXXXX")
shm=$(mktemp -d /dev/shm/libvexa-bench.XXXXXX)
trap 'rm -rf "$disk" "$shm"' EXIT

for fs in disk shm; do
  dir=${!fs}
  mkdir "$dir/spool" "$dir/floor"
  printf 'spool_dir = %s/spool\nopt_in_file = %s/opt-in\n' "$dir" "$dir" >"$dir/vexa.conf"
  : >"$dir/opt-in"
done

# The floor writes as many bytes as one record takes.
"$gen" -f "$disk/vexa.conf" -c a/b/c -p x
bytes=$(stat -c %s "$disk"/spool/*)
echo "record size: $bytes bytes"

hyperfine -N --warmup 5 --runs "${VEXA_BENCH_RUNS:-200}" --export-json "$disk/result.json" \
  -n "vexa-record-gen (disk)" "'$gen' -f '$disk/vexa.conf' -c a/b/c -p x" \
  -n "floor (disk)" "'$floor' '$disk/floor' $bytes" \
  -n "vexa-record-gen (tmpfs)" "'$gen' -f '$shm/vexa.conf' -c a/b/c -p x" \
  -n "floor (tmpfs)" "'$floor' '$shm/floor' $bytes"

python3 - "$disk/result.json" <<'PY'
import json, sys
r = {x["command"]: x for x in json.load(open(sys.argv[1]))["results"]}
for fs in ("disk", "tmpfs"):
    gen, floor = r[f"vexa-record-gen ({fs})"], r[f"floor ({fs})"]
    for stat in ("mean", "median"):
        print(f"{fs}: vexa-record-gen {gen[stat]*1e3:.2f} ms, floor {floor[stat]*1e3:.2f} ms, "
              f"ratio ({stat}) {gen[stat] / floor[stat]:.3f} (goal <= 1.2)")
PY
