#!/bin/sh
# The client's picture in its X window on one device: the client run as ./run.sh runs it
# ("-bundle-path SAMPLE"; "threaded" adds -force-gfx-mt) through the one client start
# (driver.sh), with the environment it is given (MESA_GLES_VERSION_OVERRIDE=2.0 from the caller
# makes it an OpenGL ES 2 device). Once the full-screen movie has ended and the showcase runs
# on (driver.sh's wait_past_movie), and 40 more of the client's frames are in its window, the X
# window itself is captured once the real-time GI has settled (grab); Escape ends the client.
#   window.sh WORK CLIENT SAMPLE WAITFRAMES [direct|threaded]
# Writes WORK/client.log, WORK/window.png and WORK/status. Every wait is on the client's own log
# lines and on its frames, never on a clock (the caller's timeout is the bound).
set -u
work="$1"; client="$2"; sample="$3"; waitframes="$4"; mode="${5:-direct}"
. "$(dirname "$0")/driver.sh"
if [ "$mode" = threaded ]; then
  driver_start window "$work" "$client" "$sample" "$waitframes" -force-gfx-mt
else
  driver_start window "$work" "$client" "$sample" "$waitframes"
fi
wait_past_movie
find_window
frames 40
grab "$work/window.png"
# Keys go to the window under the pointer (no window manager).
xdotool windowfocus "$window" 2>/dev/null
xdotool mousemove --window "$window" 20 20
end_by_escape
exit 0
