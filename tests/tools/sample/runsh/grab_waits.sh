#!/bin/sh
# The driver's grab (driver.sh) on logs written as the client writes them, its frames and its
# window capture stood in for: each frame the stand-in appends the row's next lines to the log.
# A grab takes its picture only with the GI settled and the camera still, and takes it again when
# the camera began to shake around it.
#   grab_waits.sh DRIVER_DIR
set -u
driver_dir="$1"
. "$driver_dir/driver.sh"
work=$(mktemp -d) || exit 1
trap 'rm -rf "$work"' EXIT
failed=0
# row NAME START SCRIPT EXPECTED: the log begins with START's lines ("|" between them); frame N
# (from 1) appends line N of SCRIPT ("-" for none); EXPECTED is the shake state at each picture,
# in order ("ended ended": two pictures, both of a still camera).
row() {
  name="$1"; log="$work/$1.log"; pid=0; window=0
  printf '%s\n' "$2" | tr '|' '\n' > "$log"
  printf '%s\n' "$3" | tr '|' '\n' > "$work/script"
  : > "$work/pictures"
  frame=0
  frames() {
    frame=$((frame + 1))
    next=$(sed -n "${frame}p" "$work/script")
    [ -z "$next" ] || [ "$next" = - ] || echo "$next" >> "$log"
  }
  import() { grep -o "camera shake [a-z]*" "$log" | tail -n 1 | sed 's/camera shake //' >> "$work/pictures"; }
  ( grab "$work/$1.png" ) > "$work/out" 2>&1
  seen=$(tr '\n' ' ' < "$work/pictures" | sed 's/ $//')
  if [ "$seen" != "$4" ]; then
    echo "$1: pictures taken with the camera $seen, expected $4"; cat "$work/out"; failed=1
  else
    echo "$1: ok ($seen)"
  fi
}
settled="SampleScreens: GI settled after 40 solver updates"
began="12:00:01.0 [200] SampleScreens: camera shake began"
ended="12:00:01.3 [209] SampleScreens: camera shake ended"
row "still" "$settled|$ended" "-|-|-" "ended"
row "shaking at the start" "$settled|$began" "-|-|$ended|-|-" "ended"
row "shake begins at the capture" "$settled|$ended" "$began|-|-|$ended|-|-" "began ended"
row "shakes twice in a row" "$settled|$began" "$ended|$began|-|$ended|-|-" "began ended"
exit $failed
