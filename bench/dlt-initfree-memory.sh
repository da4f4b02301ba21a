#!/usr/bin/env bash
# Whether libdlt gives its memory back: initfree-probe's memory report over
# many init/free rounds against a private dlt-daemon (first, last, largest,
# and the growth from first to last).
#   bench/dlt-initfree-memory.sh [BUILD_DIR] [ROUNDS]   (defaults: build/default, 200)
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=$(realpath -m "${1:-$root/build/default}")
rounds=${2:-200}

cmake --build "$build" --target initfree-probe dlt-session >&2
work=$(mktemp -d "${TMPDIR:-/tmp}/dlt-bench.XXXXXX")
trap 'rm -rf "$work"' EXIT

"$build/tools/dlt-session/dlt-session" -- "$build/dlt-clients/initfree-probe" "$rounds" >"$work/out.txt"

python3 - "$work/out.txt" "$rounds" <<'PY'
import re, sys
text = open(sys.argv[1]).read()
kib = [int(k) for k in re.findall(r"currently used memory amount: +total +(\d+)K\n", text)]
rounds = int(sys.argv[2])
if len(kib) != rounds:
    sys.exit(f"expected {rounds} reports, found {len(kib)}")
top = max(kib)
print(f"{rounds} rounds of dlt_init/dlt_free, total mapped memory as pmap reports it:")
print(f"first {kib[0]} KiB, last {kib[-1]} KiB, largest {top} KiB (round {kib.index(top)})")
print(f"growth first -> last: {kib[-1] - kib[0]} KiB ({kib[-1] / kib[0]:.3f}x); "
      f"distinct values: {len(set(kib))}")
PY
