#!/usr/bin/env bash
# Copy and paste in the real window with the real back end and fresh folders: a white picture with a
# black rectangle, made by ImageMagick and dropped on the window, settles as hires bitmap (320 x
# 200, its two colours). M, a rectangle dragged across the black area's top-left corner, Ctrl+C:
# another program (clipboard_image.py) reads an image/png of the rectangle's size in the screen's
# colours. The pointer on the white area, Ctrl+V, Enter, Ctrl+D: the copied colours show there,
# tesseract reads "Paste" on the History panel's last line, and Ctrl+Z gives back the screen of
# before exactly.
#   window_move_test.sh VARDELLO   (on a display: see with_display.sh)
set -uo pipefail
exe=$1
here=$(cd "$(dirname "$0")" && pwd)
source "$here/fresh_home.sh"
source "$here/dropped_picture.sh"

# The black area is picture pixels 80-239 across, 40-159 down. The rectangle (70, 30)-(89, 49)
# holds white and black; the paste is centred on the hovered pixel (279, 179), at (269, 169), all
# white before.
w=320 h=200 x0=70 y0=30 x1=89 y1=49 hx=279 hy=179 tx=269 ty=169
open_area "$exe" || exit 1

read -r ax ay < <(/usr/bin/python3 "$here/screen_stroke.py" at "$work/before.png" $w $h $x0 $y0) || exit 1
read -r bx by < <(/usr/bin/python3 "$here/screen_stroke.py" at "$work/before.png" $w $h $x1 $y1) || exit 1
read -r px py < <(/usr/bin/python3 "$here/screen_stroke.py" at "$work/before.png" $w $h $hx $hy) || exit 1
xdotool windowactivate --sync "$window_id" 2>/dev/null || true
xdotool mousemove --sync 5 5
xdotool key --clearmodifiers m
sleep 0.5
drag_across "$ax" "$ay" "$bx" "$by"
sleep 0.5
xdotool key --clearmodifiers ctrl+c
# The PNG is made after the key's handler: the clipboard may offer it a moment later.
size=""
for _ in $(seq 20); do
  size=$(/usr/bin/python3 "$here/clipboard_image.py" "$work/clip.png" 2>/dev/null) && break
  sleep 0.5
done
[ -n "$size" ] || { echo "FAIL no image/png on the clipboard after Ctrl+C"; exit 1; }
echo "the clipboard holds an image/png of $size"
[ "$size" = "$((x1 - x0 + 1)) $((y1 - y0 + 1))" ] || { echo "FAIL the clipboard's picture is not the rectangle's size"; exit 1; }
echo "ok   the clipboard's image/png has the rectangle's size"

xdotool mousemove --sync "$px" "$py"
sleep 0.3
xdotool key --clearmodifiers ctrl+v
sleep 1
xdotool key --clearmodifiers Return
sleep 0.5
# The placed pixels become the selection, whose ants move: Ctrl+D leaves the picture still.
xdotool mousemove --sync 5 5
xdotool key --clearmodifiers ctrl+d
settle "$sum0" 1 40 >/dev/null || { echo "FAIL the screen kept changing after the paste"; exit 1; }
# The paste's notice stays up to 5 s.
sleep 6
settle "" 1 30 "$work/pasted.png" >/dev/null || { echo "FAIL the screen kept changing"; exit 1; }
/usr/bin/python3 "$here/screen_stroke.py" copied "$work/before.png" "$work/pasted.png" $w $h $x0 $y0 $x1 $y1 $tx $ty "$work/clip.png" || exit 1

history_names "$work/pasted.png" 150 Paste || exit 1
undo_gives_back "$work/before.png" || exit 1
