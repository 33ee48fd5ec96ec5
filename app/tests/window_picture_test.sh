#!/usr/bin/env bash
# The real window with the real back end, fresh folders: a JPEG made by ImageMagick, dropped on the
# window with the drag source of the shell-services tests, shows; once the picture stops changing
# (the automatic refine), the screen sampled at each picture pixel's centre equals the PNG that
# `vardello-bench --mode koala --quality best --out` writes for that JPEG.
#   window_picture_test.sh VARDELLO VARDELLO-BENCH   (on a display: see with_display.sh)
set -uo pipefail
exe=$1 bench=$2
here=$(cd "$(dirname "$0")" && pwd)
source "$here/fresh_home.sh"
source "$here/dropped_picture.sh"

reference_picture "$bench" || exit 1

open_dropped "$exe" "$work/plasma.jpg" || exit 1
echo "ok   the dropped JPEG opened"

# The picture stops changing: three screenshots a second apart alike.
settle "" 1 30 "$work/screen.png" >/dev/null || { echo "FAIL the picture kept changing"; exit 1; }
/usr/bin/python3 "$here/screen_picture.py" "$work/screen.png" "$work/reference/plasma.koala.png"
