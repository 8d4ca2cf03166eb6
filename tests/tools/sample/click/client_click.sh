#!/bin/sh
# The client on the sample in a real X window (Xvfb): once the main script has started, a mouse
# click at the window's centre, where the display cube stands, must reach the cube's click logger
# through the camera's ray cast and its box collider, pressed and released over the cube.
# Then the key "5" shows the showcase's Animation screen, where the key "m" makes the main script
# play its animation mixer graph on the sample Animator, and F1 opens the diagnostics bench.
# SIGTERM ends the client: status 0 and no fault line in its log (runsh/faults.txt).
#   client_click.sh WORK CLIENT SAMPLE WAITFRAMES
# WAITFRAMES is the runsh_frames helper. Exit 77 (skipped) without Xvfb or xdotool.
set -u
work="$1"; client="$2"; sample="$3"; waitframes="$4"
driver_dir="$(dirname "$0")/../runsh"
. "$driver_dir/driver.sh"
in_own_display "$0" "$@"
# Every step is a handshake with the client (runsh/driver.sh), never a race against a clock: an
# input is sent once the client has logged that it is ready for it, and its answer is waited for
# as long as the client runs (the test's own timeout is the only bound). A press pumped at the
# start of the first frame after the long start-up frame was seen to go unanswered (never
# answered later, however long the wait), so input waits until the client has drawn two more
# pictures after the start-up script's last line: the second comes from a frame that began
# after that line. A key the client has not answered 30 of its frames after it was sent is sent
# again (a press of these keys only ever shows the same screen, starts the graph, opens the bench).
driver_start client_click "$work" "$client" "$sample" "$waitframes" -quit-after-frames 100000
show_log_on_failure
# Ready for input: the start-up script has run to its end (the screens listen for keys, the
# diagnostics component for F1).
wait_for "Main: sample started"
wait_for "SampleScreens: showing World (start)"
wait_for "SampleDiagnostics: instance true"
find_window
frames 2
eval "$(xdotool getwindowgeometry --shell "$window")"
xdotool mousemove --window "$window" $((WIDTH / 2)) $((HEIGHT / 2))
# The button is released only once the cube has heard the press: press and release are seen
# in different frames however slow the frames are.
xdotool mousedown 1
wait_for "ClickLogger: Display Cube OnMouseDown$"
xdotool mouseup 1
wait_for "ClickLogger: Display Cube OnMouseUp$"
xdotool windowfocus "$window" 2>/dev/null
send_until "SampleScreens: showing Animation (key)" 5 press 5
send_until "Main: animation mixer graph" 5 press m
# A press only ever opens the bench.
xdotool windowfocus "$window" 2>/dev/null
send_until "SampleDiagnostics: bench opened" 5 press F1
end_by_term
[ "$(cat "$work/status")" -eq 0 ] || { echo "the client did not end with status 0"; exit 1; }
check_log
grep "ClickLogger:" "$log" > "$work/clicks.txt"
cat "$work/clicks.txt"
# Press and release over the same object: down, then up as a button, then up.
down=$(grep -n "Display Cube OnMouseDown$" "$work/clicks.txt" | head -n 1 | cut -d: -f1)
button=$(grep -n "Display Cube OnMouseUpAsButton$" "$work/clicks.txt" | head -n 1 | cut -d: -f1)
up=$(grep -n "Display Cube OnMouseUp$" "$work/clicks.txt" | head -n 1 | cut -d: -f1)
[ -n "$down" ] && [ -n "$button" ] && [ -n "$up" ] || { echo "missing click messages"; exit 1; }
[ "$down" -lt "$button" ] && [ "$button" -lt "$up" ] || { echo "click messages out of order"; exit 1; }
grep "Main: animation mixer graph\|SampleScreens: showing" "$log"
grep -q "SampleScreens: showing Animation (key)" "$log" || { echo "the key 5 did not show the Animation screen"; exit 1; }
grep -q "Main: animation mixer graph playing true true" "$log" || { echo "the key did not start the mixer graph"; exit 1; }
grep -q "SampleDiagnostics: bench opened" "$log" || { echo "F1 did not open the diagnostics bench"; exit 1; }
exit 0
