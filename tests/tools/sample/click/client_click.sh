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
# Sanitized clients draw several times slower: each wait for a log line gets longer (a bound on
# waiting for the line, not a budget the client must meet).
limit=300
[ -n "${QUARN_SANITIZE:-}" ] && [ "${QUARN_SANITIZE}" != OFF ] && limit=1500
cat > "$work/drive.sh" <<DRIVE
#!/bin/sh
"$client" -bundle-path "$sample" -documents-path "$work/Documents" -library-path "$work/Library" \
  -caches-path "$work/Caches" -quit-after-frames 100000 > "$work/client.log" 2>&1 &
pid=\$!
seen() { grep -q "\$1" "$work/client.log" 2>/dev/null; }
i=0
while ! seen "Main: sample started"; do
  i=\$((i + 1)); [ \$i -gt $((limit * 2)) ] && { echo "the main script did not start"; kill \$pid; exit 1; }
  kill -0 \$pid 2>/dev/null || { echo "the client ended early"; exit 1; }
  sleep 0.1
done
window=\$(xdotool search --pid \$pid 2>/dev/null | head -n 1)
[ -n "\$window" ] || { echo "no client window"; kill \$pid; exit 1; }
eval \$(xdotool getwindowgeometry --shell "\$window")
xdotool mousemove --window "\$window" \$((WIDTH / 2)) \$((HEIGHT / 2))
sleep 0.5
xdotool mousedown 1
sleep 0.3
xdotool mouseup 1
i=0
while ! seen "ClickLogger: Display Cube OnMouseUp\$"; do
  i=\$((i + 1)); [ \$i -gt $limit ] && break
  sleep 0.1
done
xdotool windowfocus "\$window" 2>/dev/null
xdotool key 5
i=0
while ! seen "SampleScreens: showing Animation (key)"; do
  i=\$((i + 1)); [ \$i -gt $limit ] && break
  sleep 0.1
done
xdotool key m
i=0
while ! seen "Main: animation mixer graph"; do
  i=\$((i + 1)); [ \$i -gt $limit ] && break
  sleep 0.1
done
# F1 again every two seconds until the bench is open (a press only ever opens it).
i=0
while ! seen "SampleDiagnostics: bench opened"; do
  if [ \$((i % 20)) -eq 0 ]; then xdotool windowfocus "\$window" 2>/dev/null; xdotool key F1; fi
  i=\$((i + 1)); [ \$i -gt $limit ] && break
  sleep 0.1
done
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
