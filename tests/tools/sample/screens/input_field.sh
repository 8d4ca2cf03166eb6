#!/bin/sh
# The UI screen's input field typed into in the client's X window (the display this script is
# given): a click on the field, then "hello" a character at a time, each sent until the client
# logs the field's new length, then Return, until it logs the value; SIGTERM ends the client. Started and waited on by
# the one driver (runsh/driver.sh: its waits on the client's log and frames, never a clock, fail
# at once when the client has ended), its log checked against the one fault list.
#   input_field.sh WORK CLIENT SAMPLE WAITFRAMES RUNSH_FOLDER
# Writes WORK/client.log and WORK/status (the client's exit status).
set -u
work="$1"; client="$2"; sample="$3"; waitframes="$4"; driver_dir="$5"
. "$driver_dir/driver.sh"
driver_start input_field "$work" "$client" "$sample" "$waitframes" -sample-screen UI -quit-after-frames 100000
wait_for "SampleScreens: showing UI"
wait_for "Main: frame 60$"
find_window
# The field spans 574 to 1043 across and 193 to 281 down of the 1334 x 750 window. A character
# the field did not take (the click before it not yet seen) is typed again after a click.
click 800 237
first() { click 800 237; xdotool type --window "$window" "$1"; }
n=0
for c in h e l l o; do
  n=$((n + 1))
  if [ $n -eq 1 ]; then
    send_until "Main: input field length $n$" 5 first "$c"
  else
    send_until "Main: input field length $n$" 5 xdotool type --window "$window" "$c"
  fi
done
xdotool key --window "$window" Return
wait_for "Main: input field value"
end_by_term
[ "$(cat "$work/status")" = 0 ] || fail "the client ended with status $(cat "$work/status")"
check_log
