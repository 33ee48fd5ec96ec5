#!/usr/bin/env bash
# The real window with the real back end, fresh folders: a project made by vardello-call (the seeded
# plasma as multicolour bitmap at quality best with a 10-pixel sketch line in #40e0ff), dropped on
# the window, shows each sketch pixel as 0.8 of the sketch colour over the palette colour under it,
# within 3.
#   window_sketch_test.sh VARDELLO VARDELLO-CALL   (on a display: see with_display.sh)
set -uo pipefail
exe=$1 call=$2
here=$(cd "$(dirname "$0")" && pwd)
source "$here/fresh_home.sh"
source "$here/dropped_picture.sh"

convert -seed 7 -size 1024x1024 plasma: -quality 92 "$work/plasma.jpg"
/usr/bin/python3 "$here/sketch_project.py" "$call" "$work/plasma.jpg" "$work/sketch.vardello" "$work/expected.json" || exit 1

open_dropped "$exe" "$work/sketch.vardello" || exit 1
echo "ok   the dropped project opened"

settle "" 1 30 "$work/screen.png" >/dev/null || { echo "FAIL the picture kept changing"; exit 1; }
/usr/bin/python3 "$here/screen_sketch.py" "$work/screen.png" "$work/expected.json"
