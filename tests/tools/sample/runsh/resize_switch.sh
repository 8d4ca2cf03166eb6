#!/bin/sh
# The client run as ./run.sh runs it (fresh user folders under a HOME of its own) in the X
# display this script is given, left on its first screen while the sample moves its quality
# level by itself (every 900 of its frames), the window resized between the switches: two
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
log="$work/client.log"
rm -rf "$work" && mkdir -p "$work/home" "$work/shots" || exit 1
: > "$work/steps"
( unset XDG_DATA_HOME XDG_CACHE_HOME XDG_CONFIG_HOME; export HOME="$work/home"
  if [ "$mode" = threaded ]; then
    exec "$client" -bundle-path "$sample" -force-gfx-mt
  fi
  exec "$client" -bundle-path "$sample" ) > "$log" 2>&1 &
pid=$!

fail() { echo "resize_switch: $*"; kill "$pid" 2>/dev/null; wait "$pid" 2>/dev/null; exit 1; }
lines() { wc -l < "$log"; }
seen_after() { tail -n +"$2" "$log" 2>/dev/null | grep -q -- "$1"; }
alive() { kill -0 "$pid" 2>/dev/null || fail "the client ended while waiting for: $1"; }
# wait_after LINE FROM: until LINE is logged at or after the log's line FROM.
wait_after() {
  echo "resize_switch: waiting for: $1"
  while ! seen_after "$1" "$2"; do alive "$1"; sleep 0.1; done
}
frames() {
  "$waitframes" "$window" "$1" "$pid" || fail "the client ended while waiting for $1 frames"
}
count=0
# capture NAME FROM: the window as it is now, 40 frames on; the step's log lines FROM to now.
capture() {
  frames 40
  count=$((count + 1))
  shot=$(printf "%s/shots/%02d-%s.png" "$work" "$count" "$1")
  import -window "$window" "$shot" || fail "no capture of the window"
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
# switch: until the sample's next quality switch, then a capture.
switch() {
  from=$(($(lines) + 1))
  wait_after "SampleLook: quality level " "$from"
  capture "switch-$1" "$from"
}

wait_for_start() {
  wait_after "SampleScreens: tab centres" 1
  wait_after "Main: frame 120$" 1
}
wait_for_start
window=
while [ -z "$window" ]; do
  alive "a window"
  window=$(xdotool search --pid "$pid" 2>/dev/null | head -n 1)
  [ -n "$window" ] || sleep 0.1
done
eval "$(xdotool getwindowgeometry --shell "$window")"
[ "$WIDTH" -eq 1334 ] && [ "$HEIGHT" -eq 750 ] || fail "the window starts at $WIDTH x $HEIGHT"
# The pointer rests on the window, clear of its controls.
xdotool mousemove --window "$window" $((WIDTH / 2)) $((HEIGHT - 4))
# The first switch (to level 1) is the first that changes the anti-aliasing.
from=1
wait_after "SampleLook: quality level 1 " "$from"
capture "switch-1334x750" "$from"
resize 960 540
switch 960x540
switch 960x540
resize 320 480
switch 320x480
resize 1334 750
switch 1334x750
xdotool keydown Escape
while kill -0 "$pid" 2>/dev/null; do sleep 0.1; done
xdotool keyup Escape
wait "$pid"
echo $? > "$work/status"
echo "resize_switch: the client ended with status $(cat "$work/status")"
exit 0
