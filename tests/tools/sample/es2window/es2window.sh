#!/bin/sh
# The client run as ./run.sh runs it ("-bundle-path SAMPLE", fresh user folders under a HOME of
# its own; "threaded" adds -force-gfx-mt) in the X display this script is given, with the
# environment it is given (the caller sets MESA_GLES_VERSION_OVERRIDE=2.0: an OpenGL ES 2
# device). Once the full-screen movie has ended and the showcase runs (the main script's frame
# 120), and 40 more of the client's frames are in its window and its real-time GI has settled,
# the X window itself is captured; Escape ends the client.
#   es2window.sh WORK CLIENT SAMPLE WAITFRAMES [threaded]
# Writes WORK/client.log, WORK/window.png and WORK/status. Every wait is on the client's own log
# lines and on its frames, never on a clock (the caller's timeout is the bound).
set -u
work="$1"; client="$2"; sample="$3"; waitframes="$4"; mode="${5:-direct}"
log="$work/client.log"
rm -rf "$work" && mkdir -p "$work/home" || exit 1
( unset XDG_DATA_HOME XDG_CACHE_HOME XDG_CONFIG_HOME; export HOME="$work/home"
  if [ "$mode" = threaded ]; then
    exec "$client" -bundle-path "$sample" -force-gfx-mt
  fi
  exec "$client" -bundle-path "$sample" ) > "$log" 2>&1 &
pid=$!

fail() { echo "es2window: $*"; kill "$pid" 2>/dev/null; wait "$pid" 2>/dev/null; exit 1; }
alive() { kill -0 "$pid" 2>/dev/null || fail "the client ended while waiting for: $1"; }
echo "es2window: waiting for the showcase"
while ! grep -q "Main: frame 120$" "$log" 2>/dev/null; do alive "Main: frame 120"; sleep 0.1; done
window=
while [ -z "$window" ]; do
  alive "a window"
  window=$(xdotool search --pid "$pid" 2>/dev/null | head -n 1)
  [ -n "$window" ] || sleep 0.1
done
"$waitframes" "$window" 40 "$pid" || fail "the client ended while waiting for 40 frames"
# The ground's shade takes the real-time GI's bounce, solved at the machine's pace: the capture
# waits for the client's "GI settled" (its last GI line), one picture after it.
waited=0
while [ "$(sed -n 's/.*SampleScreens: GI \(settled\|solving\).*/\1/p' "$log" | tail -n 1)" != settled ]; do
  waited=$((waited + 1))
  [ $waited -gt 900 ] && fail "the GI did not settle in 900 frames"
  "$waitframes" "$window" 1 "$pid" || fail "the client ended while waiting for its GI to settle"
done
"$waitframes" "$window" 1 "$pid" || fail "the client ended while waiting for a frame"
import -window "$window" "$work/window.png" || fail "no capture of the window"
xdotool key --window "$window" Escape
wait "$pid"
echo $? > "$work/status"
