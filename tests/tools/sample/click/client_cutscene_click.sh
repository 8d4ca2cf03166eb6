#!/bin/sh
# The client on the sample in a real X window (Xvfb), started on the showcase's Animation screen:
# a mouse click (the mouse is a touch) on the "Cutscene Switch", where the main script says it
# shows, reaches the game's tap picker, whose clickable group plays the cutscene; the cutscene
# player reports its end once the timeline has run out. Arguments: work folder, client program,
# sample folder. Exit 77 (skipped) without xvfb-run or xdotool.
set -u
work="$1"; client="$2"; sample="$3"
command -v xvfb-run > /dev/null 2>&1 || { echo "xvfb-run is not installed: skipped"; exit 77; }
# Under the thread checker a frame takes longer than a tap may (0.3 s of real time).
[ "${QUARN_SANITIZE:-}" = thread ] && { echo "thread-checker build: frames too slow for a tap: skipped"; exit 77; }
command -v xdotool > /dev/null 2>&1 || { echo "xdotool is not installed: skipped"; exit 77; }
rm -rf "$work" && mkdir -p "$work" || exit 1
# Every step is a handshake with the client, never a race against a clock: input is sent once
# the client has logged that it is ready for it, and each answer is waited for as long as the
# client runs (the test's own timeout is the only bound). Readiness is read from the client's
# own frame count, which its log lines carry: input waits until the client has logged the
# second frame after the one that started the screens (by then the scripts that answer
# the input run).
# A tap is a press and release within 0.3 s of real time as the frames see them, so press and
# release go together (the touch layer still shows them in two frames); on a loaded machine
# two frames may be further apart than that, so a tap unanswered 30 client frames later is
# sent again (a tap while the cutscene plays is ignored, and none is sent once it was heard).
cat > "$work/drive.sh" <<DRIVE
#!/bin/sh
"$client" -bundle-path "$sample" -documents-path "$work/Documents" -library-path "$work/Library" \
  -caches-path "$work/Caches" -quit-after-frames 100000 -sample-screen Animation > "$work/client.log" 2>&1 &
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
# send_until LINE TRIES COMMAND...: runs the command until the client answers with LINE.
send_until() {
  line=\$1; most=\$2; shift 2
  echo "sending until: \$line"
  tries=0
  while :; do
    tries=\$((tries + 1))
    [ \$tries -gt \$most ] && { echo "no answer to \$most sends: \$line"; kill \$pid; exit 1; }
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
wait_for "SampleCutscene: switch at"
wait_for "SampleScreens: showing Animation ("
started=\$(frame)
wait_frame \$((started + 2))
window=
while [ -z "\$window" ]; do
  alive "a window"
  window=\$(xdotool search --pid \$pid 2>/dev/null | head -n 1)
  [ -n "\$window" ] || sleep 0.1
done
# The last place logged: the screen logs it again once it has placed its camera.
set -- \$(grep -o "SampleCutscene: switch at [0-9]* [0-9]*" "$work/client.log" | tail -n 1)
x=\$4; y=\$5
eval \$(xdotool getwindowgeometry --shell "\$window")
# The script gives pixels from the bottom left; the window counts from the top left.
xdotool mousemove --window "\$window" \$x \$((HEIGHT - y))
send_until "SampleCutscene: switch clicked" 10 xdotool mousedown 1 mouseup 1
wait_for "SampleCutscene: cutscene finished"
kill \$pid 2>/dev/null
wait \$pid 2>/dev/null
exit 0
DRIVE
chmod +x "$work/drive.sh"
xvfb-run -a -s "-screen 0 1280x800x24" "$work/drive.sh" || { cat "$work/client.log"; exit 1; }
grep "SampleCutscene:" "$work/client.log" > "$work/cutscene.txt"
cat "$work/cutscene.txt"
clicked=$(grep -n "SampleCutscene: switch clicked$" "$work/cutscene.txt" | head -n 1 | cut -d: -f1)
playing=$(grep -n "SampleCutscene: cutscene playing true$" "$work/cutscene.txt" | head -n 1 | cut -d: -f1)
finished=$(grep -n "SampleCutscene: cutscene finished 1$" "$work/cutscene.txt" | head -n 1 | cut -d: -f1)
[ -n "$clicked" ] && [ -n "$playing" ] && [ -n "$finished" ] || { echo "the click did not run the cutscene"; tail -n 40 "$work/client.log"; exit 1; }
[ "$clicked" -lt "$playing" ] && [ "$playing" -lt "$finished" ] || { echo "cutscene messages out of order"; exit 1; }
exit 0
