#!/bin/sh
# The client on the sample in a real X window (Xvfb), started on the showcase's UI screen: a click
# on the second accordion header must open its content block to its full height; a click on the
# tab bar's "Text" tab shows the Text screen, where a click on the screen button, which lies under
# the pass-through overlay, must reach the button (the sample screen counts the click). The list
# script logs where the button and the header are ("SampleLists: click targets ...") and the
# showcase where its tabs are ("SampleScreens: tab centres ..."), in screen pixels from the
# bottom-left. SIGTERM ends the client: status 0 and no fault line in its log (runsh/faults.txt).
#   ui_click.sh WORK CLIENT SAMPLE WAITFRAMES
# WAITFRAMES is the runsh_frames helper. Exit 77 (skipped) without Xvfb or xdotool.
set -u
work="$1"; client="$2"; sample="$3"; waitframes="$4"
driver_dir="$(dirname "$0")/../runsh"
. "$driver_dir/driver.sh"
in_own_display "$0" "$@"
# Every step is a handshake with the client (runsh/driver.sh), never a race against a clock:
# input is sent once the client has logged that it is ready for it, and each answer is waited
# for as long as the client runs (the test's own timeout is the only bound). Input waits until
# the client has drawn two more pictures after the lines that gave the click targets (by then
# the scripts that answer the input run); a button is released two pictures after its press, so
# press and release are seen in different frames however slow the frames are (click).
# A click the client has not answered 30 of its frames later is sent again where a repeat is
# harmless: on the Text tab (it shows the same screen) and on the screen button (it counts on,
# and its first count is what is checked). The accordion header toggles its block, so a click
# on it is never repeated.
driver_start ui_click "$work" "$client" "$sample" "$waitframes" -quit-after-frames 100000 -sample-screen UI
show_log_on_failure
wait_for "SampleLists: click targets"
wait_for "SampleLists: accordion open 36 closed"
wait_for "SampleScreens: tab centres"
find_window
frames 2
eval "$(xdotool getwindowgeometry --shell "$window")"
set -- $(grep -o "click targets button [-0-9]* [-0-9]* header [-0-9]* [-0-9]*" "$log" | head -n 1)
bx=$4; by=$5; hx=$7; hy=$8
echo "ui_click: window $WIDTH x $HEIGHT, button at $bx $by, header at $hx $hy"
click "$hx" $((HEIGHT - hy))
wait_for "SampleLists: accordion open 36 open 36"
set -- $(grep -o "tab centres y [0-9]* x [0-9 ]*" "$log" | head -n 1)
ty=$4; tx=$9
echo "ui_click: Text tab at $tx $ty"
send_until "SampleScreens: showing Text (tab)" 5 click "$tx" $((HEIGHT - ty))
send_until "SampleScreen: clicked 1" 5 click "$bx" $((HEIGHT - by))
end_by_term
[ "$(cat "$work/status")" -eq 0 ] || { echo "the client did not end with status 0"; exit 1; }
check_log
grep "SampleScreen: clicked\|SampleLists: accordion\|SampleScreens: showing" "$log"
grep -q "SampleScreen: clicked 1" "$log" || { echo "the click on the overlay did not reach the button"; exit 1; }
grep -q "SampleLists: accordion open 36 closed" "$log" || { echo "the accordion did not start with its second block closed"; exit 1; }
grep -q "SampleLists: accordion open 36 open 36" "$log" || { echo "the click on the header did not open its block"; exit 1; }
exit 0
