#!/bin/sh
# Ctrl-C through the shell drivers: the client started by driver_start (a background job of this
# shell, which gives a job SIGINT and SIGQUIT ignored) is ended by SIGINT on the UI screen, in an
# X display of its own, as a terminal's Ctrl-C ends it: status 0, the end's line naming SIGINT,
# no fault line in its log.
#   ctrl_c.sh RUNSH_FOLDER WORK CLIENT SAMPLE WAITFRAMES
# Every wait is on the client's log lines and its frames; the end's wait is the driver's bound.
set -u
driver_dir="$1"; work="$2"; client="$3"; sample="$4"; waitframes="$5"
. "$driver_dir/driver.sh"
in_own_display "$0" "$@"
show_log_on_failure
driver_start ctrl_c "$work" "$client" "$sample" "$waitframes" -skip-splash-screen -sample-screen UI -quit-after-frames 100000000
wait_for "SampleScreens: showing UI"
find_window
frames 10
end_by_int
[ "$(cat "$work/status")" = 0 ] || fail "the client's SIGINT end: status $(cat "$work/status")"
grep -a -q "^The end took .* from its request (SIGINT)" "$log" || fail "no end's line naming SIGINT"
check_log
echo "ctrl_c: $(grep -a -m 1 '^The end took' "$log" | cut -c1-60)"
exit 0
