#!/usr/bin/env bash
# The Fill tool in the real window with the real back end and fresh folders: a white picture with a
# black rectangle, made by ImageMagick and dropped on the window, settles as multicolour bitmap (160
# x 200); G and a click on the black area paint it in the primary (white): every screen pixel of its
# inside shows the white of the background. tesseract reads "Fill" on the History panel's last line,
# and Ctrl+Z gives back the screen of before exactly.
#   window_fill_test.sh VARDELLO   (on a display: see with_display.sh)
set -uo pipefail
exe=$1
here=$(cd "$(dirname "$0")" && pwd)
source "$here/fresh_home.sh"
source "$here/dropped_picture.sh"

# 320 x 200 at 2:1 becomes 160 x 200: the black area is picture pixels 40-119 across, 40-159 down.
w=160 h=200
open_area "$exe" || exit 1

read -r cx cy < <(/usr/bin/python3 "$here/screen_stroke.py" at "$work/before.png" $w $h 80 100) || exit 1
xdotool windowactivate --sync "$window_id" 2>/dev/null || true
xdotool mousemove --sync 5 5
xdotool key --clearmodifiers g
sleep 0.5
xdotool mousemove --sync "$cx" "$cy"
sleep 0.3
xdotool click 1
xdotool mousemove --sync 5 5
settle "$sum0" 1 40 >/dev/null || { echo "FAIL the screen kept changing after the click"; exit 1; }
# A recolouring's note stays up to 9 s.
sleep 10
settle "" 1 30 "$work/filled.png" >/dev/null || { echo "FAIL the screen kept changing"; exit 1; }
# The inside, a cell clear of the edges, against the white background at (5, 5).
/usr/bin/python3 "$here/screen_stroke.py" filled "$work/before.png" "$work/filled.png" $w $h 44 48 115 151 5 5 || exit 1

history_names "$work/filled.png" 150 Fill || exit 1
undo_gives_back "$work/before.png" || exit 1
