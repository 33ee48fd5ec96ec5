#!/usr/bin/env bash
# The Pencil's soft brush in the real window with the real back end and fresh folders
# (vardello-pagescript with soft_window_report.js in its page): a white picture, dropped on the
# window; B, ] eight times (size 9) and a click on "Soft" (under "More" when the bar leaves it out);
# xdotool drags across the picture along one row. Once the screen settles exactly the picture pixels
# screen_soft.py's model of the soft footprints along that row paints have changed, the last history
# step is "Pencil", and Ctrl+Z gives back the screen of before exactly.
#   window_softbrush_test.sh VARDELLO-PAGESCRIPT   (on a display: see with_display.sh)
set -uo pipefail
pagescript=$1
here=$(cd "$(dirname "$0")" && pwd)
source "$here/fresh_home.sh"
source "$here/dropped_picture.sh"
source "$here/page_report.sh"

convert -size 320x200 xc:white "$work/white.png"
printf '#!/bin/sh\nexec "%s" "%s" "%s"\n' "$pagescript" "$here/soft_window_report.js" "$work/report.json" >"$work/app"
chmod +x "$work/app"

open_dropped "$work/app" "$work/white.png" || exit 1
echo "ok   the dropped picture opened"
until_report "the page reports the picture with the Pencil in hand" "r['ready'] and r['w'] > 0 and r['tool'] == 'pencil'"
field() { /usr/bin/python3 -c "import json, sys; v = json.load(open('$work/report.json'))[sys.argv[1]]; print(*v) if isinstance(v, list) else print(v)" "$1"; }

# Paint in a colour the white picture doesn't hold.
[ "$(field primary)" != 1 ] || press x
until_report "the primary colour isn't white" "r['primary'] != 1"
for _ in $(seq 8); do press bracketright; done
until_report "] eight times make the brush 9" "r['brush'] == 9"

read -r X Y < <(xwininfo -id "$window_id" | awk '/Absolute upper-left X/ {x=$NF} /Absolute upper-left Y/ {y=$NF} END {print x, y}')
click_box() { # L T W H
  local s cx cy
  s=$(field dpr)
  read -r cx cy < <(/usr/bin/python3 -c "print(round($X + ($1 + $3 / 2) * $s), round($Y + ($2 + $4 / 2) * $s))")
  xdotool mousemove --sync "$cx" "$cy"
  sleep 0.3
  xdotool click 1
  sleep 0.5
}
if [ "$(field softBox)" = None ]; then
  [ "$(field more)" != None ] || { echo "FAIL neither Soft nor More is on the screen"; cat "$work/report.json"; exit 1; }
  # shellcheck disable=SC2046 # the four numbers of the box
  click_box $(field more)
  until_report "More shows Soft" "r['softBox'] is not None"
fi
# shellcheck disable=SC2046
click_box $(field softBox)
until_report "the click on Soft turns it on" "r['soft'] and r['dither'] in ('bayer4', 'none')"
press Escape
xdotool mousemove --sync 5 5
sum0=$(settle "" 1 40 "$work/before.png") || { echo "FAIL the picture kept changing"; exit 1; }

w=$(field w) h=$(field h)
read -r pxw pxh < <(field px)
y=$((h / 2)) x0=$((w / 4)) x1=$((3 * w / 4))
read -r ax ay < <(/usr/bin/python3 "$here/screen_stroke.py" at "$work/before.png" "$w" "$h" $x0 $y) || exit 1
read -r bx by < <(/usr/bin/python3 "$here/screen_stroke.py" at "$work/before.png" "$w" "$h" $x1 $y) || exit 1
xdotool windowactivate --sync "$window_id" 2>/dev/null || true
drag_across "$ax" "$ay" "$bx" "$by"
until_report "the stroke is the last history step, Pencil" "r['last'] == 'Pencil'"
settle "$sum0" 1 40 >/dev/null || { echo "FAIL the screen kept changing after the stroke"; exit 1; }
# A note stays up to 9 s.
sleep 10
settle "" 1 30 "$work/painted.png" >/dev/null || { echo "FAIL the screen kept changing"; exit 1; }
/usr/bin/python3 "$here/screen_soft.py" "$work/before.png" "$work/painted.png" "$w" "$h" "$pxw" "$pxh" \
  "$(field aspect)" "$(field variant)" 9 $x0 $x1 $y || exit 1

key_settles ctrl+z "$work/undone.png" || exit 1
/usr/bin/python3 "$here/screen_stroke.py" same "$work/before.png" "$work/undone.png" || { echo "FAIL Ctrl+Z"; exit 1; }
echo "ok   Ctrl+Z gave back the screen of before"
