# Sourced by the parts that post records (not run on its own: scripts/demo
# runs *.sh). Expects $build and $work; writes $conf, a libvexa
# configuration whose spool and opt-in file lie in $work, and defines run,
# which shows a command as typed (the build's and $work's paths shortened)
# before its output.
conf=$work/vexa.conf
cat >"$conf" <<CONF
spool_dir = $work/spool
opt_in_file = $work/opted-in
CONF

run() {
  echo
  echo "\$$(printf ' %q' "$@" | sed "s|$build/[^ ]*/||g; s|$work|\$WORK|g")"
  "$@" 2>&1
}
