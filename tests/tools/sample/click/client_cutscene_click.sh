#!/bin/sh
# The client on the sample in a real X window (Xvfb), started on the showcase's Animation screen:
# a mouse click (the mouse is a touch) on the "Cutscene Switch", where the main script says it
# shows, reaches the game's tap picker, whose clickable group plays the cutscene; the cutscene
# player reports its end once the timeline has run out. SIGTERM ends the client: status 0 and no
# fault line in its log (runsh/faults.txt).
#   client_cutscene_click.sh WORK CLIENT SAMPLE WAITFRAMES
# WAITFRAMES is the runsh_frames helper. Exit 77 (skipped) without Xvfb or xdotool.
set -u
work="$1"; client="$2"; sample="$3"; waitframes="$4"
# Under the thread checker a frame takes longer than a tap may (0.3 s of real time).
[ "${QUARN_SANITIZE:-}" = thread ] && { echo "thread-checker build: frames too slow for a tap: skipped"; exit 77; }
driver_dir="$(dirname "$0")/../runsh"
. "$driver_dir/driver.sh"
in_own_display "$0" "$@"
# Every step is a handshake with the client (runsh/driver.sh), never a race against a clock:
# input is sent once the client has logged that it is ready for it, and each answer is waited
# for as long as the client runs (the test's own timeout is the only bound). Input waits until
# the client has drawn two more pictures after the line that started the screens (the second
# comes from a frame that began after it: by then the scripts that answer the input run).
# A tap is a press and release within 0.3 s of real time as the frames see them, so press and
# release go together (the touch layer still shows them in two frames); on a loaded machine
# two frames may be further apart than that, so a tap unanswered 30 client frames later is
# sent again (a tap while the cutscene plays is ignored, and none is sent once it was heard).
driver_start client_cutscene_click "$work" "$client" "$sample" "$waitframes" -quit-after-frames 100000 -sample-screen Animation
show_log_on_failure
wait_for "SampleCutscene: switch at"
wait_for "SampleScreens: showing Animation ("
find_window
frames 2
# The last place logged: the screen logs it again once it has placed its camera.
set -- $(grep -o "SampleCutscene: switch at [0-9]* [0-9]*" "$log" | tail -n 1)
x=$4; y=$5
eval "$(xdotool getwindowgeometry --shell "$window")"
# The script gives pixels from the bottom left; the window counts from the top left.
xdotool mousemove --window "$window" "$x" $((HEIGHT - y))
send_until "SampleCutscene: switch clicked" 10 xdotool mousedown 1 mouseup 1
wait_for "SampleCutscene: cutscene finished"
end_by_term
[ "$(cat "$work/status")" -eq 0 ] || { echo "the client did not end with status 0"; exit 1; }
check_log
grep "SampleCutscene:" "$log" > "$work/cutscene.txt"
cat "$work/cutscene.txt"
clicked=$(grep -n "SampleCutscene: switch clicked$" "$work/cutscene.txt" | head -n 1 | cut -d: -f1)
playing=$(grep -n "SampleCutscene: cutscene playing true$" "$work/cutscene.txt" | head -n 1 | cut -d: -f1)
finished=$(grep -n "SampleCutscene: cutscene finished 1$" "$work/cutscene.txt" | head -n 1 | cut -d: -f1)
[ -n "$clicked" ] && [ -n "$playing" ] && [ -n "$finished" ] || { echo "the click did not run the cutscene"; exit 1; }
[ "$clicked" -lt "$playing" ] && [ "$playing" -lt "$finished" ] || { echo "cutscene messages out of order"; exit 1; }
exit 0
