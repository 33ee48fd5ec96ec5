#!/usr/bin/env bash
# The Text tool in the real window with the real back end and fresh folders: a picture of one
# palette colour (C64 blue), made by ImageMagick and dropped on the window, settles as multicolour
# bitmap (160 x 200); T, the pointer resting on the picture's middle, and a click stamp the default
# text: the screen shows white exactly where vardello-call's `text` covers it (at 128 or more),
# centred on the click. tesseract reads "Text" on the History panel's last line, and Ctrl+Z gives
# back the screen of before exactly.
#   window_text_test.sh VARDELLO VARDELLO-CALL   (on a display: see with_display.sh)
set -uo pipefail
exe=$1 call=$2
here=$(cd "$(dirname "$0")" && pwd)
source "$here/fresh_home.sh"
source "$here/dropped_picture.sh"

w=160 h=200 cx=80 cy=100
convert -size 320x200 xc:'#2E2C9B' "$work/blue.png"
open_dropped "$exe" "$work/blue.png" || exit 1
echo "ok   the dropped picture opened"
sum0=$(settle "" 1 40 "$work/before.png") || { echo "FAIL the picture kept changing"; exit 1; }

read -r px py < <(/usr/bin/python3 "$here/screen_stroke.py" at "$work/before.png" $w $h $cx $cy) || exit 1
xdotool windowactivate --sync "$window_id" 2>/dev/null || true
xdotool mousemove --sync 5 5
xdotool key --clearmodifiers t
sleep 0.5
xdotool mousemove --sync "$px" "$py"
# The pointer rests while the text is drawn and shown over the picture.
sleep 1
xdotool click 1
xdotool mousemove --sync 5 5
settle "$sum0" 1 40 >/dev/null || { echo "FAIL the screen kept changing after the click"; exit 1; }
# A recolouring's note stays up to 9 s.
sleep 10
settle "" 1 30 "$work/stamped.png" >/dev/null || { echo "FAIL the screen kept changing"; exit 1; }
/usr/bin/python3 "$here/screen_text.py" "$call" "$work/before.png" "$work/stamped.png" $w $h 2 1 $cx $cy || exit 1

# The History panel's last line.
last=$(history_last_line "$work/stamped.png" 150) || exit 1
echo "the History panel's last line reads: $last"
grep -q 'Text' <<<"$last" || { echo "FAIL no Text on the History panel's last line"; exit 1; }
echo "ok   the History panel's last step is Text"

key_settles ctrl+z "$work/undone.png" || exit 1
/usr/bin/python3 "$here/screen_stroke.py" same "$work/before.png" "$work/undone.png" || { echo "FAIL Ctrl+Z"; exit 1; }
echo "ok   Ctrl+Z gave back the screen of before"
