#!/usr/bin/env bash
# End-to-end cost of posting one record, `vexa-record-gen -c a/b/c -p x`,
# against the floor for the same durable work: a minimal C process that
# writes one file of the record's size into an unnamed O_TMPFILE file,
# flushes it, links it in and flushes the directory (bench/libvexa-floor.c).
# Both on disk (a directory in the build tree) and on tmpfs (/dev/shm), side
# by side in one hyperfine run (in alternating rounds, see below).
#   bench/libvexa.sh [BUILD_DIR]     (default: build/default, configured
#                                    with the default preset when it is not yet)
# VEXA_BENCH_RUNS (default 500) runs of each command.
# Goal: time ratio vexa-record-gen/floor <= 1.2 on both file systems, by mean
# and by median; the script fails when it is missed.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=$(realpath -m "${1:-$root/build/default}")

[ -f "$build/CMakeCache.txt" ] || cmake --preset default -S "$root" -B "$build"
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

# The host's speed drifts over seconds; hyperfine runs each command's runs
# back to back, so the runs are split into rounds that alternate the four
# commands, and each command's times are pooled over its rounds.
runs=${VEXA_BENCH_RUNS:-500}
rounds=5
per_round=$(( (runs + rounds - 1) / rounds ))
commands=()
for round in $(seq "$rounds"); do
  commands+=(-n "vexa-record-gen (disk) $round" "'$gen' -f '$disk/vexa.conf' -c a/b/c -p x"
    -n "floor (disk) $round" "'$floor' '$disk/floor' $bytes"
    -n "vexa-record-gen (tmpfs) $round" "'$gen' -f '$shm/vexa.conf' -c a/b/c -p x"
    -n "floor (tmpfs) $round" "'$floor' '$shm/floor' $bytes")
done
hyperfine -N --warmup 5 --runs "$per_round" --style basic --export-json "$disk/result.json" \
  "${commands[@]}" >/dev/null

python3 - "$disk/result.json" "$rounds" "$per_round" <<'PY'
import json, statistics, sys
pooled = {}
for x in json.load(open(sys.argv[1]))["results"]:
    pooled.setdefault(x["command"].rsplit(" ", 1)[0], []).extend(x["times"])
print(f"{sys.argv[2]} rounds of {sys.argv[3]} runs of each command, alternating")
met = True
for fs in ("disk", "tmpfs"):
    gen, floor = pooled[f"vexa-record-gen ({fs})"], pooled[f"floor ({fs})"]
    for name, stat in (("mean", statistics.mean), ("median", statistics.median)):
        g, f = stat(gen), stat(floor)
        ok = g / f <= 1.2
        met &= ok
        print(f"{fs}: vexa-record-gen {g*1e3:.2f} ms, floor {f*1e3:.2f} ms, "
              f"ratio ({name}) {g / f:.3f} (goal <= 1.2): {'met' if ok else 'NOT met'}")
sys.exit(0 if met else 1)
PY
