#!/usr/bin/env bash
# vexactl upload: records leave the spool for a private systemd-journal-remote
# on loopback, and come back out of its journal with journalctl. The first
# upload meets no collector and keeps every record; the second is confirmed
# and empties the spool. /etc/vexa and /var/spool/vexa are never touched.
set -euo pipefail

collector=/lib/systemd/systemd-journal-remote
[ -x "$collector" ] || { echo "25-upload: $collector is missing (scripts/setup installs it)" >&2; exit 1; }

work=$(mktemp -d)
collector_pid=
stop_collector() {
  if [ -n "$collector_pid" ]; then
    kill "$collector_pid" 2>/dev/null || true
    wait "$collector_pid" 2>/dev/null || true
    collector_pid=
  fi
}
trap 'stop_collector; rm -rf "$work"' EXIT

. "$(dirname "$0")/records.bash"

# A port that nothing listens on at the moment of asking.
port=$(python3 -c 'import socket; s = socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])')
url=http://127.0.0.1:$port

echo
echo "=== vexactl upload: records to a collector on loopback (\$WORK=$work)"

"$vexactl" -f "$conf" opt-in >/dev/null
"$gen" -f "$conf" -c demo/upload/first -s 2 -p "disk full on /var"
printf 'a body of two lines\nwith a tab\there\n' | "$gen" -f "$conf" -c demo/upload/second -s 4
run "$vexactl" -f "$conf" export -o json

# No collector yet: the upload fails, names the cause and keeps both records.
if run "$vexactl" -f "$conf" upload "$url"; then
  echo "25-upload: an upload without a collector reported success" >&2
  exit 1
fi
kept=$("$vexactl" -f "$conf" list | grep -c . || true)
echo "records still in the spool: $kept"
[ "$kept" -eq 2 ] || { echo "25-upload: expected 2 records kept, found $kept" >&2; exit 1; }

"$collector" --listen-http="127.0.0.1:$port" --split-mode=none -o "$work/fleet.journal" \
  >"$work/collector.log" 2>&1 &
collector_pid=$!
for _ in $(seq 100); do
  (exec 3<>"/dev/tcp/127.0.0.1/$port") 2>/dev/null && break
  sleep 0.1
done

run "$vexactl" -f "$conf" upload "$url"
left=$("$vexactl" -f "$conf" list | grep -c . || true)
echo "records left in the spool: $left"
[ "$left" -eq 0 ] || { echo "25-upload: expected an empty spool, found $left" >&2; exit 1; }

# The collector writes its journal as it stops; then journalctl reads it.
stop_collector
echo
echo "\$ journalctl --file \$WORK/fleet.journal -o json | jq -c '{VEXA_CLASSIFICATION, PRIORITY, MESSAGE}'"
journalctl --file "$work/fleet.journal" -o json | jq -c '{VEXA_CLASSIFICATION, PRIORITY, MESSAGE}'
arrived=$(journalctl --file "$work/fleet.journal" -o json | grep -c . || true)
[ "$arrived" -eq 2 ] || { echo "25-upload: expected 2 entries in the journal, found $arrived" >&2; exit 1; }
