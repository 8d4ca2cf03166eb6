# The one client start and the waits every driver of the client shares; sourced (". driver.sh")
# by drive.sh, window.sh, phone.sh, portrait.sh, resize_switch.sh, walk_back.sh, ctrl_c.sh, resizememory/resize.sh,
# screens/input_field.sh, screens/tab_resize.sh, screens/entries.sh and
# the click drivers (click/*.sh); sample_client_smoke takes check_log from it. A driver outside this folder sets driver_dir to it first (the
# fault list, faults.txt, is read from there).
#   driver_start NAME WORK CLIENT SAMPLE WAITFRAMES [CLIENT ARGUMENTS...]
# starts the client as ./run.sh starts it ("-bundle-path SAMPLE", then the arguments given) in the
# caller's X display, its user folders fresh under WORK/home (nothing of the caller's XDG folders),
# its output in WORK/client.log; it sets name, work, log, pid, waitframes and window (empty until
# find_window). WAITFRAMES is the runsh_frames helper (frames/WaitFrames.cpp). Every wait is on
# the client's own log lines and its frames (the pictures it draws in its window), never on a
# clock: a slow machine only takes longer (the caller's timeout is the bound). Only the waits for
# the client's end are bounded here (driver_end_seconds; see driver_ended).
driver_start() {
  name="$1"; work="$2"; driver_client="$3"; driver_sample="$4"; waitframes="$5"; shift 5
  log="$work/client.log"
  window=
  rm -rf "$work" && mkdir -p "$work/home" || exit 1
  ( unset XDG_DATA_HOME XDG_CACHE_HOME XDG_CONFIG_HOME; export HOME="$work/home"
    # The software renderer draws on the thread that asks (a caller's setting stands): with a test
    # on every processor its rasterizer threads' hand-offs cost a window's run some 10 % more
    # processor time on two (the walk back: 20.1 s in place of 18.2 s).
    export LP_NUM_THREADS="${LP_NUM_THREADS:-0}"
    # A log that never ends stops at driver_log_blocks (the client ended by SIGXFSZ, its run
    # failing), as the C++ start keeps at most as much, before it fills the disk.
    ulimit -f "$driver_log_blocks" || exit 1
    # The tree's leak list added to the caller's leak options, unless they name a list already.
    driver_names_suppressions ||
      export LSAN_OPTIONS="${LSAN_OPTIONS:+$LSAN_OPTIONS:}suppressions=$driver_lsan"
    # Started as a background job, the shell gives it SIGINT and SIGQUIT ignored: a person's
    # Ctrl-C (and a test of it) must reach it as in a terminal, so both are back at their default.
    exec env --default-signal=INT,QUIT "$driver_client" -bundle-path "$driver_sample" "$@" ) > "$log" 2>&1 &
  pid=$!
}
# driver_names_suppressions: 0 if a flag of LSAN_OPTIONS, read as the sanitizers read it (as
# SanitizerFlags in tests/support/ClientRun.cpp), is named suppressions; print_suppressions=0 or a
# quoted value holding "suppressions=" is not.
driver_names_suppressions() {
  LSAN_OPTIONS="${LSAN_OPTIONS:-}" awk 'BEGIN {
    s = ENVIRON["LSAN_OPTIONS"]; n = length(s); i = 1; sep = "[ ,:\n\t\r]"
    while (i <= n) {
      if (substr(s, i, 1) ~ sep) { i++; continue }
      from = i
      while (i <= n && substr(s, i, 1) != "=" && substr(s, i, 1) !~ sep) i++
      flag = substr(s, from, i - from)
      if (i > n || substr(s, i, 1) != "=") continue
      i++
      q = substr(s, i, 1)
      if (q == "\047" || q == "\"") { i++; while (i <= n && substr(s, i, 1) != q) i++; i++ }
      else while (i <= n && substr(s, i, 1) !~ sep) i++
      if (flag == "suppressions") exit 0
    }
    exit 1
  }'
}
driver_dir=${driver_dir:-$(dirname "$0")}
driver_lsan=$(cd "$driver_dir/../../../.." 2>/dev/null && pwd)/tests/lsan.supp
# The waits for the client's end (asked by a signal or a key) are the one place the driver bounds
# by a clock: a client that ignores the ask would otherwise hold the run until the caller's
# timeout kills it with the log unseen. Its end takes well under a second at ease and a few
# under the sanitizers.
driver_end_seconds=${driver_end_seconds:-30}
# The most a file the client writes (its log first) may hold, in the shell's 512-byte blocks: 256 MiB.
driver_log_blocks=${driver_log_blocks:-524288}
# driver_ended [SECONDS]: 0 once the client has ended, 1 if it still runs after SECONDS (by
# default driver_end_seconds).
driver_ended() {
  driver_waited=0
  while kill -0 "$pid" 2>/dev/null; do
    [ $driver_waited -ge $((${1:-$driver_end_seconds} * 10)) ] && return 1
    sleep 0.1
    driver_waited=$((driver_waited + 1))
  done
  return 0
}
# driver_overdue WHAT: the client, still running driver_end_seconds after WHAT, killed (SIGKILL);
# the run fails with its log.
driver_overdue() {
  kill -KILL "$pid" 2>/dev/null
  wait "$pid" 2>/dev/null
  echo "$name: the client did not end within $driver_end_seconds s of $1: killed"
  if [ -z "${driver_log_on_exit:-}" ] && [ -f "$log" ]; then
    echo "--- the client's log:"
    cat "$log"
  fi
  exit 1
}
# await_end SECONDS: the client's end by itself (a run told its last frame) awaited at most
# SECONDS, set below the caller's timeout: past them it is ended as a failure ends it and the run
# fails with its log. Its exit status is then in driver_status.
await_end() {
  driver_ended "$1" || { show_log_on_failure; fail "the client did not end by itself within $1 s"; }
  wait "$pid"
  driver_status=$?
}
fail() {
  echo "$name: $*"
  # A client stopped by freeze takes its SIGTERM only once let go on.
  kill "$pid" 2>/dev/null
  kill -CONT "$pid" 2>/dev/null
  driver_ended || driver_overdue "SIGTERM"
  wait "$pid" 2>/dev/null
  exit 1
}
lines() { wc -l < "$log"; }
# seen_after LINE FROM: LINE is in the log at or after its line FROM (from 1).
seen_after() { tail -n +"$2" "$log" 2>/dev/null | grep -a -q -- "$1"; }
alive() { kill -0 "$pid" 2>/dev/null || fail "the client ended while waiting for: $1"; }
# wait_after LINE FROM: until LINE is logged at or after the log's line FROM.
wait_after() {
  echo "$name: waiting for: $1"
  while ! seen_after "$1" "$2"; do alive "$1"; sleep 0.1; done
}
wait_for() { wait_after "$1" 1; }
# wait_past_movie: until the intro movie (the main script's frame 30) has played and ended and
# the engine runs on: the line its end logs ("SampleMovie: engine paused false"). The run's own
# actions then wait for their answers; the main script's frame 120 after it held nothing more.
# A movie that did not start never pauses the engine, so never logs that end: it fails here at
# once, not at the run's bound. wait_past_movie FROM: the movie of a start logged at or after the
# log's line FROM (a game restart plays it again).
wait_past_movie() {
  movie_from="${1:-1}"
  wait_after "SampleMovie: full-screen movie started " "$movie_from"
  seen_after "SampleMovie: full-screen movie started true" "$movie_from" || fail "the full-screen movie did not start"
  wait_after "SampleMovie: engine paused false" "$movie_from"
}
# find_window: until the client's X window exists (window is its id).
find_window() {
  while [ -z "$window" ]; do
    alive "a window"
    window=$(xdotool search --pid "$pid" 2>/dev/null | head -n 1)
    [ -n "$window" ] || sleep 0.1
  done
}
# frames N: until the client has drawn N more pictures in its window (one a frame).
frames() {
  "$waitframes" "$window" "$1" "$pid" || fail "the client ended while waiting for $1 frames"
}
# gi_state: the client's last logged state of its real-time GI ("settled" or "solving"; empty
# before the first): its script logs each change as "SampleScreens: GI settled after N solver
# updates" or "SampleScreens: GI solving".
gi_state() { sed -n 's/.*SampleScreens: GI \(settled\|solving\).*/\1/p' "$log" 2>/dev/null | tail -n 1; }
# shake_state: the client's last logged state of its main camera's shake ("began" or "ended";
# empty before the first): the actor's hit shakes it every two seconds of game time on
# the screens that draw the actor, and its script logs each change as "SampleScreens: camera
# shake began" / "SampleScreens: camera shake ended".
shake_state() { sed -n 's/.*SampleScreens: camera shake \(began\|ended\).*/\1/p' "$log" 2>/dev/null | tail -n 1; }
# shown_screen: the screen shown last, by its line "SampleScreens: showing NAME (...)".
shown_screen() { sed -n 's/.*SampleScreens: showing \([^ ]*\) (.*/\1/p' "$log" 2>/dev/null | tail -n 1; }
# moving_state: the shown screen's last logged motion ("began" or "ended"; empty before its
# first): a screen with something moving on a clock of its own (Lists: its page view's turns
# and its paged list's jumps) logs each change as "SampleScreens: NAME moving began" /
# "... ended", before the frame that moves first is drawn. A screen hidden mid-move holds it
# until it shows again, so only the shown screen's lines count.
moving_state() {
  moving_shown=$(shown_screen)
  [ -n "$moving_shown" ] || return 0
  sed -n "s/.*SampleScreens: $moving_shown moving \(began\|ended\).*/\1/p" "$log" 2>/dev/null | tail -n 1
}
# freeze / thaw: the client stopped and let go on again (SIGSTOP, SIGCONT). The X server keeps the
# window's last picture while the client is stopped, so a capture taken then is of that picture.
freeze() { kill -STOP "$pid" 2>/dev/null; }
thaw() { kill -CONT "$pid" 2>/dev/null; }
# grab FILE: the window captured into FILE once the GI's bounce has settled, the camera is not
# shaking and the shown screen is not moving. The GI's solver runs on threads of its own at the
# machine's pace, so a fixed count of frames reaches it on an idle machine only; at a loaded
# machine's few frames a second the actor's hits leave few still frames between them, fewer than
# a capture takes. So once the log says settled and still, two more pictures are drawn (the
# threaded device's render thread may still show the frame before the change in the first) and
# the client is stopped: the window then holds its last picture however long the capture takes.
# Each line is logged before the frame it names is drawn, so a log that says nothing new while
# the client is stopped means the picture is of a settled GI, a still camera and a screen at
# rest. A change meanwhile (a quality switch restarting the GI, the next hit, the paged list's
# next jump) lets the client go on and waits again, at most 5 times.
grab() {
  grab_tries=0
  while :; do
    grab_tries=$((grab_tries + 1))
    [ $grab_tries -gt 5 ] && fail "the GI did not stay settled, the camera still or the screen at rest for a capture in five tries"
    grab_waited=0
    while [ "$(gi_state)" != settled ] || [ "$(shake_state)" = began ] || [ "$(moving_state)" = began ]; do
      grab_waited=$((grab_waited + 1))
      [ $grab_waited -gt 900 ] && fail "the GI did not settle, the camera kept shaking or the screen moving for 900 frames"
      frames 1
    done
    grab_line=$(lines)
    frames 2
    freeze
    if tail -n +"$grab_line" "$log" | grep -q "SampleScreens: GI solving"; then
      thaw
      echo "$name: the GI went back to solving before the capture: again"
    elif tail -n +"$grab_line" "$log" | grep -q "SampleScreens: camera shake began"; then
      thaw
      echo "$name: the camera began to shake before the capture: again"
    elif tail -n +"$grab_line" "$log" | grep -q "SampleScreens: $(shown_screen) moving began"; then
      thaw
      echo "$name: the screen began to move before the capture: again"
    else
      import -window "$window" "$1"
      grab_status=$?
      thaw
      [ $grab_status -eq 0 ] || fail "no capture of the window"
      break
    fi
  done
}
# Press and release fall in different frames however slow they are: the second picture after
# the press comes from a frame that began after the first one, which was drawn after the press.
press() {
  xdotool keydown "$1"
  frames 2
  xdotool keyup "$1"
}
# end_by_escape: Escape ends the client (its window goes with it: no frame to wait for before
# the release); its exit status goes to WORK/status.
end_by_escape() {
  xdotool keydown Escape
  driver_ended
  escape_ended=$?
  xdotool keyup Escape
  [ $escape_ended -eq 0 ] || driver_overdue "Escape"
  wait "$pid"
  echo $? > "$work/status"
  echo "$name: the client ended with status $(cat "$work/status")"
}
# click X Y: a press of the first button there, released in a later frame (as press).
click() {
  xdotool mousemove --window "$window" "$1" "$2"
  xdotool mousedown 1
  frames 2
  xdotool mouseup 1
}
# send_until [-o OTHER] LINE MOST COMMAND...: runs COMMAND until the client logs LINE after it; a
# send the client has not answered in 30 of its frames is made again (for sends whose repeat is
# harmless), at most MOST times. With -o, a send answered by a line holding OTHER instead (another
# screen shown: a key that moves from the one shown must not be pressed again) fails at once.
# send_from is then the log's line from which the answering send's lines are (from 1).
send_until() {
  send_other=
  if [ "$1" = -o ]; then send_other=$2; shift 2; fi
  send_line=$1; send_most=$2; shift 2
  echo "$name: sending until: $send_line"
  send_tries=0
  while :; do
    send_tries=$((send_tries + 1))
    [ $send_tries -gt "$send_most" ] && fail "no answer to $send_most sends: $send_line"
    send_from=$(($(lines) + 1))
    "$@"
    send_waited=0
    while ! seen_after "$send_line" "$send_from" && [ $send_waited -lt 30 ]; do
      frames 1
      send_waited=$((send_waited + 1))
    done
    seen_after "$send_line" "$send_from" && return 0
    if [ -n "$send_other" ]; then
      send_answer=$(tail -n +"$send_from" "$log" | grep -m 1 -- "$send_other")
      [ -z "$send_answer" ] || fail "asked for: $send_line; the client answered: $send_answer"
    fi
    echo "$name: no answer 30 frames after the send: again"
  done
}
# end_by_term: SIGTERM ends the client as the system ends it; its exit status goes to WORK/status.
end_by_term() {
  kill -TERM "$pid"
  driver_ended || driver_overdue "SIGTERM"
  wait "$pid"
  echo $? > "$work/status"
  echo "$name: the client ended with status $(cat "$work/status")"
}
# end_by_int: SIGINT ends the client as a terminal's Ctrl-C ends it; its exit status goes to
# WORK/status.
end_by_int() {
  kill -INT "$pid"
  driver_ended || driver_overdue "SIGINT"
  wait "$pid"
  echo $? > "$work/status"
  echo "$name: the client ended with status $(cat "$work/status")"
}
# in_own_display SCRIPT ARGUMENTS...: the calling script run again inside an X display of its own
# (scripts/with-xvfb, a 1280 x 800 screen), unless it runs in one already; exit 77 (skipped)
# without Xvfb or xdotool.
in_own_display() {
  [ -n "${driver_own_display:-}" ] && return 0
  command -v Xvfb > /dev/null 2>&1 || { echo "Xvfb is not installed: skipped"; exit 77; }
  command -v xdotool > /dev/null 2>&1 || { echo "xdotool is not installed: skipped"; exit 77; }
  export driver_own_display=1
  exec "$driver_dir/../../../../scripts/with-xvfb" -s "-screen 0 1280x800x24" sh "$@"
}
# show_log_on_failure: a run that fails (any status but 0 and 77, the skip) ends by printing the
# client's whole log, where its sanitizer reports are too.
driver_show_log() {
  driver_status=$1
  if [ "$driver_status" -ne 0 ] && [ "$driver_status" -ne 77 ] && [ -f "$log" ]; then
    echo "--- the client's log:"
    cat "$log"
  fi
  exit "$driver_status"
}
show_log_on_failure() { driver_log_on_exit=1; trap 'driver_show_log $?' EXIT; }
# check_log: no line of the client's log holds a text of faults.txt (the one list, which the C++
# starts read through tests/support/ClientRun.h too); on one the run fails, naming the lines found
# (a log holding NUL bytes too: it is read as text). The list is read as ClientRun.cpp reads it: a
# leading UTF-8 byte order mark and each line's trailing carriage returns dropped, lines starting
# with # and lines of blanks only skipped. A list that cannot be read or holds no entry fails
# too: no run passes unchecked.
check_log() {
  driver_faults="$driver_dir/faults.txt"
  LC_ALL=C sed -e '1s/^\xEF\xBB\xBF//' -e 's/\r*$//' "$driver_faults" 2>/dev/null |
    LC_ALL=C grep -a -v -e '^#' -e '^[[:space:]]*$' > "$work/faults" && [ -s "$work/faults" ] ||
    fail "no fault list read from $driver_faults"
  if LC_ALL=C grep -a -F -f "$work/faults" "$log" > "$work/faults.found"; then
    echo "$name: fault lines in the client's log:"
    cat "$work/faults.found"
    exit 1
  fi
  echo "$name: no fault line in the client's log"
}
