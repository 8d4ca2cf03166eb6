#!/bin/sh
# A showcase screen entered again and again, headless: the client started (by the one driver,
# runsh/driver.sh) on the screen BESIDE, its own input script (WORK.input.txt, beside WORK, which
# the start makes afresh) pressing the key onto SCREEN or back at each step once WORK/goN is
# there; this script writes WORK/goN as soon as the client's log shows the step before it done
# (an entry: "showing SCREEN (key)" and the screen's line DONE; the way back: "showing BESIDE
# (key)"), the log read line by line as it is written, not polled. Prints "rss N KB" (the
# client's resident memory) after entries 10 and ENTRIES and "entries N" at the end. A client
# that ends on the way fails the run at once, its log shown; the log is checked against the one
# fault list.
#   entries.sh WORK CLIENT SAMPLE RUNSH_FOLDER SCREEN BESIDE DONE ENTRIES [CLIENT ARGUMENTS...]
# Writes WORK/client.log.
set -u
work="$1"; client="$2"; sample="$3"; driver_dir="$4"; screen="$5"; beside="$6"; done_line="$7"; entries="$8"; shift 8
. "$driver_dir/driver.sh"
show_log_on_failure
all=$((2 * entries))
# No window to count frames in: the waits are on the log alone.
driver_start entries "$work" "$client" "$sample" "" -sample-screen "$beside" -input-script "$work.input.txt" "$@"
# The pipeline's last part is a subshell of its own: its end status says how the steps went.
tail -n +1 -s 0.2 -F --pid="$pid" "$log" 2>/dev/null |
  grep --line-buffered -F -e 'SampleScreens: showing' -e "$done_line" | {
  started=0 in=0 done=0 back=0 i=0
  while IFS= read -r line; do
    case $line in
      *"SampleScreens: showing $beside (argument)"*) started=1 ;;
      *"SampleScreens: showing $screen (key)"*) in=$((in + 1)) ;;
      *"SampleScreens: showing $beside (key)"*) back=$((back + 1)) ;;
    esac
    case $line in *"$done_line"*) done=$((done + 1)) ;; esac
    if [ $i -eq 0 ]; then
      [ $started -eq 1 ] || continue
    elif [ $((i % 2)) -eq 1 ]; then
      [ $in -ge $(((i + 1) / 2)) ] && [ $done -ge $(((i + 1) / 2)) ] || continue
    else
      [ $back -ge $((i / 2)) ] || continue
      entry=$((i / 2))
      if [ $entry -eq 10 ] || [ $entry -eq "$entries" ]; then
        echo "rss $entry $(awk '/^VmRSS:/ {print $2}' "/proc/$pid/status") KB"
      fi
      # The last step: SIGTERM ends the client (as the system ends it), and so the log's reading.
      [ $i -lt $all ] || { kill -TERM "$pid"; exit 0; }
    fi
    i=$((i + 1))
    touch "$work/go$i"
  done
  echo "entries: the client ended waiting for step $((i + 1))"
  exit 1
}
[ $? -eq 0 ] || fail "the client ended before its last step"
driver_ended || driver_overdue "SIGTERM"
wait "$pid"
echo $? > "$work/status"
echo "entries $(grep -c "SampleScreens: showing $screen (key)" "$log")"
[ "$(cat "$work/status")" = 0 ] || fail "the client ended with status $(cat "$work/status")"
check_log
