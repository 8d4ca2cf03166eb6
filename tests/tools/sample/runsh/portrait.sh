#!/bin/sh
# The client run as ./run.sh runs it (fresh user folders under a HOME of its own) in the X
# display this script is given; once the full-screen movie has ended and the showcase runs, the
# dense pages (UI, Lists, Text, Social) are shown in the start window (1334 x 750), then the
# window is resized to each size given and the four are shown again at each. A page is shown by
# the keys, then the client's line of that page's texts awaited (SamplePageFit logs it 30 of its frames after the page shows)
# and the X window captured. Last, upright again, a click on the Text page's button where its
# label is logged must reach it, and with the bench opened over it (F1) a click there must not.
# Escape ends the client.
#   portrait.sh WORK CLIENT SAMPLE WAITFRAMES WIDTH HEIGHT [WIDTH HEIGHT ...]
# Writes WORK/client.log, WORK/shots/NN-WxH-NAME.png, WORK/steps (one "NN NAME WIDTH HEIGHT FROM
# TO" line a page shown: the window's size and the log's lines from its first key to the texts'
# line) and WORK/status. Every wait is on the client's own log lines and on its frames, never on
# a clock: a slow machine only takes longer (the caller's timeout is the bound); a key the
# client does not answer in 30 of its frames is pressed again, at most 5 times.
set -u
work="$1"; client="$2"; sample="$3"; waitframes="$4"; shift 4
sizes="$*"
. "$(dirname "$0")/driver.sh"
driver_start portrait "$work" "$client" "$sample" "$waitframes"
mkdir -p "$work/shots" || fail "no folder for the captures"
: > "$work/steps"
pages="UI Lists Text Social"
count=0

# step NAME KEY: presses KEY until the client logs that NAME shows (a press no screen answered
# in 30 frames is made again); step_from is the log's line from the answered press on.
step() {
  send_until -o "SampleScreens: showing " "SampleScreens: showing $1 (key)" 5 press "$2"
  step_from=$send_from
}

# show NAME: NAME shown by the keys (2 to 4 for UI, Lists and Text; Social, the 13th, by 9 and
# Right through the four between), then its texts' line awaited and the window captured.
show() {
  from=$(($(lines) + 1))
  case "$1" in
    UI) step UI 2 ;;
    Lists) step Lists 3 ;;
    Text) step Text 4 ;;
    Social)
      step Physics 9
      for between in Navigation Procedural Diag Social; do step "$between" Right; done ;;
    *) fail "no way to $1" ;;
  esac
  wait_after "SamplePageFit: $1 layout " "$step_from"
  count=$((count + 1))
  eval "$(xdotool getwindowgeometry --shell "$window")"
  shot=$(printf "%s/shots/%02d-%sx%s-%s.png" "$work" "$count" "$WIDTH" "$HEIGHT" "$1")
  frames 1
  import -window "$window" "$shot" || fail "no capture of the window"
  printf "%02d %s %s %s %s %s\n" "$count" "$1" "$WIDTH" "$HEIGHT" "$from" "$(lines)" >> "$work/steps"
  echo "portrait: $shot"
}

# Keys go to the window under the pointer (no window manager): it rests on the window, clear of
# the tab bar along the top.
rest_pointer() {
  eval "$(xdotool getwindowgeometry --shell "$window")"
  xdotool mousemove --window "$window" $((WIDTH / 2)) $((HEIGHT - 4))
}

# The movie starts at the main script's frame 30 and pauses the engine (no key is read then): the
# pages are shown once it has ended.
wait_after "SampleScreens: tab centres" 1
wait_past_movie
find_window
xdotool windowfocus "$window" 2>/dev/null
rest_pointer
for page in $pages; do show "$page"; done
set -- $sizes
while [ $# -ge 2 ]; do
  from=$(($(lines) + 1))
  xdotool windowsize "$window" "$1" "$2"
  wait_after "QuarnView: drawing at $1 x $2" "$from"
  # The tabs laid out again for the new width (their centres logged with them).
  wait_after "SampleScreens: tab centres" "$from"
  rest_pointer
  for page in $pages; do show "$page"; done
  shift 2
done
# Then upright once more (320 x 480): a click at the middle of the Text page's button label, where
# its texts' line places it, must reach the bound screen's button (it counts the click), so the
# logged places are where the layout's controls take clicks.
from=$(($(lines) + 1))
xdotool windowsize "$window" 320 480
wait_after "QuarnView: drawing at 320 x 480" "$from"
wait_after "SampleScreens: tab centres" "$from"
rest_pointer
show Text
set -- $(tail -n +"$step_from" "$log" | grep "SamplePageFit: Text layout " | tail -n 1 |
  sed -n 's/.*Screen Button Label @ \([-0-9.]*\) \([-0-9.]*\) \([-0-9.]*\) \([-0-9.]*\) .*/\1 \2 \3 \4/p')
[ $# -eq 4 ] || fail "no place of the Text page's button label in its texts' line"
x=$(awk -v l="$1" -v r="$3" 'BEGIN { printf "%d", (l + r) / 2 }')
y=$(awk -v t="$2" -v b="$4" 'BEGIN { printf "%d", (t + b) / 2 }')
echo "portrait: the button's label at $x $y"
send_until "SampleScreen: clicked 1" 5 click "$x" "$y"
# Then the bench opened over the page (F1): it covers the button, and a click there must be kept
# from the page (the catcher under the bench answers it), not count on the button under it.
rest_pointer
from=$(($(lines) + 1))
press F1
wait_after "SampleDiagnostics: bench opened" "$from"
send_until "SampleDiagnostics: a click under the bench kept from the page" 5 click "$x" "$y"
rest_pointer
end_by_escape
exit 0
