#!/bin/sh
# The client on the sample in a real X window (the caller's Xvfb: DISPLAY), resized by the window
# system between 1334 x 750 and 640 x 360 again and again while it runs, its resident memory read
# after each cycle; then a screen switch whose capture shows the size the client draws at.
#   resize.sh WORK CLIENT SAMPLE WAITFRAMES CYCLES BENCH KEY SCREEN [client arguments...]
# BENCH "open" opens the diagnostics bench with F1 before the first resize ("closed" leaves it);
# KEY is pressed after the last resize; it shows SCREEN, whose capture is the picture drawn at the end.
# WAITFRAMES is the runsh_frames helper. Prints "resize: cycle N rss KB" after each cycle (back at
# 1334 x 750, three of the client's frames drawn there) and "resize: window W x H" at the end;
# writes WORK/client.log. Every wait is on the client's log lines and its frames, never a clock.
set -u
work="$1"; client="$2"; sample="$3"; waitframes="$4"; cycles="$5"; bench="$6"; key="$7"; screen="$8"; shift 8
driver_dir="$(dirname "$0")/../runsh"
. "$driver_dir/driver.sh"
# The client's own input script: F1 once the driver says so, the key after the last resize. It
# lies beside WORK, which the client's start makes afresh.
mkdir -p "$(dirname "$work")" || exit 1
{
  if [ "$bench" = open ]; then printf 'wait-file %s\nkey-down f1\nframe\nkey-up f1\n' "$work/bench"; fi
  printf 'wait-file %s\nkey-down %s\nframe\nkey-up %s\n' "$work/last" "$key" "$key"
} > "$work.input.txt"
# The start-up splash is not what the run measures: its seconds of logo frames are skipped.
driver_start resize "$work" "$client" "$sample" "$waitframes" -documents-path "$work/Documents" \
  -library-path "$work/Library" -caches-path "$work/Caches" -skip-splash-screen -window-size 1334x750 -sample-capture \
  -capture-framerate 30 -quit-after-frames 100000000 -input-script "$work.input.txt" "$@"
rss() { awk '/^VmRSS:/ { print $2 }' "/proc/$pid/status"; }

# The start-up's one-time work done (its last step, the start-up picture, at some 40 frames); the
# readings that are compared come from cycle 10 on.
wait_for "Main: start-up screenshot stored"
find_window
if [ "$bench" = open ]; then
  touch "$work/bench"
  wait_for "SampleDiagnostics: bench opened"
fi
# resize W H: until the client says it draws at W x H (the last surface it made), then three frames.
resize() {
  before=$(grep -c "QuarnView: drawing at" "$log")
  xdotool windowsize "$window" "$1" "$2"
  while [ "$(grep -c "QuarnView: drawing at" "$log")" -le "$before" ] ||
        ! grep "QuarnView: drawing at" "$log" | tail -n 1 | grep -q "at $1 x $2\$"; do
    alive "drawing at $1 x $2"
    sleep 0.05
  done
  frames 3
}
i=0
while [ $i -lt "$cycles" ]; do
  i=$((i + 1))
  resize 640 360
  resize 1334 750
  echo "resize: cycle $i rss $(rss)"
done
eval "$(xdotool getwindowgeometry --shell "$window")"
echo "resize: window $WIDTH x $HEIGHT"
touch "$work/last"
wait_for "SampleScreens: captured $screen "
kill "$pid"
driver_ended || driver_overdue "SIGTERM"
wait "$pid"
exit 0
