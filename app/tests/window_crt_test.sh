#!/usr/bin/env bash
# The CRT view and the preview's CRT TV in the real window with the real back end, WebGL 2 on Mesa's
# llvmpipe and no compositing: the JPEG of window_picture dropped on the application
# (vardello-pagescript, with crt_window_check.js in its pages) and settled. Each tube is judged on
# the screen (an X screenshot at 50 points against crt_math's reference tube of its last drawing,
# crt_screen.py) once it has drawn and stayed as it is, with no input and no drawing by the page in
# between: Alt+4 with no input; one wheel notch over it; Alt+1 and Alt+4 again; F3 (the docked
# preview, stored as a CRT TV) with no input; a Beam step typed into the Tube panel, in both;
# Shift+F3 (the preview window) with no input; and a Beam step in the main window, the preview
# window raised again without the focus. Then under GALLIUM_DRIVER=softpipe, which gives no WebGL 2:
# the card says the view needs it (read by tesseract), and Alt+1 shows the picture as
# screen_picture.py expects.
#   window_crt_test.sh VARDELLO-PAGESCRIPT VARDELLO-BENCH   (on a display: see with_display.sh)
set -uo pipefail
pagescript=$1 bench=$2
here=$(cd "$(dirname "$0")" && pwd)
source "$here/fresh_home.sh"
source "$here/dropped_picture.sh"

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
report=$work/report.json
with_script "$here/crt_window_check.js" app-check
rm -f "$report"
open_dropped "$work/app-check" "$work/plasma.jpg" || exit 1
echo "ok   the dropped JPEG opened"
settle "" 1 30 >/dev/null || { echo "FAIL the picture kept changing"; exit 1; }

window_origin() { # WINDOW → X Y of its client area on the screen
  xwininfo -id "$1" | awk '/Absolute upper-left X/ {x=$NF} /Absolute upper-left Y/ {y=$NF} END {print x, y}'
}

# Waits for the report of TUBE as it stays after more than AFTER drawings, takes a screenshot with
# nothing done in between and judges it; when the page drew the tube again meanwhile, the next
# report is waited for. Sets drawn to the drawings judged.
judge_tube() { # TUBE AFTER WINDOW WHAT
  local tube=$1 after=$2 win=$3 what=$4 status X Y attempt
  for attempt in 1 2 3; do
    drawn=""
    for _ in $(seq 900); do
      drawn=$(/usr/bin/python3 "$here/crt_screen.py" ready "$report" "$tube" "$after")
      status=$?
      [ "$status" -eq 0 ] && break
      [ "$status" -eq 2 ] && exit 1
      drawn=""
      sleep 0.2
    done
    [ -n "$drawn" ] || { echo "FAIL $what: the page reported no $tube tube after $after drawings"; cat "$fresh_home/out"; exit 1; }
    import -window root "$work/$tube-$drawn.png"
    sleep 0.3
    read -r X Y < <(window_origin "$win")
    /usr/bin/python3 "$here/crt_screen.py" judge "$report" "$tube" "$drawn" "$work/$tube-$drawn.png" "$X" "$Y"
    status=$?
    [ "$status" -eq 0 ] && { echo "ok   $what"; return 0; }
    [ "$status" -eq 3 ] || { echo "FAIL $what"; exit 1; }
    after=$drawn
  done
  echo "FAIL $what: the page kept drawing the $tube tube"
  exit 1
}

# A value typed into the Tube panel's Beam field of the main window (where the page says it is).
beam_step() { # VALUE
  local X Y bx by
  xdotool windowactivate --sync "$window_id" >/dev/null 2>&1
  read -r X Y < <(window_origin "$window_id")
  read -r bx by < <(/usr/bin/python3 -c 'import json, sys; b = json.load(open(sys.argv[1]))["beam"]; print(round(b[0]), round(b[1]))' "$report") \
    || { echo "FAIL the page reported no Beam field"; exit 1; }
  xdotool mousemove --sync $((X + bx)) $((Y + by)) click 1
  sleep 0.3
  xdotool key --clearmodifiers ctrl+a
  xdotool type --delay 50 "$1"
  xdotool key --clearmodifiers Return
  xdotool mousemove --sync 5 5
}

press alt+4
judge_tube crt 0 "$window_id" "Alt+4: the CRT view shows its tube with no input"
crt=$drawn
# One wheel notch over the middle of the tube zooms it.
read -r X Y < <(window_origin "$window_id")
read -r cx cy < <(/usr/bin/python3 -c 'import json, sys; r = json.load(open(sys.argv[1]))["tubes"]["crt"]["rect"]; print(round(r[0] + r[2] / 2), round(r[1] + r[3] / 2))' "$report")
xdotool mousemove --sync $((X + cx)) $((Y + cy)) click 4
xdotool mousemove --sync 5 5
judge_tube crt "$crt" "$window_id" "a wheel notch: the screen shows the zoomed tube"
press alt+1
sleep 1
press alt+4
judge_tube crt 0 "$window_id" "Alt+1, Alt+4: the CRT view shows its tube again with no input"
crt=$drawn

press F3
judge_tube docked 0 "$window_id" "F3: the docked preview's CRT TV shows with no input"
docked=$drawn
beam_step 0.8
judge_tube crt "$crt" "$window_id" "a Beam step: the CRT view shows the new beam"
judge_tube docked "$docked" "$window_id" "a Beam step: the docked CRT TV shows the new beam"

press shift+F3
preview_window=$(shown_window '^Vardello preview$' 300)
[ -n "$preview_window" ] || { echo "FAIL Shift+F3 opened no window titled 'Vardello preview'"; exit 1; }
judge_tube popout 0 "$preview_window" "Shift+F3: the preview window's CRT TV shows with no input"
popout=$drawn
beam_step 0.4
xdotool windowraise "$preview_window"
judge_tube popout "$popout" "$preview_window" "a Beam step in the main window: the preview window shows the new beam"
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
