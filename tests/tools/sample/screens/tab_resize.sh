#!/bin/sh
# The client in a real X window (the display this script is given) resized by the window system
# while it runs, for the tab bar's resize tests. Started and waited on by the one driver
# (runsh/driver.sh: its waits on the client's log, never a clock, fail at once with the client's
# log when the client has ended), its log checked against the one fault list.
#   tab_resize.sh WORK CLIENT SAMPLE WAITFRAMES RUNSH_FOLDER KIND END [CLIENT ARGUMENTS...]
# WORK.steps (beside WORK, which the start makes afresh) holds one step a line, "WIDTH HEIGHT
# SCREEN". KIND "switch": once the screen shown before (World at the start) is captured, the
# window is resized and, once the client draws at the new size (its line of it one more time)
# and has laid the bar out again, WORK/resizedN (N from 0) is written: the client's own input
# script then presses the key that shows SCREEN. KIND "frame": each resize once the one before
# is captured in its own frame ("-sample-capture-resizes"; SCREEN unused). END "term" ends the
# client by SIGTERM once the last step is captured, "escape" by Escape pressed over the window.
# Writes WORK/client.log and WORK/status (the client's exit status).
set -u
work="$1"; client="$2"; sample="$3"; waitframes="$4"; driver_dir="$5"; kind="$6"; end="$7"; shift 7
. "$driver_dir/driver.sh"
show_log_on_failure
steps="$work.steps"
[ -s "$steps" ] || { echo "tab_resize: no steps in $steps"; exit 1; }
driver_start tab_resize "$work" "$client" "$sample" "$waitframes" "$@"
count() { grep -c -- "$1" "$log"; }
# captured NAME: until the client has stored NAME's capture and said so (the file can be there
# while the frame that logs it would still lay the bar out for a resize sent early).
captured() {
  while [ ! -f "$work/Documents/screen_$1.png" ]; do alive "the capture of $1"; sleep 0.1; done
  wait_for "SampleScreens: captured $1"
}
if [ "$kind" = frame ]; then
  wait_for "SampleScreens: captured World true"
else
  captured World
fi
find_window
previous=World
i=0
while read -r width height screen; do
  if [ "$kind" = frame ]; then
    xdotool windowsize "$window" "$width" "$height"
    wait_for "SampleScreens: captured the resize's frame at ${width}x$height "
    continue
  fi
  captured "$previous"
  drawing="QuarnView: drawing at $width x $height"
  drawn=$(count "$drawing"); bars=$(count 'SampleScreens: tab bar of')
  xdotool windowsize "$window" "$width" "$height"
  # Back at a size drawn before, the line is already in the log: its count grows.
  while [ "$(count "$drawing")" -le "$drawn" ] || [ "$(count 'SampleScreens: tab bar of')" -le "$bars" ]; do
    alive "$drawing"
    sleep 0.1
  done
  touch "$work/resized$i"
  i=$((i + 1))
  previous=$screen
done < "$steps"
[ "$kind" = frame ] || captured "$previous"
if [ "$end" = escape ]; then
  # Keys go to the window under the pointer: no window manager.
  xdotool mousemove --window "$window" 667 746
  end_by_escape
else
  end_by_term
fi
[ "$(cat "$work/status")" = 0 ] || fail "the client ended with status $(cat "$work/status")"
check_log
