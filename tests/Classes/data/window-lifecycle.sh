#!/bin/sh
# window-lifecycle.sh CLIENT SAMPLE LOG: under an X server of its own (scripts/with-xvfb), starts
# the client on the sample and takes its window away and back through the X server as a window
# manager's minimise and restore do (unmapped, mapped), then closes it. Each step waits for what
# the game logs of the step before (bounded), never for a time: "Main: pause" and "Main: focus"
# are the sample game's own lines for its pause and focus callbacks (the game's log is written as
# it goes; the client's own lines on standard output may wait in its buffer until the end).
client=$1; sample=$2; log=$3
# Waits up to 60 s for the pattern to be seen more than $2 times in the log.
wait_for() {
  i=0
  while [ "$(grep -c "$1" "$log" 2>/dev/null || true)" -le "$2" ] && [ $i -lt 600 ]; do
    i=$((i + 1)); sleep 0.1
  done
}
setpriv --pdeathsig KILL "$client" -bundle-path "$sample" -window-size 320x180 >> "$log" 2>&1 &
pid=$!
wid=""; i=0
while [ -z "$wid" ] && [ $i -lt 600 ]; do
  wid=$(xdotool search --pid $pid 2>/dev/null | head -1); i=$((i + 1)); sleep 0.1
done
[ -n "$wid" ] || { echo "window-lifecycle: no window" >> "$log"; kill $pid; wait $pid; exit 1; }
wait_for "Main: sample started" 0
# The sample plays a full-screen movie at its start, which pauses and resumes the game: its
# lines come first.
wait_for "Main: pause false" 0
trues=$(grep -c "Main: pause true" "$log"); falses=$(grep -c "Main: pause false" "$log")
xdotool windowunmap --sync "$wid"
wait_for "Main: pause true" "$trues"
xdotool windowmap --sync "$wid"
wait_for "Main: pause false" "$falses"
echo "window-lifecycle: closing" >> "$log"
xdotool windowclose "$wid"
wait $pid
