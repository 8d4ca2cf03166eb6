#!/bin/sh
# The client run as ./run.sh runs it (fresh user folders under a HOME of its own) in the X
# display this script is given; once the full-screen movie has ended and the showcase runs, the
# window is resized to each phone size given, and at each one every screen is shown by the keys
# (2 to 9, then Right through the rest and round to the first) and the X window captured, 40 of the client's frames
# after the screen logged that it shows and once its real-time GI has settled (grab, driver.sh).
# Escape ends the client.
#   phone.sh WORK CLIENT SAMPLE WAITFRAMES WIDTH HEIGHT [WIDTH HEIGHT ...]
# Writes WORK/client.log, WORK/shots/NN-WxH-NAME.png, WORK/steps (one "NN NAME WIDTH HEIGHT"
# line a capture: the window's size at the capture) and WORK/status. Every wait is on the
# client's own log lines and on its frames, never on a clock: a slow machine only takes longer
# (the caller's timeout is the bound); a key the client does not answer in 30 of its frames is
# pressed again, at most 5 times.
set -u
work="$1"; client="$2"; sample="$3"; waitframes="$4"; shift 4
sizes="$*"
. "$(dirname "$0")/driver.sh"
driver_start phone "$work" "$client" "$sample" "$waitframes"
mkdir -p "$work/shots" || fail "no folder for the captures"
: > "$work/steps"

count=0
# show NAME KEY: presses KEY until the client logs that NAME shows, then captures the window.
# Pressed again only when no screen answered: Right moves from the one shown.
show() {
  send_until -o "SampleScreens: showing " "SampleScreens: showing $1 (key)" 5 press "$2"
  frames 40
  count=$((count + 1))
  eval "$(xdotool getwindowgeometry --shell "$window")"
  shot=$(printf "%s/shots/%02d-%sx%s-%s.png" "$work" "$count" "$WIDTH" "$HEIGHT" "$1")
  grab "$shot"
  printf "%02d %s %s %s\n" "$count" "$1" "$WIDTH" "$HEIGHT" >> "$work/steps"
  echo "phone: $shot"
}

# The movie starts at the main script's frame 30 and pauses the engine; its end is logged.
wait_after "SampleScreens: tab centres" 1
wait_past_movie
find_window
names=$(grep -m 1 -o "SampleScreens: tab bar of [^:]*: .*" "$log" | sed 's/^[^:]*: [^:]*: //' |
  tr ',' '\n' | awk '{print $1}')
total=$(echo "$names" | wc -l)
[ "$total" -ge 2 ] || fail "no tab bar in the log"
name_of() { echo "$names" | sed -n "$1p"; }
xdotool windowfocus "$window" 2>/dev/null
set -- $sizes
while [ $# -ge 2 ]; do
  from=$(($(lines) + 1))
  xdotool windowsize "$window" "$1" "$2"
  wait_after "QuarnView: drawing at $1 x $2" "$from"
  # Keys go to the window under the pointer (no window manager): it rests on the window, clear of
  # the tab bar along the top.
  xdotool mousemove --window "$window" $(($1 / 2)) $(($2 - 4))
  # The first screen is the one shown: the second to the last, then Right round to the first.
  i=2
  while [ $i -le "$total" ]; do
    if [ $i -le 9 ]; then key=$i; else key=Right; fi
    show "$(name_of $i)" $key
    i=$((i + 1))
  done
  show "$(name_of 1)" Right
  shift 2
done
end_by_escape
exit 0
