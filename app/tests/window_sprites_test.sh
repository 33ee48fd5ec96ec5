#!/usr/bin/env bash
# The Sprites tool in the real window with the real back end and fresh folders: a plasma JPEG opened
# as koalaspr through the preset for new pictures, the format guides (Ctrl+;) and the tool (A)
# taken; the screen holds the box colour of each kind of sprite the report has (#40e0ff hires,
# #ff40a0 multicolour). An xdotool drag of an auto-placed sprite (found by vardello-call on the same
# file and preset) 40 screen pixels right changes the picture's area, and Ctrl+Z with the pointer
# off the picture brings the area back as it was before the drag.
#   window_sprites_test.sh VARDELLO VARDELLO-CALL   (on a display: see with_display.sh)
set -uo pipefail
exe=$1 call=$2
here=$(cd "$(dirname "$0")" && pwd)
source "$here/fresh_home.sh"
source "$here/dropped_picture.sh"

convert -seed 5 -size 320x200 plasma: -quality 92 "$work/plasma.jpg"
read -r w h kinds sx sy < <(/usr/bin/python3 "$here/sprite_place.py" "$call" "$XDG_DATA_HOME/Vardello" "$work/plasma.jpg") \
  || { echo "FAIL vardello-call"; exit 1; }
[ -n "${sy:-}" ] || { echo "FAIL vardello-call found no sprite to drag"; exit 1; }

open_dropped "$exe" "$work/plasma.jpg" || exit 1
echo "ok   the dropped JPEG opened"
settle "" 1 40 "$work/opened.png" >/dev/null || { echo "FAIL the picture kept changing"; exit 1; }
xdotool windowactivate --sync "$window_id" 2>/dev/null || true
xdotool mousemove --sync 5 5
xdotool key --clearmodifiers ctrl+semicolon
xdotool key --clearmodifiers a
sleep 1
settle "" 1 30 "$work/boxes.png" >/dev/null || { echo "FAIL the screen kept changing"; exit 1; }
for kind in ${kinds//,/ }; do
  case $kind in hires) colour='#40e0ff' ;; mc) colour='#ff40a0' ;; *) echo "FAIL unknown kind $kind"; exit 1 ;; esac
  n=$(convert "$work/boxes.png" -fill black +opaque "$colour" -fill white -opaque "$colour" -format '%[fx:int(mean*w*h+0.5)]' info:)
  [ "$n" -ge 20 ] || { echo "FAIL $n screen pixels of $colour for the $kind sprites"; exit 1; }
  echo "ok   $n screen pixels of $colour for the $kind sprites"
done

# The guides' rulers surround the picture: off again for the screen checks (the Sprites tool
# draws its own boxes).
xdotool key --clearmodifiers ctrl+semicolon
settle "" 1 30 "$work/boxes.png" >/dev/null || { echo "FAIL the screen kept changing"; exit 1; }
read -r ax ay < <(/usr/bin/python3 "$here/screen_stroke.py" at "$work/boxes.png" "$w" "$h" "$sx" "$sy") || exit 1
drag_across "$ax" "$ay" $((ax + 40)) "$ay"
settle "" 1 40 "$work/moved.png" >/dev/null || { echo "FAIL the screen kept changing after the drag"; exit 1; }
if /usr/bin/python3 "$here/screen_stroke.py" same "$work/boxes.png" "$work/moved.png" >/dev/null; then
  echo "FAIL the drag changed nothing on the picture"
  exit 1
fi
echo "ok   the drag moved the sprite"

xdotool key --clearmodifiers ctrl+z
sleep 1
settle "" 1 40 "$work/undone.png" >/dev/null || { echo "FAIL the screen kept changing after Ctrl+Z"; exit 1; }
/usr/bin/python3 "$here/screen_stroke.py" same "$work/boxes.png" "$work/undone.png" || { echo "FAIL Ctrl+Z"; exit 1; }
echo "ok   Ctrl+Z brought the picture back"
