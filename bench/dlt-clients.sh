#!/usr/bin/env bash
# How long logsend-demo and filexfer-demo take against a private dlt-daemon,
# side by side with a bare client of the same libdlt calls that does not
# wait for anything (bench/dlt-bare-clients.c), in one hyperfine run inside
# one dlt-session. The difference is what the programs' waits for the
# daemon cost: the answer to their own registration (filexfer-demo) and the
# acknowledging registration's round trip at the end (both). Goals: each
# program's mean at most 1.5 times the bare client's, and no run more than
# 50 ms over the bare client's slowest.
#   bench/dlt-clients.sh [BUILD_DIR]     (default: build/default)
# DLT_BENCH_RUNS (default 20) runs per command.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=$(realpath -m "${1:-$root/build/default}")
runs=${DLT_BENCH_RUNS:-20}

cmake --build "$build" --target logsend-demo filexfer-demo dlt-session dlt-bare-clients >&2
clients=$build/dlt-clients
bare=$build/bench/dlt-bare-clients
session=$build/tools/dlt-session/dlt-session
work=$(mktemp -d "${TMPDIR:-/tmp}/dlt-bench.XXXXXX")
trap 'rm -rf "$work"' EXIT

printf 'small\n' >"$work/small.txt"

# hyperfine's report goes to standard error; standard output carries the log.
"$session" -- bash -c 'exec hyperfine "$@" >&2' hyperfine -N --runs "$runs" --style basic \
  --export-json "$work/result.json" \
  -n "logsend-demo x" "$clients/logsend-demo x" \
  -n "bare log x" "$bare log x" \
  -n "filexfer-demo SMALLFILE" "$clients/filexfer-demo $work/small.txt" \
  -n "bare file SMALLFILE" "$bare file $work/small.txt" \
  2>&1 >"$work/log.txt" | cat

python3 - "$work/result.json" <<'PY'
import json, statistics, sys
results = {r["command"]: r["times"] for r in json.load(open(sys.argv[1]))["results"]}
ms = lambda s: s * 1000
print(f"{'command':26} {'min':>8} {'median':>8} {'max':>8} {'mean':>8}  (ms)")
for name, times in results.items():
    print(f"{name:26} {ms(min(times)):8.1f} {ms(statistics.median(times)):8.1f} "
          f"{ms(max(times)):8.1f} {ms(statistics.mean(times)):8.1f}")
failed = False
for program, floor in (("logsend-demo x", "bare log x"),
                       ("filexfer-demo SMALLFILE", "bare file SMALLFILE")):
    p, f = results[program], results[floor]
    ratio = statistics.mean(p) / statistics.mean(f)
    over = ms(max(p) - max(f))
    ok = ratio <= 1.5 and over <= 50
    failed |= not ok
    cost = ms(statistics.mean(p) - statistics.mean(f))
    print(f"{program}: mean {ratio:.2f}x the bare client's ({cost:+.1f} ms), slowest run "
          f"{over:+.1f} ms against its slowest: {'goal met' if ok else 'GOAL MISSED'}")
sys.exit(1 if failed else 0)
PY
