#!/usr/bin/env bash
# The menus and the application's keys in the real window, with the real back end: a JPEG made by
# ImageMagick is dropped on the application (vardello-pagescript with menus_window_report.js in its
# page, which reports the view, zoom, grid, dialogs and the keys WebKitGTK handed the page), then by
# xdotool: Alt+V, Down, Down, Enter shows the compare view; Alt+1, Ctrl+1 and Ctrl+= three times
# give zoom 6 and Ctrl+' shows the grid on the screen; Alt+H, Down, Down, Enter opens About, whose
# heading tesseract reads; F10, Alt+E, Ctrl+Shift+Z, Ctrl+\ (side panels hidden) and Ctrl+Shift+=
# (handed over as "+", zoom 8) reach the page. Another window (xmessage) activated takes the focus:
# the menu bar's brand turns --text3, and --text again once the window is activated again.
#   window_menus_test.sh VARDELLO-PAGESCRIPT   (on a display: see with_display.sh)
set -uo pipefail
pagescript=$1
here=$(cd "$(dirname "$0")" && pwd)
source "$here/fresh_home.sh"
source "$here/dropped_picture.sh"
source "$here/page_report.sh"

convert -seed 7 -size 96x64 plasma: -quality 92 "$work/plasma.jpg"
printf '#!/bin/sh\nexec "%s" "%s" "%s"\n' "$pagescript" "$here/menus_window_report.js" "$work/report.json" >"$work/app"
chmod +x "$work/app"

open_dropped "$work/app" "$work/plasma.jpg" || exit 1
echo "ok   the dropped JPEG opened"
settle "" 1 30 >/dev/null || { echo "FAIL the picture kept changing"; exit 1; }
until_report "the page reports" "r['ready']"

press alt+v Down Down Return
until_report "Alt+V, Down, Down, Enter shows the compare view" "r['view'] == 'compare'"

press alt+1 ctrl+1
until_report "Alt+1 and Ctrl+1: the result at 2×" "r['view'] == 'result' and r['zoom'] == 2 and not r['fit']"
press ctrl+equal ctrl+equal ctrl+equal
until_report "Ctrl+= three times: zoom 6" "r['zoom'] == 6"
before=$(settle "" 0.3 30) || { echo "FAIL the view kept changing"; exit 1; }
press ctrl+apostrophe
until_report "Ctrl+' turns the grid on" "r['grid'] is True"
settle "$before" 0.3 30 >/dev/null || { echo "FAIL the grid changed nothing on the screen"; exit 1; }
echo "ok   the grid is drawn"

press alt+h Down Down Return
until_report "Alt+H, Down, Down, Enter opens About" "any(d['label'] == 'About Vardello' for d in r['dialogs'])"
sleep 0.5
import -window root "$work/about.png"
read -r X Y < <(xwininfo -id "$window_id" | awk '/Absolute upper-left X/ {x=$NF} /Absolute upper-left Y/ {y=$NF} END {print x, y}')
read -r L T W H < <(/usr/bin/python3 -c "
import json; r = json.load(open('$work/report.json')); d = [d for d in r['dialogs'] if d['label'] == 'About Vardello'][0]
s = r['dpr']; print(*[round(v * s) for v in d['heading']])")
convert "$work/about.png" -crop "$((W + 8))x$((H + 8))+$((X + L - 4))+$((Y + T - 4))" +repage -negate -resize 300% -colorspace Gray "$work/about-ocr.png"
text=$(OMP_THREAD_LIMIT=1 tesseract "$work/about-ocr.png" - --psm 7 2>/dev/null | tr '\n' ' ')
grep -q "Vardello" <<<"$text" || { echo "FAIL tesseract doesn't read Vardello in the About box's heading: $text"; exit 1; }
echo "ok   tesseract reads the About box's heading: $text"
press Escape
until_report "Escape closes About" "r['dialogs'] == []"

press F10 F10 alt+e Escape ctrl+shift+z ctrl+backslash ctrl+shift+equal
# Each chord as the page's key listener saw it: "{modifiers}{key}|{code}".
handed="['F10|F10', 'Alt+e|KeyE', 'Ctrl+Shift+Z|KeyZ', 'Ctrl+\\\\|Backslash', 'Ctrl+Shift++|Equal']"
until_report "F10, Alt+E, Ctrl+Shift+Z, Ctrl+\\ and Ctrl+Shift+= (as +) reach the page" \
  "all(k in r['keys'] for k in $handed)"
until_report "Ctrl+\\ hides the side panels, Ctrl+Shift+= zooms in" "r['sidePanels'] is False and r['zoom'] == 8"

text='rgb(228, 228, 234)' text3='rgb(140, 140, 152)'
until_report "the brand is drawn in --text while the window has the focus" "r['brand'] == '$text'"
xmessage -title elsewhere elsewhere &
other_pid=$!
other=$(shown_window '^elsewhere$' 100)
[ -n "$other" ] || { echo "FAIL no other window to take the focus"; exit 1; }
xdotool windowactivate --sync "$other"
until_report "another window activated: the menu bar's brand turns --text3" "r['brand'] == '$text3'"
xdotool windowactivate --sync "$window_id"
until_report "the window activated again: the brand is --text again" "r['brand'] == '$text'"
kill "$other_pid"
