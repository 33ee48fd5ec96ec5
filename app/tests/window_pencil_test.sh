#!/usr/bin/env bash
# Painting in the real window with the real back end and fresh folders: the JPEG of the picture
# test, dropped on the window and settled as multicolour bitmap (160 x 200, 4 x 8 cells); xdotool
# presses over the picture, moves across it in 20 steps and releases. Once the screen settles (the
# toast and the flash gone) the picture has changed, and only inside the cells the stroke crossed;
# Ctrl+Z brings the picture area back exactly, Ctrl+Y the painted one; tesseract reads "Pencil" on
# the History panel's last line.
#   window_pencil_test.sh VARDELLO   (on a display: see with_display.sh)
set -uo pipefail
exe=$1
here=$(cd "$(dirname "$0")" && pwd)
source "$here/fresh_home.sh"
source "$here/dropped_picture.sh"

w=160 h=200 x0=30 y0=60 x1=130 y1=140
convert -seed 3 -size 96x64 plasma: -quality 92 "$work/plasma.jpg"
open_dropped "$exe" "$work/plasma.jpg" || exit 1
echo "ok   the dropped JPEG opened"
sum0=$(settle "" 1 40 "$work/before.png") || { echo "FAIL the picture kept changing"; exit 1; }

read -r ax ay < <(/usr/bin/python3 "$here/screen_stroke.py" at "$work/before.png" $w $h $x0 $y0) || exit 1
read -r bx by < <(/usr/bin/python3 "$here/screen_stroke.py" at "$work/before.png" $w $h $x1 $y1) || exit 1
xdotool windowactivate --sync "$window_id" 2>/dev/null || true
drag_across "$ax" "$ay" "$bx" "$by"
settle "$sum0" 1 40 >/dev/null || { echo "FAIL the screen kept changing after the stroke"; exit 1; }
# A recolouring's note stays up to 9 s.
sleep 10
settle "" 1 30 "$work/painted.png" >/dev/null || { echo "FAIL the screen kept changing"; exit 1; }
/usr/bin/python3 "$here/screen_stroke.py" cells "$work/before.png" "$work/painted.png" $w $h 4 8 $x0 $y0 $x1 $y1 || exit 1

key_settles ctrl+z "$work/undone.png" || exit 1
/usr/bin/python3 "$here/screen_stroke.py" same "$work/before.png" "$work/undone.png" || { echo "FAIL Ctrl+Z"; exit 1; }
key_settles ctrl+y "$work/redone.png" || exit 1
/usr/bin/python3 "$here/screen_stroke.py" same "$work/painted.png" "$work/redone.png" || { echo "FAIL Ctrl+Y"; exit 1; }

# The History panel's last line.
last=$(history_last_line "$work/redone.png" $y1) || exit 1
echo "the History panel's last line reads: $last"
grep -q 'Pencil' <<<"$last" || { echo "FAIL no Pencil on the History panel's last line"; exit 1; }
echo "ok   the History panel's last step is Pencil"
