#!/usr/bin/env bash
# The options bar and the icons in the real window, with the real back end: a JPEG made by
# ImageMagick is dropped on the application (vardello-pagescript with the front end's
# options_bar_fit.js and bars_window_report.js in its page). At window widths of 1280 and 1440 px
# the page chooses every tool the toolbar offers in every format of the catalogue and reports what
# is wrong with the bar (options_bar_fit.js says what a whole bar is): nothing may be. (The browser
# test options_bar adds 1400 and 1920 px in Chromium, where a sweep costs a third.) Then the toolbar
# of a sprite format, of ECM and the docked preview's header (F3) are read off the screen: every
# icon drawn, each unlike the others (screen_icons.py).
#   window_bars_test.sh VARDELLO-PAGESCRIPT UI-FOLDER   (on a display: see with_display.sh)
set -uo pipefail
pagescript=$1 ui=$2
here=$(cd "$(dirname "$0")" && pwd)
source "$here/fresh_home.sh"
source "$here/dropped_picture.sh"
source "$here/page_report.sh"

convert -seed 7 -size 96x64 plasma: -quality 92 "$work/plasma.jpg"
cat "$ui/tests/harness/options_bar_fit.js" "$here/bars_window_report.js" >"$work/script.js"
printf '#!/bin/sh\nexec "%s" "%s" "%s"\n' "$pagescript" "$work/script.js" "$work/report.json" >"$work/app"
chmod +x "$work/app"

open_dropped "$work/app" "$work/plasma.jpg" || exit 1
echo "ok   the dropped JPEG opened"
until_report "the page reports" "r['ready']"
xdotool windowmove --sync "$window_id" 0 0

# Presses KEY and waits (up to LIMIT seconds) for the page to have done STEPS steps.
step() { # KEY STEPS LIMIT
  press "$1"
  for _ in $(seq $(($3 * 10))); do
    if /usr/bin/python3 -c "
import json, sys; r = json.load(open('$work/report.json'))
sys.exit(0 if r['steps'] >= $2 and not r['busy'] else 1)" 2>/dev/null; then return 0; fi
    sleep 0.1
  done
  echo "FAIL the page's step $2 ($1) didn't end within $3 s"
  cat "$work/report.json"
  exit 1
}

steps=0
for width in 1280 1440; do
  xdotool windowsize --sync "$window_id" "$width" 480
  sleep 0.5
  steps=$((steps + 1))
  step F9 "$steps" 240
done
/usr/bin/python3 - "$work/report.json" <<'PY' || exit 1
import json, sys
r = json.load(open(sys.argv[1]))
if r["error"]:
    print(f"FAIL the page: {r['error']}")
    sys.exit(1)
failed = False
for want, sweep in zip([1280, 1440], r["sweeps"]):
    results = sweep["results"]
    if sweep["width"] != want:
        print(f"FAIL the page was {sweep['width']} px wide, not {want}")
        failed = True
    refused = [f"{x['tool']} in {x['format']}" for x in results if not x["chosen"]]
    if refused:
        print(f"FAIL at {want} px these tools weren't chosen: {', '.join(refused)}")
        failed = True
    wrong = [x for x in results if x["problems"]]
    for x in wrong[:12]:
        print(f"FAIL at {want} px, {x['tool']} in {x['format']}: " + "; ".join(x["problems"][:4]))
    if wrong:
        failed = True
    formats = len({x["format"] for x in results})
    more = sorted({x["tool"] for x in results if x["leftOut"]})
    print(f"{'FAIL' if wrong else 'ok  '} at {want} px: {len(results)} bars ({formats} formats), "
          f"{len(wrong)} with faults, left out into More: {', '.join(more) or 'none'} ({sweep['ms']} ms)")
sys.exit(1 if failed else 0)
PY

# The icons, off the screen, with the pointer away from the buttons.
xdotool windowsize --sync "$window_id" 1440 900
sleep 0.5
xdotool mousemove --sync 1900 1190
shots=()
for name in koalaspr ecm preview; do
  steps=$((steps + 1))
  [ "$name" = preview ] && { press F3; sleep 1; }
  step F8 "$steps" 240
  sleep 0.5
  import -window root "$work/icons-$name.png"
  shots+=("icons:$name=$work/icons-$name.png")
done
read -r X Y < <(xwininfo -id "$window_id" | awk '/Absolute upper-left X/ {x=$NF} /Absolute upper-left Y/ {y=$NF} END {print x, y}')
/usr/bin/python3 "$here/screen_icons.py" "$work/report.json" "$X" "$Y" "${shots[@]}" || exit 1
