#!/usr/bin/env bash
# Side-by-side cost of `vexactl upload` against its floor, in one hyperfine
# run: 20 000 records of 430-byte bodies in a spool on tmpfs, uploaded to a
# local systemd-journal-remote, against `curl` posting one file that already
# holds the same 20 000 entries (what `vexactl export -o export` prints of
# that spool) to the same collector. Each run starts on a fresh collector
# and journal (on tmpfs), and vexactl on a fresh copy of the spool; neither
# is timed. Then the peak resident memory of the upload for 2 000 and for
# 20 000 records.
#   bench/upload.sh [BUILD_DIR]    (default build/default; BENCH_RUNS=10)
# Goals: mean wall-time ratio <= 1.5; peak RSS at 20 000 records within 10%
# of that at 2 000.
set -euo pipefail
cd "$(dirname "$0")/.."

build=$(realpath -m "${1:-build/default}")
runs=${BENCH_RUNS:-10}
[ -f "$build/CMakeCache.txt" ] || cmake --preset default -B "$build"
cmake --build "$build" --target vexactl bench_peak_rss
vexactl=$build/vexactl/vexactl
peak_rss=$build/bench/bench_peak_rss
collector=/lib/systemd/systemd-journal-remote

work=$(mktemp -d /dev/shm/bench-upload.XXXXXX)
collector_pid=
stop_collector() {
  if [ -n "$collector_pid" ]; then
    kill "$collector_pid" 2>/dev/null || true
    while kill -0 "$collector_pid" 2>/dev/null; do sleep 0.01; done
    collector_pid=
  fi
}
# A collector that hyperfine's --prepare started is known by its pid file.
trap 'collector_pid=${collector_pid:-$(cat "$work/pid" 2>/dev/null || true)}; stop_collector; rm -rf "$work"' EXIT

make_spool() { # DIR COUNT
  mkdir -p "$1"
  chmod 700 "$1"
  bench/make-spool.py "$1" "$2"
}
conf() { # SPOOL
  printf 'spool_dir = %s\nopt_in_file = %s/opt-in\n' "$1" "$work" >"$1.conf"
  echo "$1.conf"
}

make_spool "$work/master" 20000
make_spool "$work/master-2000" 2000
"$vexactl" -f "$(conf "$work/master")" export -o export >"$work/entries.export"

port=$(/usr/bin/python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])')
url=http://127.0.0.1:$port
start_collector() {
  stop_collector
  rm -f "$work/remote.journal"
  "$collector" --listen-http=127.0.0.1:$port --split-mode=none -o "$work/remote.journal" \
    >>"$work/collector.log" 2>&1 &
  collector_pid=$!
  until (exec 3<>"/dev/tcp/127.0.0.1/$port") 2>/dev/null; do sleep 0.01; done
}
# hyperfine's --prepare runs in a shell of its own: it restarts the collector
# through this script's own functions, exported.
export work port collector vexactl
export -f start_collector stop_collector
fresh_spool() { rm -rf "$work/spool" && cp -a "$work/master" "$work/spool"; }
export -f fresh_spool
conf "$work/spool" >/dev/null

# The collector of each run is started by its --prepare and left for the
# next --prepare (or the end) to stop; its pid goes through a file.
prepare='collector_pid=$(cat "$work/pid" 2>/dev/null || true); stop_collector; start_collector; echo $collector_pid >"$work/pid"'
hyperfine --shell=bash --warmup 1 --runs "$runs" --export-json "$work/times.json" \
  -n curl --prepare "$prepare" \
  "curl -sS -f -o /dev/null -H 'Content-Type: application/vnd.fdo.journal' --data-binary @'$work/entries.export' $url/upload" \
  -n vexactl --prepare "fresh_spool; $prepare" \
  "'$vexactl' -f '$work/spool.conf' upload $url"
collector_pid=$(cat "$work/pid")

curl_mean=$(jq '.results[] | select(.command == "curl") | .mean' "$work/times.json")
ctl_mean=$(jq '.results[] | select(.command == "vexactl") | .mean' "$work/times.json")
ratio=$(awk -v a="$ctl_mean" -v b="$curl_mean" 'BEGIN { printf "%.3f", a / b }')

# The median of five runs, on a fresh spool and collector each. The loop
# runs in a subshell of its own: it stops the last collector it started.
median_rss() { # MASTER
  {
    for _ in 1 2 3 4 5; do
      rm -rf "$work/spool" && cp -a "$1" "$work/spool"
      start_collector
      setarch "$(uname -m)" -R "$peak_rss" /dev/null "$vexactl" -f "$work/spool.conf" upload "$url"
    done
    stop_collector
  } | sort -n | sed -n 3p
}
rss_2000=$(median_rss "$work/master-2000")
rss_20000=$(median_rss "$work/master")

echo
echo "wall time: vexactl upload $(awk -v t="$ctl_mean" 'BEGIN { printf "%.1f ms", t * 1000 }')," \
  "curl $(awk -v t="$curl_mean" 'BEGIN { printf "%.1f ms", t * 1000 }'), ratio $ratio (goal <= 1.5)"
echo "peak RSS of the upload: 2 000 records ${rss_2000} KiB, 20 000 records ${rss_20000} KiB" \
  "(goal: within 10%)"

. bench/goals.bash
goal_at_most "$ratio" 1.5 wall-time
goal_within_10_percent "$rss_2000" "$rss_20000" peak-memory
exit $status
