#!/usr/bin/env bash
# forklog-probe: messages from before and after fork(), from the parent, from
# the child and from the logsend-demo that the child becomes, as they reached
# a private dlt-daemon.
set -euo pipefail

build=${SUITE_BUILD:?SUITE_BUILD must name the build directory}
probe=$build/dlt-clients/forklog-probe
session=$build/tools/dlt-session/dlt-session
for tool in "$probe" "$session" "$build/dlt-clients/logsend-demo"; do
  [ -x "$tool" ] || { echo "40-forklog: $tool has not been built" >&2; exit 1; }
done
export PATH="$build/dlt-clients:$PATH"   # where the child finds logsend-demo

# Control traffic and the daemon's start-up notes are left out; what remains
# is what the programs logged and the daemon's notes on their registrations,
# which name each process id.
relevant() { grep -v -E ' DA1- DC1- |Daemon launched|New client connection' || true; }

echo
echo "##### forklog-probe: logging across fork() through libdlt"
echo
echo "=== forklog-probe (the parent exits with 0; its child becomes logsend-demo)"
status=0
log=$("$session" -- "$probe") || status=$?
echo "parent's exit status: $status"
echo "$log" | relevant
echo "(libdlt refuses every call in a child forked from a registered process:"
echo " the child's two messages and its own CHLD/CTXC registration never reach"
echo " the log; the logsend-demo it becomes, with the child's pid, registers"
echo " afresh and logs)"

echo
echo "=== logsend-demo -n 3 -a DEMO -c TXT 'sent three times', on its own"
"$session" -- logsend-demo -n 3 -a DEMO -c TXT "sent three times" | relevant

echo
echo "=== logsend-demo -n 0 x (a usage error)"
status=0
logsend-demo -n 0 x 2>&1 || status=$?
echo "exit status: $status"
