#!/usr/bin/env bash
# The Snap tool in the real window with the real back end and fresh folders: the preset for new
# pictures (a charset logo of 320 x 64) saved in the data folder, "LOGO" drawn on a transparent
# canvas dropped on the window; N, then a click on the report's first lone cell. Once the screen
# settles (the Pencil taken again so the lone cells' marks go, the toast gone) the picture equals
# the render vardello-call gives after the same `ecm_snap` and paint.
#   window_snap_test.sh VARDELLO VARDELLO-CALL   (on a display: see with_display.sh)
set -uo pipefail
exe=$1 call=$2
here=$(cd "$(dirname "$0")" && pwd)
source "$here/fresh_home.sh"
source "$here/dropped_picture.sh"

convert -size 640x200 xc:none -font DejaVu-Sans-Bold -pointsize 120 -fill '#3060c0' -stroke '#102040' \
  -strokewidth 4 -annotate +24+150 'LOGO' "$work/logo.png"
read -r cx cy < <(/usr/bin/python3 "$here/logo_snap.py" "$call" "$XDG_DATA_HOME/Vardello" "$work/logo.png" "$work/snapped.png") \
  || { echo "FAIL vardello-call"; exit 1; }
[ -n "${cx:-}" ] || { echo "FAIL vardello-call found no lone cell"; exit 1; }

open_dropped "$exe" "$work/logo.png" || exit 1
echo "ok   the dropped logo opened"
settle "" 1 40 "$work/before.png" >/dev/null || { echo "FAIL the picture kept changing"; exit 1; }
# ECM turns the format guides on, whose rulers surround the picture: off for the screen checks.
if ! /usr/bin/python3 "$here/screen_stroke.py" at "$work/before.png" 320 64 "$cx" "$cy" >/dev/null 2>&1; then
  xdotool key --clearmodifiers ctrl+semicolon
  settle "" 1 40 "$work/before.png" >/dev/null || { echo "FAIL the picture kept changing"; exit 1; }
fi
read -r ax ay < <(/usr/bin/python3 "$here/screen_stroke.py" at "$work/before.png" 320 64 "$cx" "$cy") || exit 1
xdotool windowactivate --sync "$window_id" 2>/dev/null || true
xdotool mousemove --sync 5 5
xdotool key --clearmodifiers n
sleep 0.5
xdotool mousemove --sync "$ax" "$ay"
sleep 0.3
xdotool click 1
sleep 2
xdotool mousemove --sync 5 5
xdotool key --clearmodifiers b
# The toast's time.
sleep 10
settle "" 1 30 "$work/screen.png" >/dev/null || { echo "FAIL the screen kept changing"; exit 1; }
/usr/bin/python3 "$here/screen_picture.py" "$work/screen.png" "$work/snapped.png"
status=$?
[ "$status" -eq 0 ] || exit "$status"
if /usr/bin/python3 "$here/screen_stroke.py" same "$work/before.png" "$work/screen.png" >/dev/null; then
  echo "FAIL the click changed nothing on the screen"
  exit 1
fi
echo "ok   the snapped cell shows"
