#!/usr/bin/env bash
# libvexa and vexactl: opt in with a private configuration, send a record
# with vexa-record-gen, then list and show what landed in the spool.
set -euo pipefail

build=${SUITE_BUILD:?SUITE_BUILD must name the build directory}
vexactl=$build/libvexa/vexactl
recordgen=$build/recordgen/vexa-record-gen
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# vexa-record-gen looks for libvexa.so.4 in /usr/lib64; use the built one.
export LD_LIBRARY_PATH=$build/libvexa${LD_LIBRARY_PATH:+:$LD_LIBRARY_PATH}

printf 'spool_dir = %s/spool\nopt_in_file = %s/opt-in\n' "$work" "$work" >"$work/vexa.conf"

run() {
  echo
  echo "\$ $(printf '%q ' "$@" | sed "s|$work|\$WORK|g; s|$build/[a-z]*/||g")"
  "$@" 2>&1 | sed "s|$work|\$WORK|g"
}

echo
echo "=== vexactl with a private configuration (\$WORK/vexa.conf)"
sed "s|$work|\$WORK|g" "$work/vexa.conf"
run "$vexactl" -f "$work/vexa.conf" status
if [ -x "$recordgen" ]; then
  # Not opted in yet: the record is refused with the opt-in hint.
  run "$recordgen" -f "$work/vexa.conf" -c demo/libvexa/refused -p "not sent" || true
fi
run "$vexactl" -f "$work/vexa.conf" opt-in
if [ -x "$recordgen" ]; then
  run "$recordgen" -f "$work/vexa.conf" -s 3 -c demo/libvexa/sent -p "hello from the demo"
  run "$recordgen" -f "$work/vexa.conf" -s 1 -c demo/libvexa/second \
    -e 0123456789abcdef0123456789abcdef -p "a second record"
else
  echo "(vexa-record-gen is not built; no record is sent)"
fi
run "$vexactl" -f "$work/vexa.conf" status
run "$vexactl" -f "$work/vexa.conf" list
first=$("$vexactl" -f "$work/vexa.conf" list | head -n1 | cut -f1)
if [ -n "$first" ]; then
  run "$vexactl" -f "$work/vexa.conf" show "$first"
  echo
fi
# Names that would leave the spool directory are refused.
run "$vexactl" -f "$work/vexa.conf" show ../vexa.conf || true
run "$vexactl" -f "$work/vexa.conf" opt-out
