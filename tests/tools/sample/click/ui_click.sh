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
cat > "$work/drive.sh" <<DRIVE
#!/bin/sh
"$client" -bundle-path "$sample" -documents-path "$work/Documents" -library-path "$work/Library" \
  -caches-path "$work/Caches" -quit-after-frames 100000 -sample-screen UI > "$work/client.log" 2>&1 &
pid=\$!
seen() { grep -q "\$1" "$work/client.log" 2>/dev/null; }
wait_for() {
  i=0
  while ! seen "\$1"; do
    i=\$((i + 1)); [ \$i -gt 300 ] && return 1
    kill -0 \$pid 2>/dev/null || return 1
    sleep 0.1
  done
}
click() {
  xdotool mousemove --window "\$window" "\$1" "\$2"
  sleep 0.4
  xdotool mousedown 1
  sleep 0.2
  xdotool mouseup 1
}
wait_for "SampleLists: click targets" || { echo "the list script gave no click targets"; kill \$pid; exit 1; }
window=\$(xdotool search --pid \$pid 2>/dev/null | head -n 1)
[ -n "\$window" ] || { echo "no client window"; kill \$pid; exit 1; }
eval \$(xdotool getwindowgeometry --shell "\$window")
set -- \$(grep -o "click targets button [-0-9]* [-0-9]* header [-0-9]* [-0-9]*" "$work/client.log" | head -n 1)
bx=\$4; by=\$5; hx=\$7; hy=\$8
echo "window \$WIDTH x \$HEIGHT, button at \$bx \$by, header at \$hx \$hy"
click "\$hx" \$((HEIGHT - hy))
wait_for "SampleLists: accordion open 36 open 36"
set -- \$(grep -o "tab centres y [0-9]* x [0-9 ]*" "$work/client.log" | head -n 1)
ty=\$4; tx=\$9
echo "Text tab at \$tx \$ty"
click "\$tx" \$((HEIGHT - ty))
wait_for "SampleScreens: showing Text (tab)" || { echo "the click on the Text tab did not switch screens"; kill \$pid; exit 1; }
click "\$bx" \$((HEIGHT - by))
wait_for "SampleScreen: clicked 1"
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
