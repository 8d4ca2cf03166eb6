#!/bin/sh
# The client on the sample in a real X window (Xvfb): once the main script has started, a mouse
# click at the window's centre, where the display cube stands, must reach the cube's click logger
# through the camera's ray cast and its box collider, pressed and released over the cube.
# Then the key "5" shows the showcase's Animation screen, where the key "m" makes the main script
# play its animation mixer graph on the sample Animator, and F1 opens the diagnostics bench.
# Arguments: work folder, client program, sample folder. Exit 77 (skipped) without xvfb-run or
# xdotool.
set -u
work="$1"; client="$2"; sample="$3"
command -v xvfb-run > /dev/null 2>&1 || { echo "xvfb-run is not installed: skipped"; exit 77; }
command -v xdotool > /dev/null 2>&1 || { echo "xdotool is not installed: skipped"; exit 77; }
rm -rf "$work" && mkdir -p "$work" || exit 1
# Every step is a handshake with the client, never a race against a clock: an input is sent
# once the client has logged that it is ready for it, and its answer is waited for as long as
# the client runs (the test's own timeout is the only bound). Readiness is read from the
# client's own frame count, which its log lines carry: a press pumped at the start of the first
# frame after the long start-up frame was seen to go unanswered (never answered later, however
# long the wait), so input waits until the client has logged the frame after that one.
# A key the client has not answered 30 of its frames after it was sent is sent again (a press
# of these keys only ever shows the same screen, starts the graph, opens the bench).
cat > "$work/drive.sh" <<DRIVE
#!/bin/sh
"$client" -bundle-path "$sample" -documents-path "$work/Documents" -library-path "$work/Library" \
  -caches-path "$work/Caches" -quit-after-frames 100000 > "$work/client.log" 2>&1 &
pid=\$!
seen() { grep -q "\$1" "$work/client.log" 2>/dev/null; }
alive() {
  kill -0 \$pid 2>/dev/null && return 0
  seen "\$1" && return 0
  echo "the client ended before logging: \$1"
  exit 1
}
# The last frame number the client logged ("hh:mm:ss.ms [frame] ..."), 0 before any.
frame() {
  n=\$(sed -n 's/^[0-9:.]* \\[\\([0-9]*\\)\\].*/\\1/p' "$work/client.log" 2>/dev/null | tail -n 1)
  echo \${n:-0}
}
wait_for() {
  # Named first, so a run the test's timeout ends shows the step it was on.
  echo "waiting for: \$1"
  while ! seen "\$1"; do alive "\$1"; sleep 0.1; done
}
# wait_frame N: until the client has logged frame N or a later one.
wait_frame() {
  echo "waiting for frame: \$1"
  while [ \$(frame) -lt \$1 ]; do alive "frame \$1"; sleep 0.1; done
}
# send_until LINE COMMAND...: runs the command until the client answers with LINE.
send_until() {
  line=\$1; shift
  echo "sending until: \$line"
  tries=0
  while :; do
    tries=\$((tries + 1))
    [ \$tries -gt 5 ] && { echo "no answer to five sends: \$line"; kill \$pid; exit 1; }
    "\$@"
    sent=\$(frame)
    while ! seen "\$line"; do
      alive "\$line"
      [ \$(frame) -ge \$((sent + 30)) ] && break
      sleep 0.1
    done
    seen "\$line" && return 0
    echo "no answer 30 frames after sending (frame \$sent): again"
  done
}
# Ready for input: the start-up script has run to its end (the screens listen for keys, the
# diagnostics component for F1).
wait_for "Main: sample started"
wait_for "SampleScreens: showing World (start)"
started=\$(frame)
wait_for "SampleDiagnostics: instance true"
wait_frame \$((started + 2))
window=
while [ -z "\$window" ]; do
  alive "a window"
  window=\$(xdotool search --pid \$pid 2>/dev/null | head -n 1)
  [ -n "\$window" ] || sleep 0.1
done
eval \$(xdotool getwindowgeometry --shell "\$window")
xdotool mousemove --window "\$window" \$((WIDTH / 2)) \$((HEIGHT / 2))
# The button is released only once the cube has heard the press: press and release are seen
# in different frames however slow the frames are.
xdotool mousedown 1
wait_for "ClickLogger: Display Cube OnMouseDown\$"
xdotool mouseup 1
wait_for "ClickLogger: Display Cube OnMouseUp\$"
xdotool windowfocus "\$window" 2>/dev/null
send_until "SampleScreens: showing Animation (key)" xdotool key 5
send_until "Main: animation mixer graph" xdotool key m
# A press only ever opens the bench.
xdotool windowfocus "\$window" 2>/dev/null
send_until "SampleDiagnostics: bench opened" xdotool key F1
kill \$pid 2>/dev/null
wait \$pid 2>/dev/null
exit 0
DRIVE
chmod +x "$work/drive.sh"
xvfb-run -a -s "-screen 0 1280x800x24" "$work/drive.sh" || { cat "$work/client.log"; exit 1; }
grep "ClickLogger:" "$work/client.log" > "$work/clicks.txt"
cat "$work/clicks.txt"
# Press and release over the same object: down, then up as a button, then up.
down=$(grep -n "Display Cube OnMouseDown$" "$work/clicks.txt" | head -n 1 | cut -d: -f1)
button=$(grep -n "Display Cube OnMouseUpAsButton$" "$work/clicks.txt" | head -n 1 | cut -d: -f1)
up=$(grep -n "Display Cube OnMouseUp$" "$work/clicks.txt" | head -n 1 | cut -d: -f1)
[ -n "$down" ] && [ -n "$button" ] && [ -n "$up" ] || { echo "missing click messages"; tail -n 40 "$work/client.log"; exit 1; }
[ "$down" -lt "$button" ] && [ "$button" -lt "$up" ] || { echo "click messages out of order"; exit 1; }
grep "Main: animation mixer graph\|SampleScreens: showing" "$work/client.log"
grep -q "SampleScreens: showing Animation (key)" "$work/client.log" || { echo "the key 5 did not show the Animation screen"; exit 1; }
grep -q "Main: animation mixer graph playing true true" "$work/client.log" || { echo "the key did not start the mixer graph"; exit 1; }
grep -q "SampleDiagnostics: bench opened" "$work/client.log" || { echo "F1 did not open the diagnostics bench"; tail -n 30 "$work/client.log"; exit 1; }
exit 0
