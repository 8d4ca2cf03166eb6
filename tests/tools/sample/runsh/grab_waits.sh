#!/bin/sh
# The driver's grab (driver.sh) on logs written as the client writes them, its frames and its
# window capture stood in for: each frame the stand-in appends the row's next lines to the log.
# A grab takes its picture only with the GI settled, the camera still and the shown screen's own
# movers at rest, with the client stopped, and waits again when one changed in the frames before it.
#   grab_waits.sh DRIVER_DIR
set -u
driver_dir="$1"
. "$driver_dir/driver.sh"
work=$(mktemp -d) || exit 1
trap 'rm -rf "$work"' EXIT
failed=0
# The client a grab stops and lets go: a process of its own that does nothing (fail would end it).
sleep 600 &
pid=$!
trap 'kill "$pid" 2>/dev/null; rm -rf "$work"' EXIT
# row NAME START SCRIPT EXPECTED AGAIN: the log begins with START's lines ("|" between them); each
# frame drawn appends the next line of SCRIPT ("-" for none); EXPECTED is what each picture showed,
# in order: the shake's state (and "lists-" the Lists screen's last moving state, once a row logs one),
# "unfrozen" for a picture taken while the client ran, and "drawn
# while stopped" for a frame waited for while it was stopped; AGAIN the tries taken again.
row() {
  name="$1"; log="$work/$1.log"; window=0
  printf '%s\n' "$2" | tr '|' '\n' > "$log"
  printf '%s\n' "$3" | tr '|' '\n' > "$work/script"
  : > "$work/pictures"
  frame=0; frozen=0
  frames() {
    [ "$frozen" = 1 ] && echo "drawn while stopped" >> "$work/pictures"
    n=0
    while [ $n -lt "$1" ]; do
      n=$((n + 1)); frame=$((frame + 1))
      next=$(sed -n "${frame}p" "$work/script")
      [ -z "$next" ] || [ "$next" = - ] || echo "$next" >> "$log"
    done
  }
  freeze() { frozen=1; }
  thaw() { frozen=0; }
  import() {
    [ "$frozen" = 1 ] || echo unfrozen >> "$work/pictures"
    grep -o "camera shake [a-z]*" "$log" | tail -n 1 | sed 's/camera shake //' >> "$work/pictures"
    grep -o "Lists moving [a-z]*" "$log" | tail -n 1 | sed 's/Lists moving /lists-/' >> "$work/pictures"
  }
  ( grab "$work/$1.png"; echo "left stopped: $frozen" ) > "$work/out" 2>&1
  seen=$(tr '\n' ' ' < "$work/pictures" | sed 's/ $//')
  again=$(grep -c ": again$" "$work/out")
  if [ "$seen" != "$4" ] || [ "$again" != "$5" ] || ! grep -q "left stopped: 0" "$work/out"; then
    echo "$1: pictures taken with the camera $seen after $again tries again, expected $4 after $5"; cat "$work/out"; failed=1
  else
    echo "$1: ok ($seen, $again again)"
  fi
}
settled="SampleScreens: GI settled after 40 solver updates"
solving="SampleScreens: GI solving"
began="12:00:01.0 [200] SampleScreens: camera shake began"
ended="12:00:01.3 [209] SampleScreens: camera shake ended"
row "still" "$settled|$ended" "-|-|-" "ended" 0
row "shaking at the start" "$settled|$began" "-|-|$ended|-|-" "ended" 0
row "shake begins in the first frame before the capture" "$settled|$ended" "$began|-|-|$ended|-|-" "ended" 1
row "shake begins in the second frame before the capture" "$settled|$ended" "-|$began|-|$ended|-|-" "ended" 1
row "shakes twice in a row" "$settled|$began" "$ended|$began|-|$ended|-|-" "ended" 1
row "the GI solves again before the capture" "$settled|$ended" "$solving|-|$settled|-|-" "ended" 1
lists="12:00:00.5 [150] SampleScreens: showing Lists (key)"
world="12:00:02.0 [260] SampleScreens: showing World (key)"
moving="12:00:01.0 [200] SampleScreens: Lists moving began"
still="12:00:01.5 [215] SampleScreens: Lists moving ended"
row "Lists at rest" "$settled|$ended|$lists|$moving|$still" "-|-|-" "ended lists-ended" 0
row "Lists' first visit, before any move" "$settled|$ended|$lists" "-|-|-" "ended" 0
row "Lists mid-move at the start" "$settled|$ended|$lists|$moving" "-|-|$still|-|-" "ended lists-ended" 0
row "a move begins in the first frame before the capture" "$settled|$ended|$lists|$still" "$moving|-|-|$still|-|-" "ended lists-ended" 1
row "a move begins in the second frame before the capture" "$settled|$ended|$lists|$still" "-|$moving|-|$still|-|-" "ended lists-ended" 1
row "a screen hidden mid-move holds no other screen's capture" "$settled|$ended|$lists|$moving|$world" "-|-|-" "ended lists-began" 0
row "Lists shown again mid-move waits for its end" "$settled|$ended|$lists|$moving|$world|$lists" "-|$still|-|-" "ended lists-ended" 0
# A hidden screen's mover may log too: only the shown screen's lines hold a capture or take it again.
row "a hidden screen's move begun before the capture" "$settled|$ended|$lists|$still" "12:00:01.6 [216] SampleScreens: World moving began|-|-" "ended lists-ended" 0
row "the shown screen named as another's prefix" "$settled|$ended|12:00:00.5 [150] SampleScreens: showing List (key)|$moving" "-|-|-" "ended lists-began" 0
exit $failed
