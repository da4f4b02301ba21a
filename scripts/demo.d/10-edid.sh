#!/usr/bin/env bash
# orva-edid: a few monitors, each blob decoded by edid-decode.
set -euo pipefail

orva=${SUITE_BUILD:?SUITE_BUILD must name the build directory}/edid/orva-edid
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

show() {
  local title=$1
  shift
  echo
  if [ $# -eq 0 ]; then
    echo "=== orva-edid (no options)"
  else
    echo "=== orva-edid$(printf ' %q' "$@")"
  fi
  echo "    ($title)"
  echo
  "$orva" "$@" -o "$work/edid.bin"
  # edid-decode exits non-zero on any conformity failure, and this blob has
  # one by design (no video capability data block): show the report instead,
  # but insist that there is one.
  local report
  report=$(edid-decode --check "$work/edid.bin" 2>&1) || true
  if ! grep -q '^EDID conformity:' <<<"$report"; then
    echo "edid-decode could not read the blob:" >&2
    echo "$report" >&2
    exit 1
  fi
  sed -n '/^Block 0/,$p' <<<"$report"
}

echo "##### orva-edid: EDID blobs of a virtual monitor, read back by edid-decode"
echo "(the one failure edid-decode reports, \"Missing VCDB\", is by design:"
echo " the extension block carries no video capability data block)"
show "defaults: KWX, 'ORVA Monitor', 1024x768 at 100 dpi"
show "1920x1080 at 96 dpi with a name and a serial" \
  -x 1920 -y 1080 -d 96 -n "Demo Panel" -s 20240601
show "modes limited to 1280x1024" -X 1280 -Y 1024
