# Sourced by the parts that post records (not run on its own: scripts/demo
# runs *.sh). Expects $work; sets $build, $gen and $vexactl (the built
# programs, which must be there), writes $conf, a libvexa configuration
# whose spool and opt-in file lie in $work, and defines run, which shows a
# command as typed (the build's and $work's paths shortened) before its
# output.
build=${SUITE_BUILD:?SUITE_BUILD must name the build directory}
gen=$build/recordgen/vexa-record-gen
vexactl=$build/vexactl/vexactl
for tool in "$gen" "$vexactl"; do
  [ -x "$tool" ] || { echo "${0##*/}: $tool has not been built" >&2; exit 1; }
done
# The programs look for libvexa.so.4 in /usr/lib64; here they use the build's.
export LD_LIBRARY_PATH=$build/libvexa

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
