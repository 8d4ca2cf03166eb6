#!/bin/sh
# The client run as ./run.sh runs it (fresh user folders under a HOME of its own) in the X
# display this script is given, left on its first screen while the sample moves its quality
# level at the driver's request (its test key, see below), the window resized between the switches: two
# switches at 960 x 540, one in a 320 x 480 window, one after the window is back at 1334 x 750.
# After each switch and after each resize the X window is captured, 40 of the client's frames
# after the line that answers the step. Escape ends the client.
#   resize_switch.sh WORK CLIENT SAMPLE WAITFRAMES [threaded]
# "threaded" runs the client on the threaded device ("-force-gfx-mt"), as ./run.sh would with
# that argument. Writes WORK/client.log, WORK/shots/NN-NAME.png, WORK/steps (one "NN NAME
# WIDTH HEIGHT FROM TO" line a capture: the window's size, and the log's lines from the step's
# start to the capture) and WORK/status. Every wait is on the client's own log lines and on its
# frames, never on a clock: a slow machine only takes longer (the caller's timeout is the bound).
set -u
work="$1"; client="$2"; sample="$3"; waitframes="$4"; mode="${5:-default}"
. "$(dirname "$0")/driver.sh"
# The switches at the driver's request: the sample's W key ("-sample-quality-key", a test's),
# pressed by the client's own input script once the driver makes WORK.switchN (the sample's
# 900-frame cadence made the runs last up to an hour under a sanitizer).
mkdir -p "$(dirname "$work")" || exit 1
: > "$work.input.txt"
for n in 1 2 3 4 5; do
  printf 'wait-file %s\nkey-down w\nframe\nkey-up w\n' "$work.switch$n" >> "$work.input.txt"
  rm -f "$work.switch$n"
done
switches=0
if [ "$mode" = threaded ]; then
  driver_start resize_switch "$work" "$client" "$sample" "$waitframes" -force-gfx-mt -sample-quality-key -input-script "$work.input.txt"
else
  driver_start resize_switch "$work" "$client" "$sample" "$waitframes" -sample-quality-key -input-script "$work.input.txt"
fi
mkdir -p "$work/shots" || fail "no folder for the captures"
: > "$work/steps"
count=0
# capture NAME FROM: the window as it is now, 40 frames on and its GI settled (grab, driver.sh);
# the step's log lines FROM to now.
capture() {
  frames 40
  count=$((count + 1))
  shot=$(printf "%s/shots/%02d-%s.png" "$work" "$count" "$1")
  grab "$shot"
  eval "$(xdotool getwindowgeometry --shell "$window")"
  printf "%02d %s %s %s %s %s\n" "$count" "$1" "$WIDTH" "$HEIGHT" "$2" "$(lines)" >> "$work/steps"
  echo "resize_switch: $shot"
}
# resize W H: the window to W x H, then until the client logs that it draws at that size.
resize() {
  from=$(($(lines) + 1))
  xdotool windowsize "$window" "$1" "$2"
  wait_after "QuarnView: drawing at $1 x $2" "$from"
  capture "resize-$1x$2" "$from"
}
# ask_switch: the next quality switch, asked through the input script.
ask_switch() {
  switches=$((switches + 1))
  touch "$work.switch$switches"
}
# switch: asks for the sample's next quality switch, then until it comes, then a capture.
switch() {
  from=$(($(lines) + 1))
  ask_switch
  wait_after "SampleLook: quality level " "$from"
  capture "switch-$1" "$from"
}

# The start: the bar laid out and the intro movie played and ended (the switch key is not read
# while the movie pauses the engine).
wait_for_start() {
  wait_after "SampleScreens: tab centres" 1
  wait_past_movie
}
wait_for_start
find_window
eval "$(xdotool getwindowgeometry --shell "$window")"
[ "$WIDTH" -eq 1334 ] && [ "$HEIGHT" -eq 750 ] || fail "the window starts at $WIDTH x $HEIGHT"
# The pointer rests on the window, clear of its controls.
xdotool mousemove --window "$window" $((WIDTH / 2)) $((HEIGHT - 4))
# The first switch (to level 1) is the first that changes the anti-aliasing.
from=1
ask_switch
wait_after "SampleLook: quality level 1 " "$from"
capture "switch-1334x750" "$from"
resize 960 540
switch 960x540
switch 960x540
resize 320 480
switch 320x480
resize 1334 750
switch 1334x750
end_by_escape
exit 0
