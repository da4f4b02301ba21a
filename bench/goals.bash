# The benches' verdicts, sourced: each check names the goal it finds missed
# on standard error and leaves the script's exit status in $status.
status=0

goal_at_most() { # VALUE LIMIT WHAT
  if ! awk -v v="$1" -v l="$2" 'BEGIN { exit !(v <= l) }'; then
    echo "$3 goal missed" >&2
    status=1
  fi
}

goal_within_10_percent() { # A B WHAT
  if ! awk -v a="$1" -v b="$2" 'BEGIN { exit !(b <= a * 1.1 && a <= b * 1.1) }'; then
    echo "$3 goal missed" >&2
    status=1
  fi
}
