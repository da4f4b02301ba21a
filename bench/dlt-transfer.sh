#!/usr/bin/env bash
# Throughput of filexfer-demo sending a 16 MiB file of random bytes through
# a private dlt-daemon: at the default package timeout, side by side with
# the same file sent with no pause between packages, in one hyperfine run
# inside one dlt-session. Every run must reach the log complete.
#   bench/dlt-transfer.sh [BUILD_DIR]     (default: build/default)
# DLT_BENCH_RUNS (default 3) runs per command.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=$(realpath -m "${1:-$root/build/default}")
runs=${DLT_BENCH_RUNS:-3}
mib=16

cmake --build "$build" --target filexfer-demo dlt-session >&2
demo=$build/dlt-clients/filexfer-demo
session=$build/tools/dlt-session/dlt-session
work=$(mktemp -d "${TMPDIR:-/tmp}/dlt-bench.XXXXXX")
trap 'rm -rf "$work"' EXIT

head -c $((mib * 1048576)) /dev/urandom >"$work/file.bin"

# hyperfine's report goes to standard error; standard output carries the log.
"$session" -- bash -c 'exec hyperfine "$@" >&2' hyperfine --runs "$runs" --style basic --export-json "$work/result.json" \
  -n "default timeout (1 ms)" "'$demo' '$work/file.bin'" \
  -n "no pause (-t 0)" "'$demo' -t 0 '$work/file.bin'" \
  2>&1 >"$work/log.txt" | cat
finished=$(grep -c '\[FLFI ' "$work/log.txt" || true)
failed=$(grep -c '\[FLER ' "$work/log.txt" || true)
echo "transfers completed in the log: $finished of $((2 * runs)), failures logged: $failed"

python3 - "$work/result.json" "$mib" <<'PY'
import json, sys
results = {r["command"]: r["mean"] for r in json.load(open(sys.argv[1]))["results"]}
mib = int(sys.argv[2])
for name, mean in results.items():
    print(f"{name}: {mean:.2f} s per {mib} MiB = {mib / mean:.2f} MiB/s")
names = list(results)
print(f"time ratio {names[0]} / {names[1]}: {results[names[0]] / results[names[1]]:.2f}")
PY
