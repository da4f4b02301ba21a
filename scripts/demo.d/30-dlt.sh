#!/usr/bin/env bash
# initfree-probe and filexfer-demo against a private dlt-daemon, and what
# reached its log.
set -euo pipefail

build=${SUITE_BUILD:?SUITE_BUILD must name the build directory}
probe=$build/dlt-clients/initfree-probe
demo=$build/dlt-clients/filexfer-demo
session=$build/tools/dlt-session/dlt-session
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# Long file-data lines cut short, the rest as received.
short() { cut -c1-170; }

echo
echo "##### initfree-probe and filexfer-demo: libdlt clients and a private dlt-daemon"
echo "(dlt-session starts a dlt-daemon on a free loopback port with its FIFOs in a"
echo " temporary directory, runs the command with DLT_PIPE_DIR pointing there, then"
echo " prints every message the log received, as dlt-convert -a prints them)"

echo
echo "=== initfree-probe 3 (three dlt_init/dlt_free rounds, memory after each)"
# libdlt notes on standard error that it was released before exit; leave that out.
"$session" -- "$probe" 3 2> >(grep -v 'dlt_user_atexit_handler' >&2)
echo "(the probe registers nothing: the log holds only the daemon's own messages)"

echo
echo "=== filexfer-demo -i -a DEMO -c FILE <a 2500-byte file>"
seq -w 1 625 >"$work/sample.txt"   # 625 lines of 4 bytes
status=0
"$session" -- "$demo" -i -a DEMO -c FILE "$work/sample.txt" >"$work/log.txt" || status=$?
echo "exit status: $status; what arrived:"
short <"$work/log.txt"

echo
echo "--- the file rebuilt from its FLDA packages:"
python3 - "$work/log.txt" "$work/sample.txt" <<'PY'
import sys
packages = {}
for line in open(sys.argv[1]):
    payload = line[line.index("[") + 1:line.rindex("]")] if "[" in line else ""
    words = payload.split()
    if len(words) == 5 and words[0] == words[-1] == "FLDA":
        packages[int(words[2])] = bytes(int(b, 16) for b in words[3].split("'"))
data = b"".join(packages[n] for n in sorted(packages))
original = open(sys.argv[2], "rb").read()
print(f"{len(packages)} packages, {len(data)} bytes, identical to the original: {data == original}")
PY

echo
echo "=== filexfer-demo -d <a copy>   (the file is deleted once the daemon has taken all of it)"
cp "$work/sample.txt" "$work/copy.txt"
packages=$("$session" -- "$demo" -d "$work/copy.txt" | grep -c '\[FLDA ' || true)
echo "$packages data packages logged"
[ -e "$work/copy.txt" ] && echo "the copy is still there" || echo "the copy is gone"

echo
echo "=== filexfer-demo -a MISS <a path that does not exist>"
status=0
"$session" -- "$demo" -a MISS "$work/absent" >"$work/log.txt" || status=$?
echo "exit status: $status"
echo "--- the log from the registration on:"
sed -n "/ApplicationID 'MISS'/,\$p" "$work/log.txt" | short

echo
echo "=== filexfer-demo -x /dev/null   (an unknown option)"
"$demo" -x /dev/null || echo "exit status: $?"
