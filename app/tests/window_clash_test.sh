#!/usr/bin/env bash
# The real window with the real back end, fresh folders: a project made by vardello-call (the seeded
# plasma as multicolour FLI at quality best, four colours other than its background painted at x
# 20-23 of line 17, which the back end reports as the clashing cell {cx 5, cy 17}), dropped on the
# window, shows the clash outline #ff5050 around that 4 × 1 cell and nowhere else.
#   window_clash_test.sh VARDELLO VARDELLO-CALL   (on a display: see with_display.sh)
set -uo pipefail
exe=$1 call=$2
here=$(cd "$(dirname "$0")" && pwd)
source "$here/fresh_home.sh"
source "$here/dropped_picture.sh"

convert -seed 7 -size 1024x1024 plasma: -quality 92 "$work/plasma.jpg"
/usr/bin/python3 "$here/clash_project.py" "$call" "$work/plasma.jpg" "$work/cell.vardello" || exit 1

open_dropped "$exe" "$work/cell.vardello" || exit 1
echo "ok   the dropped project opened"

settle "" 1 30 "$work/screen.png" >/dev/null || { echo "FAIL the picture kept changing"; exit 1; }
/usr/bin/python3 "$here/screen_clash.py" "$work/screen.png" 148 200 20 17 4 1
