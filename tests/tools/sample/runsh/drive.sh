#!/bin/sh
# The client run as ./run.sh runs it (its one argument "-bundle-path SAMPLE", the user folders
# fresh under a HOME of its own, as on a fresh clone) in the X display this script is given
# (DISPLAY: the caller's Xvfb), driven as a person would: the full-screen movie plays and ends
# by itself, then every screen is shown by a click on its tab, then by the keys (1 to 9, Right
# through the rest and round to the first, Left back to the last), then 1 again and the window
# is resized once; Escape ends the client. After each switch the X window itself is captured
# (ImageMagick's import reads the window's pixels from the X server), 40 of the client's frames
# after the screen logged that it shows and once its real-time GI has settled (grab, driver.sh).
#   drive.sh WORK CLIENT SAMPLE WAITFRAMES [tabs|threaded]
# WAITFRAMES is the runsh_frames helper (frames/WaitFrames.cpp). "threaded" runs the client on
# the threaded device instead, on its UI screen: the full-screen movie plays (captured to
# WORK/movie/NNN.png one client frame apart until the engine runs on), then the window is only
# resized twice (smaller and back) before Escape. "tabs" stops after the tabs and ends the client (scripts/screenshots). Writes WORK/client.log,
# WORK/shots/NN-HOW-NAME.png, WORK/steps (one "NN HOW NAME INDEX WIDTH HEIGHT" line a capture)
# and WORK/status (the client's exit status). Every wait is on the client's own log lines and
# on its frames (the pictures it draws in its window), never on a clock: a slow machine only
# takes longer (the caller's timeout is the bound); a step the client does not answer in 30 of
# its frames is sent again, at most 5 times.
set -u
work="$1"; client="$2"; sample="$3"; waitframes="$4"; mode="${5:-full}"
. "$(dirname "$0")/driver.sh"
if [ "$mode" = threaded ]; then
  # Not as ./run.sh: the threaded device, started on the UI screen.
  driver_start drive "$work" "$client" "$sample" "$waitframes" -force-gfx-mt -sample-screen UI -sample-movie -quit-after-frames 1000000
else
  driver_start drive "$work" "$client" "$sample" "$waitframes"
fi
mkdir -p "$work/shots" || fail "no folder for the captures"
: > "$work/steps"
settle=40

count=0
# switch HOW NAME INDEX ACTION...: does the action until the client logs that NAME shows (by
# HOW), waits $settle of its frames and captures the window. Done again only when no screen
# answered: Left and Right move from the one shown.
switch() {
  how=$1; screen=$2; index=$3; shift 3
  send_until -o "SampleScreens: showing " "SampleScreens: showing $screen ($how)" 5 "$@"
  capture "$how" "$screen" "$index"
}

wait_for "SampleScreens: tab centres"
if [ "$mode" = threaded ]; then
  # The movie's pictures while it plays, each after one more picture of the client's: the last
  # capture may come after its end (the line that ends the loop is seen after that capture).
  wait_for "SampleMovie: full-screen movie started true"
  find_window
  mkdir -p "$work/movie"
  shots=0
  while ! seen_after "SampleMovie: engine paused false" 1 && [ $shots -lt 300 ]; do
    frames 1
    shots=$((shots + 1))
    import -window "$window" "$(printf "%s/movie/%03d.png" "$work" $shots)" || fail "no capture of the movie"
  done
fi
# The movie starts at the main script's frame 30 and pauses the engine; its frames go on once
# the movie has ended by itself, which its end logs.
wait_past_movie
if [ "$mode" != threaded ]; then
  grep -q "SampleScreens: showing World (start)" "$log" || fail "the client did not start on World"
  grep -q "SampleMovie: full-screen movie started true" "$log" || fail "the full-screen movie did not start"
  grep -q "SampleMovie: engine paused false" "$log" || fail "the engine did not run on after the movie"
fi
find_window
eval "$(xdotool getwindowgeometry --shell "$window")"
# Keys go to the window under the pointer (no window manager): the pointer rests on it, clear of
# the tab bar and the controls near the edges.
xdotool windowfocus "$window" 2>/dev/null
xdotool mousemove --window "$window" $((WIDTH / 2)) $((HEIGHT - 4))
names=$(grep -m 1 -o "SampleScreens: tab bar of [^:]*: .*" "$log" | sed 's/^[^:]*: [^:]*: //' |
  tr ',' '\n' | awk '{print $1}')
set -- $(grep -m 1 -o "tab centres y [0-9]* x [0-9 ]*" "$log")
ty=$4; shift 5
xs="$*"
total=$(echo "$names" | wc -l)
[ "$total" -ge 2 ] || fail "no tab bar in the log"
echo "drive: window $WIDTH x $HEIGHT, $total screens, tabs at y $ty"
name_of() { echo "$names" | sed -n "$1p"; }
tab_x() { echo "$xs" | awk -v i="$1" '{print $i}'; }
tab() { click "$(tab_x "$1")" $((HEIGHT - ty)); }
# capture HOW NAME INDEX: the window as it is now (the screen shown, after its frames).
capture() {
  frames $settle
  count=$((count + 1))
  shot=$(printf "%s/shots/%02d-%s-%s.png" "$work" "$count" "$1" "$2")
  grab "$shot"
  eval "$(xdotool getwindowgeometry --shell "$window")"
  printf "%02d %s %s %s %s %s\n" "$count" "$1" "$2" "$3" "$WIDTH" "$HEIGHT" >> "$work/steps"
  echo "drive: $shot"
}
if [ "$mode" = threaded ]; then
  # The UI screen before a resize, after one to a smaller window, and after one back.
  capture start UI 2
  for size in "960 540" "1334 750"; do
    xdotool windowsize "$window" $size
    capture resize UI 2
  done
  mode=end
fi
# By tab: the second to the last, then the first (clicking the tab already shown shows it again).
[ "$mode" = end ] || {
i=2
while [ $i -le "$total" ]; do
  switch tab "$(name_of $i)" $i tab $i
  i=$((i + 1))
done
switch tab "$(name_of 1)" 1 tab 1
}
if [ "$mode" = full ]; then
  # By key: the digits, then Right through the rest and round to the first, Left back to the last.
  i=2
  while [ $i -le 9 ] && [ $i -le "$total" ]; do
    switch key "$(name_of $i)" $i press $i
    i=$((i + 1))
  done
  switch key "$(name_of 1)" 1 press 1
  switch key "$(name_of 9)" 9 press 9
  i=10
  while [ $i -le "$total" ]; do
    switch key "$(name_of $i)" $i press Right
    i=$((i + 1))
  done
  switch key "$(name_of 1)" 1 press Right
  switch key "$(name_of "$total")" "$total" press Left
  switch key "$(name_of 1)" 1 press 1
  # One resize, to a smaller window of the same shape; the screen drawn again at its size.
  xdotool windowsize "$window" 960 540
  eval "$(xdotool getwindowgeometry --shell "$window")"
  [ "$WIDTH" -eq 960 ] && [ "$HEIGHT" -eq 540 ] || fail "the window was not resized ($WIDTH x $HEIGHT)"
  xdotool mousemove --window "$window" $((WIDTH / 2)) $((HEIGHT - 4))
  switch key "$(name_of 2)" 2 press 2
  switch key "$(name_of 1)" 1 press 1
fi
end_by_escape
exit 0
