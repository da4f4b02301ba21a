#!/usr/bin/env bash
# Records per second of sequential libvexa sends against the floor of the
# same durable work done by a minimal C program, side by side in one
# hyperfine run.
#   bench/libvexa.sh [BUILD_DIR]     (default: build/default)
# VEXA_BENCH_RECORDS (default 200) records per invocation,
# VEXA_BENCH_PAYLOAD (default 256) payload bytes per record,
# VEXA_BENCH_RUNS (default 10) runs of each, VEXA_BENCH_DIR (default $TMPDIR
# or /tmp) the file system to measure on. Disk timings vary with other load
# on the machine, so both the mean and the median ratio are printed.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$root/build/default}
records=${VEXA_BENCH_RECORDS:-200}
payload=${VEXA_BENCH_PAYLOAD:-256}

if ! cmake --build "$build" --target vexa >/dev/null 2>&1; then
  [ -e "$build/libvexa/libvexa.so" ] || { echo "libvexa is not built in $build" >&2; exit 1; }
  echo "warning: could not rebuild libvexa; measuring the library already in $build" >&2
fi
work=$(mktemp -d "${VEXA_BENCH_DIR:-${TMPDIR:-/tmp}}/libvexa-bench.XXXXXX")
trap 'rm -rf "$work"' EXIT

cc -O2 -I"$root/libvexa" "$root/bench/libvexa-send.c" -o "$work/send" \
  -L"$build/libvexa" -lvexa -Wl,-rpath,"$build/libvexa"
cc -O2 "$root/bench/libvexa-floor.c" -o "$work/floor"

printf 'spool_dir = %s/spool-lib\nopt_in_file = %s/opt-in\n' "$work" "$work" >"$work/vexa.conf"
: >"$work/opt-in"

# The floor writes as many bytes per record as the library does.
"$work/send" "$work/vexa.conf" 1 "$payload"
bytes=$(stat -c %s "$work"/spool-lib/*)
echo "record size: $bytes bytes; $records records per run"

hyperfine --warmup 2 --runs "${VEXA_BENCH_RUNS:-10}" \
  --prepare "rm -rf '$work/spool-lib' '$work/spool-floor'" \
  --export-json "$work/result.json" \
  -n libvexa "'$work/send' '$work/vexa.conf' $records $payload" \
  -n floor "'$work/floor' '$work/spool-floor' $records $bytes"

python3 - "$work/result.json" "$records" <<'PY'
import json, sys
results = {r["command"]: r for r in json.load(open(sys.argv[1]))["results"]}
n = int(sys.argv[2])
for name, r in results.items():
    print(f"{name}: {n / r['mean']:.0f} records/s (mean), {n / r['median']:.0f} records/s (median)")
for stat in ("mean", "median"):
    ratio = results["libvexa"][stat] / results["floor"][stat]
    print(f"time ratio libvexa/floor ({stat}): {ratio:.3f} (goal <= 1.2)")
PY
