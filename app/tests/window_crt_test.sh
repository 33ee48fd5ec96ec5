#!/usr/bin/env bash
# The CRT view in the real window with the real back end: the JPEG of window_picture dropped on the
# application (vardello-pagescript, with crt_window_check.js in its page) and settled, then Alt+4.
# WebKitGTK draws WebGL 2 on Mesa's llvmpipe here: the page's pixels at 50 points agree with
# crt_math's reference tube and the screen with the page's pixels (crt_screen.py). Then under
# GALLIUM_DRIVER=softpipe, which gives no WebGL 2: the card says the view needs it (read by
# tesseract), and Alt+1 shows the picture as screen_picture.py expects. Skipped (77) while the
# command layer doesn't answer the commands it needs.
#   window_crt_test.sh VARDELLO-PAGESCRIPT VARDELLO-DEVSERVER VARDELLO-BENCH   (on a display: see with_display.sh)
set -uo pipefail
pagescript=$1 devserver=$2 bench=$3
here=$(cd "$(dirname "$0")" && pwd)
source "$here/fresh_home.sh"
source "$here/dropped_picture.sh"

skip_unless_answered "$devserver" init state render refine open_file crt_signal

convert -seed 3 -size 96x64 plasma: -quality 92 "$work/plasma.jpg"
mkdir -p "$work/reference"
"$bench" --mode koala --quality best --out "$work/reference" "$work/plasma.jpg" >"$fresh_home/bench.out" 2>&1
[ -f "$work/reference/plasma.koala.png" ] || { echo "FAIL vardello-bench wrote no PNG"; cat "$fresh_home/bench.out"; exit 1; }

# The application with a script in its page, as open_dropped starts it (no arguments).
with_script() { # SCRIPT NAME
  printf '#!/bin/sh\nexec "%s" "%s" "%s"\n' "$pagescript" "$1" "$work/report.json" >"$work/$2"
  chmod +x "$work/$2"
}

press() { # KEYS
  xdotool windowactivate --sync "$window_id" >/dev/null 2>&1
  xdotool key --clearmodifiers "$1"
}

stop_app() {
  if [ -n "${pid:-}" ] && kill -0 "$pid" 2>/dev/null; then kill "$pid"; wait "$pid" 2>/dev/null; fi
  pid=""
  sleep 0.5
}

# --- WebGL 2 on llvmpipe ---
with_script "$here/crt_window_check.js" app-check
rm -f "$work/report.json"
open_dropped "$work/app-check" "$work/plasma.jpg" || exit 1
echo "ok   the dropped JPEG opened"
settle "" 1 30 >/dev/null || { echo "FAIL the picture kept changing"; exit 1; }
press alt+4
for _ in $(seq 2400); do [ -s "$work/report.json" ] && break; sleep 0.1; done
[ -s "$work/report.json" ] || { echo "FAIL the page reported nothing"; cat "$fresh_home/out"; exit 1; }
sleep 0.5
import -window root "$work/crt.png"
# Where the window's client area (the page's viewport) starts on the screen.
X=$(xwininfo -id "$window_id" | sed -n 's/.*Absolute upper-left X: *//p')
Y=$(xwininfo -id "$window_id" | sed -n 's/.*Absolute upper-left Y: *//p')
/usr/bin/python3 "$here/crt_screen.py" "$work/report.json" "$work/crt.png" "$X" "$Y" || exit 1
stop_app

# --- no WebGL 2 (softpipe) ---
printf 'void 0;\n' >"$work/nothing.js"
with_script "$work/nothing.js" app-plain
export GALLIUM_DRIVER=softpipe
open_dropped "$work/app-plain" "$work/plasma.jpg" || exit 1
settle "" 1 30 >/dev/null || { echo "FAIL the picture kept changing (softpipe)"; exit 1; }
press alt+4
before=$(settle "" 0.5 20 "$work/card.png") || { echo "FAIL the CRT view didn't settle"; exit 1; }
# The window only, in black and white (tesseract reads nothing off the card's grey), on one
# thread (its threads spin for minutes on a loaded machine).
read -r X Y W H < <(xwininfo -id "$window_id" | awk '/Absolute upper-left X/ {x=$NF} /Absolute upper-left Y/ {y=$NF}
  /Width:/ {w=$NF} /Height:/ {h=$NF} END {print x, y, w, h}')
convert "$work/card.png" -crop "${W}x${H}+${X}+${Y}" +repage -negate -resize 200% -colorspace Gray -threshold 60% "$work/card-ocr.png"
text=$(OMP_THREAD_LIMIT=1 tesseract "$work/card-ocr.png" - 2>/dev/null | tr '\n' ' ')
if ! grep -q "needs WebGL2" <<<"$text"; then
  echo "FAIL the screen doesn't say the CRT view needs WebGL2; tesseract read: $text"
  exit 1
fi
echo "ok   the card says the CRT view needs WebGL2"
press alt+1
settle "$before" 0.5 30 "$work/screen.png" >/dev/null || { echo "FAIL the picture didn't come back"; exit 1; }
/usr/bin/python3 "$here/screen_picture.py" "$work/screen.png" "$work/reference/plasma.koala.png"
