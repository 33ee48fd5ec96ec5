#!/usr/bin/env bash
# The Shapes tool with Shift held in the real window with the real back end and fresh folders: a
# white picture with a black rectangle, made by ImageMagick and dropped on the window, settles as
# hires bitmap (320 x 200). U, then a drag with Shift held from pixel (100, 60) towards (109, 78):
# the clean slope 1:2 snaps it to ten steps of 1 across for 2 down, so exactly the ten columns of
# two pixels from (100, 60) to (109, 79) turn white and nothing else around does (without Shift the
# line would end at (109, 78) in uneven runs); tesseract reads "Line" on the History panel's last
# line, and Ctrl+Z gives back the screen of before exactly.
#   window_shapes_test.sh VARDELLO   (on a display: see with_display.sh)
set -uo pipefail
exe=$1
here=$(cd "$(dirname "$0")" && pwd)
source "$here/fresh_home.sh"
source "$here/dropped_picture.sh"

# The black area is picture pixels 80-239 across, 40-159 down.
w=320 h=200
open_area "$exe" || exit 1

read -r ax ay < <(/usr/bin/python3 "$here/screen_stroke.py" at "$work/before.png" $w $h 100 60) || exit 1
read -r bx by < <(/usr/bin/python3 "$here/screen_stroke.py" at "$work/before.png" $w $h 109 78) || exit 1
xdotool windowactivate --sync "$window_id" 2>/dev/null || true
xdotool mousemove --sync 5 5
xdotool key --clearmodifiers u
sleep 0.5
xdotool keydown shift
drag_across "$ax" "$ay" "$bx" "$by"
xdotool keyup shift
settle "$sum0" 1 40 >/dev/null || { echo "FAIL the screen kept changing after the drag"; exit 1; }
settle "" 1 30 "$work/drawn.png" >/dev/null || { echo "FAIL the screen kept changing"; exit 1; }
line=()
for i in $(seq 0 9); do line+=("$((100 + i)),$((60 + 2 * i))" "$((100 + i)),$((61 + 2 * i))"); done
/usr/bin/python3 "$here/screen_stroke.py" painted "$work/before.png" "$work/drawn.png" $w $h 94 50 120 90 5 5 "${line[@]}" || exit 1

history_names "$work/drawn.png" 150 Line || exit 1
undo_gives_back "$work/before.png" || exit 1
