#!/usr/bin/env bash
# vexa-record-gen: a record round trip through libvexa with a private
# configuration: opt in, echo and post a record, then find it in the spool
# with vexactl. /etc/vexa and /var/spool/vexa are never touched.
set -euo pipefail

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir "$work/spool"
. "$(dirname "$0")/records.bash"

echo
echo "=== vexa-record-gen: record round trip (configuration in \$WORK=$work)"

# Without the opt-in the record is refused, and the program says why.
if run "$gen" -f "$conf" -c demo/records/refused -p "not opted in yet"; then
  echo "20-records: a record was accepted before the opt-in" >&2
  exit 1
fi

run "$vexactl" -f "$conf" opt-in
run "$vexactl" -f "$conf" status
run "$gen" -f "$conf" -o -c demo/records/round-trip -s 2 -R 3 \
  -e 0123456789abcdef0123456789abcdef -p "Hello from vexa-record-gen"
printf 'a body from standard input\n' >"$work/body"
run "$gen" -f "$conf" -c demo/records/stdin -s 4 <"$work/body"

listing=$("$vexactl" -f "$conf" list)
echo
echo "\$ vexactl -f \$WORK/vexa.conf list"
echo "$listing"
count=$(grep -c . <<<"$listing" || true)
if [ "$count" -ne 2 ]; then
  echo "20-records: expected 2 records in the spool, found $count" >&2
  exit 1
fi
while read -r name _; do
  run "$vexactl" -f "$conf" show "$name"
done <<<"$listing"

# Names that would leave the spool directory are refused.
run "$vexactl" -f "$conf" show ../vexa.conf || true
run "$vexactl" -f "$conf" opt-out
run "$vexactl" -f "$conf" status
