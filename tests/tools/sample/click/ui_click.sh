#!/bin/sh
# The client on the sample in a real X window (Xvfb), started on the showcase's UI screen: a click
# on the second accordion header must open its content block to its full height; a click on the
# tab bar's "Text" tab shows the Text screen, where a click on the screen button, which lies under
# the pass-through overlay, must reach the button (the sample screen counts the click). The list
# script logs where the button and the header are ("SampleLists: click targets ...") and the
# showcase where its tabs are ("SampleScreens: tab centres ..."), in screen pixels from the
# bottom-left. Arguments: work folder, client program, sample folder. Exit 77 (skipped) without
# xvfb-run or xdotool.
set -u
work="$1"; client="$2"; sample="$3"
command -v xvfb-run > /dev/null 2>&1 || { echo "xvfb-run is not installed: skipped"; exit 77; }
command -v xdotool > /dev/null 2>&1 || { echo "xdotool is not installed: skipped"; exit 77; }
rm -rf "$work" && mkdir -p "$work" || exit 1
# Every step is a handshake with the client, never a race against a clock: input is sent once
# the client has logged that it is ready for it, and each answer is waited for as long as the
# client runs (the test's own timeout is the only bound). Readiness is read from the client's
# own frame count, which its log lines carry: input waits until the client has logged the
# second frame after the one that gave the click targets (by then the scripts that
# answer the input run). A button is released only once the client has
# logged a frame that began after the press, so press and release are seen in different frames
# however slow the frames are.
# A click the client has not answered 30 of its frames later is sent again where a repeat is
# harmless: on the Text tab (it shows the same screen) and on the screen button (it counts on,
# and its first count is what is checked). The accordion header toggles its block, so a click
# on it is never repeated.
cat > "$work/drive.sh" <<DRIVE
#!/bin/sh
"$client" -bundle-path "$sample" -documents-path "$work/Documents" -library-path "$work/Library" \
  -caches-path "$work/Caches" -quit-after-frames 100000 -sample-screen UI > "$work/client.log" 2>&1 &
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
# first_frame_from LINE: the first frame number logged from that line on, 0 before any.
first_frame_from() {
  n=\$(tail -n +\$1 "$work/client.log" 2>/dev/null | sed -n 's/^[0-9:.]* \\[\\([0-9]*\\)\\].*/\\1/p' | head -n 1)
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
# Until the client has logged a frame that began after this call: the first line logged from
# now on is of the frame then running or a later one, so the frame after it began later.
wait_next_frame() {
  # Past the line being written now, which may be of an earlier frame.
  from=\$((\$(wc -l < "$work/client.log") + 2))
  first=0
  while [ \$first -eq 0 ]; do
    alive "a frame"
    first=\$(first_frame_from \$from)
    [ \$first -eq 0 ] && sleep 0.1
  done
  wait_frame \$((first + 1))
}
click() {
  xdotool mousemove --window "\$window" "\$1" "\$2"
  xdotool mousedown 1
  wait_next_frame
  xdotool mouseup 1
}
# click_until LINE X Y: clicks there until the client answers with LINE.
click_until() {
  line=\$1
  echo "clicking until: \$line"
  tries=0
  while :; do
    tries=\$((tries + 1))
    [ \$tries -gt 5 ] && { echo "no answer to five clicks: \$line"; kill \$pid; exit 1; }
    click "\$2" "\$3"
    sent=\$(frame)
    while ! seen "\$line"; do
      alive "\$line"
      [ \$(frame) -ge \$((sent + 30)) ] && break
      sleep 0.1
    done
    seen "\$line" && return 0
    echo "no answer 30 frames after clicking (frame \$sent): again"
  done
}
wait_for "SampleLists: click targets"
wait_for "SampleLists: accordion open 36 closed"
wait_for "SampleScreens: tab centres"
started=\$(frame)
wait_frame \$((started + 2))
window=
while [ -z "\$window" ]; do
  alive "a window"
  window=\$(xdotool search --pid \$pid 2>/dev/null | head -n 1)
  [ -n "\$window" ] || sleep 0.1
done
eval \$(xdotool getwindowgeometry --shell "\$window")
set -- \$(grep -o "click targets button [-0-9]* [-0-9]* header [-0-9]* [-0-9]*" "$work/client.log" | head -n 1)
bx=\$4; by=\$5; hx=\$7; hy=\$8
echo "window \$WIDTH x \$HEIGHT, button at \$bx \$by, header at \$hx \$hy"
click "\$hx" \$((HEIGHT - hy))
wait_for "SampleLists: accordion open 36 open 36"
set -- \$(grep -o "tab centres y [0-9]* x [0-9 ]*" "$work/client.log" | head -n 1)
ty=\$4; tx=\$9
echo "Text tab at \$tx \$ty"
click_until "SampleScreens: showing Text (tab)" "\$tx" \$((HEIGHT - ty))
click_until "SampleScreen: clicked 1" "\$bx" \$((HEIGHT - by))
kill \$pid 2>/dev/null
wait \$pid 2>/dev/null
exit 0
DRIVE
chmod +x "$work/drive.sh"
xvfb-run -a -s "-screen 0 1280x800x24" "$work/drive.sh" || { cat "$work/client.log"; exit 1; }
grep "SampleScreen: clicked\|SampleLists: accordion\|SampleScreens: showing" "$work/client.log"
grep -q "SampleScreen: clicked 1" "$work/client.log" || { echo "the click on the overlay did not reach the button"; tail -n 40 "$work/client.log"; exit 1; }
grep -q "SampleLists: accordion open 36 closed" "$work/client.log" || { echo "the accordion did not start with its second block closed"; exit 1; }
grep -q "SampleLists: accordion open 36 open 36" "$work/client.log" || { echo "the click on the header did not open its block"; tail -n 40 "$work/client.log"; exit 1; }
exit 0
