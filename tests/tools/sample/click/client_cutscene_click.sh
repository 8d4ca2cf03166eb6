#!/bin/sh
# The client on the sample in a real X window (Xvfb), started on the showcase's Animation screen:
# a mouse click (the mouse is a touch) on the "Cutscene Switch", where the main script says it
# shows, reaches the game's tap picker, whose clickable group plays the cutscene; the cutscene player reports its end once the timeline has
# run out. Arguments: work folder, client program, sample folder. Exit 77 (skipped) without
# xvfb-run or xdotool.
set -u
work="$1"; client="$2"; sample="$3"
command -v xvfb-run > /dev/null 2>&1 || { echo "xvfb-run is not installed: skipped"; exit 77; }
# Under the thread checker a frame takes longer than a tap may (0.3 s of real time).
[ "${QUARN_SANITIZE:-}" = thread ] && { echo "thread-checker build: frames too slow for a tap: skipped"; exit 77; }
command -v xdotool > /dev/null 2>&1 || { echo "xdotool is not installed: skipped"; exit 77; }
rm -rf "$work" && mkdir -p "$work" || exit 1
cat > "$work/drive.sh" <<DRIVE
#!/bin/sh
"$client" -bundle-path "$sample" -documents-path "$work/Documents" -library-path "$work/Library" \
  -caches-path "$work/Caches" -quit-after-frames 100000 -sample-screen Animation > "$work/client.log" 2>&1 &
pid=\$!
seen() { grep -q "\$1" "$work/client.log" 2>/dev/null; }
i=0
while ! seen "SampleCutscene: switch at"; do
  i=\$((i + 1)); [ \$i -gt 600 ] && { echo "the cutscene did not start"; kill \$pid; exit 1; }
  kill -0 \$pid 2>/dev/null || { echo "the client ended early"; exit 1; }
  sleep 0.1
done
set -- \$(grep -o "SampleCutscene: switch at [0-9]* [0-9]*" "$work/client.log" | head -n 1)
x=\$4; y=\$5
window=\$(xdotool search --pid \$pid 2>/dev/null | head -n 1)
[ -n "\$window" ] || { echo "no client window"; kill \$pid; exit 1; }
eval \$(xdotool getwindowgeometry --shell "\$window")
# The script gives pixels from the bottom left; the window counts from the top left.
xdotool mousemove --window "\$window" \$x \$((HEIGHT - y))
sleep 0.5
# A tap is a press and release within 0.3 s of real time as the frames see them: on a slow
# machine (a sanitizer build) the frames around a click may be further apart, so click again.
tries=0
while ! seen "SampleCutscene: switch clicked"; do
  tries=\$((tries + 1)); [ \$tries -gt 5 ] && break
  xdotool mousedown 1
  sleep 0.1
  xdotool mouseup 1
  i=0
  while ! seen "SampleCutscene: switch clicked" && [ \$i -lt 30 ]; do i=\$((i + 1)); sleep 0.1; done
done
i=0
while ! seen "SampleCutscene: cutscene finished"; do
  i=\$((i + 1)); [ \$i -gt 600 ] && break
  sleep 0.1
done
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
