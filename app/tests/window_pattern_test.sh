#!/usr/bin/env bash
# Use selection as fill pattern in the real window with the real back end and fresh folders: a white
# picture with a black rectangle, dropped on the window, opens as a hires picture (320 x 200); M and
# a drag select 4 x 2 pixels across the rectangle's left edge (two white columns, two black),
# Ctrl+Shift+B makes them the Fill tool's pattern, and a click on the black area fills it lined up
# with where they were picked up: of every four columns from the first selected one the first two
# white. tesseract reads "Fill" on the History panel's last line, and Ctrl+Z gives back the screen
# of before exactly.
#   window_pattern_test.sh VARDELLO   (on a display: see with_display.sh)
set -uo pipefail
exe=$1
here=$(cd "$(dirname "$0")" && pwd)
source "$here/fresh_home.sh"
source "$here/dropped_picture.sh"

# Two colours, 320 x 200: the black area is picture pixels 80-239 across, 40-159 down.
w=320 h=200
open_area "$exe" || exit 1

point() { /usr/bin/python3 "$here/screen_stroke.py" at "$work/before.png" $w $h "$1" "$2"; }
read -r ax ay < <(point 78 40) || exit 1
read -r bx by < <(point 81 41) || exit 1
read -r cx cy < <(point 160 100) || exit 1
xdotool windowactivate --sync "$window_id" 2>/dev/null || true
xdotool mousemove --sync 5 5
xdotool key --clearmodifiers m
sleep 0.5
# A short drag: each step to a point of its own (xdotool's --sync waits for a move that a step to
# the same point never makes).
xdotool mousemove --sync "$ax" "$ay"
sleep 0.3
xdotool mousedown 1
px=$ax py=$ay
for i in $(seq 1 8); do
  nx=$((ax + (bx - ax) * i / 8)) ny=$((ay + (by - ay) * i / 8))
  [ "$nx $ny" = "$px $py" ] && continue
  xdotool mousemove --sync "$nx" "$ny"
  px=$nx py=$ny
  sleep 0.05
done
xdotool mouseup 1
sleep 0.5
xdotool key --clearmodifiers ctrl+shift+b
sleep 0.5
xdotool mousemove --sync "$cx" "$cy"
sleep 0.3
xdotool click 1
xdotool mousemove --sync 5 5
settle "$sum0" 1 40 >/dev/null || { echo "FAIL the screen kept changing after the click"; exit 1; }
# The notes go after 5 s, a recolouring's up to 9 s.
sleep 10
settle "" 1 30 "$work/filled.png" >/dev/null || { echo "FAIL the screen kept changing"; exit 1; }
# The inside, a cell clear of the edges: columns 78 + 4k and 79 + 4k white, the others black.
/usr/bin/python3 "$here/screen_pattern.py" columns "$work/before.png" "$work/filled.png" $w $h 88 48 231 151 78 4 2 || exit 1

last=$(history_last_line "$work/filled.png" 150) || exit 1
echo "the History panel's last line reads: $last"
grep -q 'Fill' <<<"$last" || { echo "FAIL no Fill on the History panel's last line"; exit 1; }
echo "ok   the History panel's last step is Fill"

key_settles ctrl+z "$work/undone.png" || exit 1
/usr/bin/python3 "$here/screen_stroke.py" same "$work/before.png" "$work/undone.png" || { echo "FAIL Ctrl+Z"; exit 1; }
echo "ok   Ctrl+Z gave back the screen of before"
