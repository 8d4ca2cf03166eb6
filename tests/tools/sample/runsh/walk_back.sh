#!/bin/sh
# The client run as ./run.sh runs it (fresh user folders under a HOME of its own) in the X
# display this script is given, driven to the debug walk and back by key: K opens the DebugWalk
# scene, K again restarts the game onto the showcase. Once the restarted showcase has drawn 60
# of its frames after its tab bar, the X window is captured; Escape ends the client.
#   walk_back.sh WORK CLIENT SAMPLE WAITFRAMES
# Writes WORK/client.log, WORK/before.png (the World screen before the walk), WORK/after.png
# and WORK/status. Every wait is on the client's log lines and its frames, never on a clock; a
# key the client does not answer in 30 of its frames is pressed again, at most 5 times.
set -u
work="$1"; client="$2"; sample="$3"; waitframes="$4"
. "$(dirname "$0")/driver.sh"
driver_start walk_back "$work" "$client" "$sample" "$waitframes"

wait_after "SampleScreens: tab centres" 1
# The intro movie played and ended: the K key is not read while it pauses the engine.
wait_past_movie
find_window
eval "$(xdotool getwindowgeometry --shell "$window")"
xdotool windowfocus "$window" 2>/dev/null
xdotool mousemove --window "$window" $((WIDTH / 2)) $((HEIGHT - 4))
frames 60
import -window "$window" "$work/before.png" || fail "no capture of the window"
# K toggles: only the line the key's own frame logs answers it, so a second press only follows a
# first one nobody read (a press again before the walk is ready would leave it at once).
send_until "Main: opening the DebugWalk scene (key)" 5 press k
wait_after "Main: DebugWalk walker ready" "$send_from"
frames 20
restart=$(($(wc -l < "$log") + 1))
send_until "Main: back to the showcase from the DebugWalk scene (key)" 5 press k
wait_after "SampleScreens: tab centres" "$restart"
# The restarted game plays the intro movie again: the picture is taken as the first one was.
wait_past_movie "$restart"
frames 60
import -window "$window" "$work/after.png" || fail "no capture of the window"
end_by_escape
exit 0
