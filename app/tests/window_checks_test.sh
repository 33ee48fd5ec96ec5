#!/usr/bin/env bash
# The checks in the real window with the real back end and fresh folders (vardello-pagescript with
# checks_window_report.js in its page): a white picture with a red block and five black dots far
# apart, made by ImageMagick and dropped on the window, settles as multicolour bitmap (160 x 200). Y
# shows the lightness view: the red block's screen pixels turn the grey of red's L* and Y again
# gives back the screen of before; Edit ▸ Clean up strays (Alt+E, the row clicked) paints the five
# dots white, "Clean up strays" becomes the last history step and the toast says so, and Ctrl+Z
# gives back the screen of before exactly.
#   window_checks_test.sh VARDELLO-PAGESCRIPT   (on a display: see with_display.sh)
set -uo pipefail
pagescript=$1
here=$(cd "$(dirname "$0")" && pwd)
source "$here/fresh_home.sh"
source "$here/dropped_picture.sh"
source "$here/page_report.sh"

# 320 x 200 at 2:1 becomes 160 x 200: the red block is picture pixels 50-109 across, 60-139 down;
# each dot a whole picture pixel.
w=160 h=200
dots=""
for d in "20 20" "140 20" "20 180" "140 180" "80 30"; do
  read -r x y <<<"$d"
  dots="$dots -draw 'rectangle $((2 * x)),$y $((2 * x + 1)),$y'"
done
eval convert -size 320x200 xc:white -fill '"#813338"' -draw "'rectangle 100,60 219,139'" -fill black $dots "$work/dots.png"
printf '#!/bin/sh\nexec "%s" "%s" "%s"\n' "$pagescript" "$here/checks_window_report.js" "$work/report.json" >"$work/app"
chmod +x "$work/app"

open_dropped "$work/app" "$work/dots.png" || exit 1
echo "ok   the dropped picture opened"
until_report "the page reports the picture" "r['ready']"
xdotool mousemove --sync 5 5
sum0=$(settle "" 1 40 "$work/before.png") || { echo "FAIL the picture kept changing"; exit 1; }

# The red block's middle on the screen, as red before and as a grey after Y.
read -r rx ry < <(/usr/bin/python3 "$here/screen_stroke.py" at "$work/before.png" $w $h 80 100) || exit 1
colour_at() { # SCREEN
  /usr/bin/python3 -c "from PIL import Image; print(*Image.open('$1').convert('RGB').getpixel(($rx, $ry)))"
}
read -r r g b < <(colour_at "$work/before.png")
[ "$r" -gt $((g + 40)) ] || { echo "FAIL the red block isn't red on the screen: $r $g $b"; exit 1; }

press y
until_report "Y turns the lightness view on" "r['luma'] == 'lstar'"
settle "$sum0" 1 40 "$work/lightness.png" >/dev/null || { echo "FAIL Y changed nothing on the screen"; exit 1; }
read -r r g b < <(colour_at "$work/lightness.png")
# Red's L* is 32.5: the grey 76.
if [ "$r" != "$g" ] || [ "$g" != "$b" ] || [ $((r - 76)) -gt 2 ] || [ $((76 - r)) -gt 2 ]; then
  echo "FAIL the red block shows $r $g $b in the lightness view, not the grey 76"
  exit 1
fi
echo "ok   the red block shows the grey of its lightness: $r $g $b"

press y
until_report "Y again turns it off" "r['luma'] == 'off'"
settle "" 1 40 "$work/back.png" >/dev/null || { echo "FAIL the screen kept changing after Y"; exit 1; }
/usr/bin/python3 "$here/screen_stroke.py" same "$work/before.png" "$work/back.png" || { echo "FAIL Y again"; exit 1; }
echo "ok   Y again gave back the screen of before"

press alt+e
until_report "Alt+E shows Clean up strays on" "r['cleanRow'] is not None and r['cleanOn']"
read -r X Y < <(xwininfo -id "$window_id" | awk '/Absolute upper-left X/ {x=$NF} /Absolute upper-left Y/ {y=$NF} END {print x, y}')
read -r cx cy < <(/usr/bin/python3 -c "
import json; r = json.load(open('$work/report.json')); L, T, W, H = r['cleanRow']; s = r['dpr']
print(round($X + (L + W / 2) * s), round($Y + (T + H / 2) * s))")
xdotool mousemove --sync "$cx" "$cy"
sleep 0.3
xdotool click 1
xdotool mousemove --sync 5 5
until_report "the toast says the five are cleaned up" "r['toast'] == 'Cleaned up 5 stray pixels.'"
until_report "Clean up strays is the last history step" "r['last'] == 'Clean up strays'"
# The toast lies over the picture: the screen is looked at once it has gone by itself.
until_report "the toast goes" "r['toast'] is None"
settle "" 1 40 "$work/cleaned.png" >/dev/null || { echo "FAIL the screen kept changing after the clean-up"; exit 1; }
if /usr/bin/python3 "$here/screen_stroke.py" same "$work/before.png" "$work/cleaned.png" >/dev/null; then
  echo "FAIL the clean-up changed nothing on the screen"
  exit 1
fi
read -r dx dy < <(/usr/bin/python3 "$here/screen_stroke.py" at "$work/before.png" $w $h 20 20) || exit 1
/usr/bin/python3 -c "
from PIL import Image
a = Image.open('$work/before.png').convert('RGB').getpixel(($dx, $dy))
b = Image.open('$work/cleaned.png').convert('RGB').getpixel(($dx, $dy))
w = Image.open('$work/before.png').convert('RGB').getpixel(($dx + 20, $dy))
raise SystemExit(0 if a != w and b == w else f'FAIL the dot at (20, 20): {a} then {b}, the white {w}')" || exit 1
echo "ok   Clean up strays painted the dots white"

press ctrl+z
until_report "Ctrl+Z takes it back" "r['last'] != 'Clean up strays'"
sleep 1
settle "" 1 40 "$work/undone.png" >/dev/null || { echo "FAIL the screen kept changing after Ctrl+Z"; exit 1; }
/usr/bin/python3 "$here/screen_stroke.py" same "$work/before.png" "$work/undone.png" || { echo "FAIL Ctrl+Z"; exit 1; }
echo "ok   Ctrl+Z gave back the screen of before"
