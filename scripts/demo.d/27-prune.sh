#!/usr/bin/env bash
# vexactl prune: the administrator's retention limit removes the oldest
# records, which were never delivered, until the spool fits. Three records
# of one 4 KiB block each under a limit of 8K: the oldest goes.
set -euo pipefail

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
. "$(dirname "$0")/records.bash"

echo
echo "=== vexactl prune: a size limit on the spool (\$WORK=$work)"
"$vexactl" -f "$conf" opt-in >/dev/null
run "$vexactl" -f "$conf" prune
for n in first second third; do
  "$gen" -f "$conf" -c "demo/prune/$n" -p "the $n record"
done
echo "spool_max_size = 8K" >>"$conf"
echo
echo "\$ echo 'spool_max_size = 8K' >>\$WORK/vexa.conf"
run "$vexactl" -f "$conf" prune
left=$("$vexactl" -f "$conf" export -o json | jq -r .VEXA_CLASSIFICATION)
echo "records left: $(echo $left)"
[ "$left" = $'demo/prune/second\ndemo/prune/third' ] ||
  { echo "27-prune: expected the two newest records left, found: $left" >&2; exit 1; }
