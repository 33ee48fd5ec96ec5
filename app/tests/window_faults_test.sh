#!/usr/bin/env bash
# Three things the window once showed wrong, checked on the screen with the real back end and fresh
# folders, a JPEG made by ImageMagick opened:
# - the Format list, opened by a click, shows its group "Logos & sprites" (read back from a
#   screenshot by Tesseract), and GTK reports no label it couldn't read as markup;
# - the Frame panel's 16 fill swatches (Fit inside) are each at least 16 × 16 pixels, and the
#   screen at each one's middle is its palette colour;
# - with the Pencil in hand (a tool with no wheel of its own), the wheel over the picture zooms it
#   about the pointer: the picture pixel under the pointer stays under it.
#   window_faults_test.sh VARDELLO-WINDOWPROBE   (on a display: see with_display.sh)
set -uo pipefail
probe=$1
here=$(cd "$(dirname "$0")" && pwd)
source "$here/fresh_home.sh"
source "$here/window_probe.sh"
failed=0

convert -seed 5 -size 320x200 plasma: -quality 92 "$work/plasma.jpg"
start_probe "$probe" || exit 1
ask "localStorage.setItem('vardello.autoRefine', '0'); return true;" >/dev/null || exit 1
open_picture "$work/plasma.jpg" || exit 1
xdotool windowactivate --sync "$window_id" 2>/dev/null || true

# The Format list: a click opens it; Tesseract reads the screen below the field.
read -r fx fy fw fh <<<"$(box_of 'select[aria-label="Format"]')"
xdotool mousemove --window "$window_id" $((fx + fw / 2)) $((fy + fh / 2)) click 1
sleep 1.5
import -window root "$work/list.png"
xdotool key Escape
read -r wx wy <<<"$(xwininfo -id "$window_id" | awk '/Absolute upper-left X/ { x = $NF } /Absolute upper-left Y/ { y = $NF } END { print x, y }')"
# The list below the field, its grey group titles made black for Tesseract.
convert "$work/list.png" -crop "700x760+$((wx + fx - 20))+$((wy + fy))" +repage -colorspace Gray -threshold 80% \
  -resize 200% "$work/list-crop.png"
# One thread: its OpenMP threads spin while they wait, which on a busy machine takes minutes.
OMP_THREAD_LIMIT=1 tesseract "$work/list-crop.png" "$work/list" >/dev/null 2>&1
if grep -Fq "Logos & sprites" "$work/list.txt"; then
  echo "ok   the opened Format list shows the group \"Logos & sprites\""
else
  echo "FAIL the opened Format list doesn't show \"Logos & sprites\"; Tesseract read:"
  sed 's/^/     /' "$work/list.txt"
  failed=1
fi
# A label GTK can't read as markup draws another row's text and is reported on stderr.
if grep -q "markup" "$fresh_home/probe.err"; then
  echo "FAIL GTK couldn't read a list's label: $(grep -c markup "$fresh_home/probe.err") warnings, the first:"
  grep -m 1 markup "$fresh_home/probe.err" | sed 's/^/     /'
  failed=1
fi

# The fill swatches: shown with Fit inside.
ask "__vardello.updateSettings((s) => { s.frame.mode = 'fit'; }, 'Framing: Fit inside'); return await settled();" >/dev/null
box_of '.fill-swatches' >/dev/null
swatches=$(ask "const pal = __vardello.getState().pic.palette; return [...document.querySelectorAll('.fill-swatches button')].map((b, i) => { const r = b.getBoundingClientRect(); return [Math.round(r.left), Math.round(r.top), Math.round(r.width), Math.round(r.height), ...pal[i]]; });")
import -window "$window_id" "$work/window.png"
if report=$(/usr/bin/python3 - "$work/window.png" "$swatches" <<'PY'
import json, sys
from PIL import Image
screen = Image.open(sys.argv[1]).convert('RGB')
swatches = json.loads(sys.argv[2])
bad = []
if len(swatches) != 16:
    bad.append(f'{len(swatches)} swatches, not 16')
for i, (x, y, w, h, r, g, b) in enumerate(swatches):
    if w < 16 or h < 16:
        bad.append(f'swatch {i} is {w} × {h} pixels')
    shown = screen.getpixel((x + w // 2, y + h // 2))
    if shown != (r, g, b):
        bad.append(f'swatch {i} shows {shown}, its colour is {(r, g, b)}')
print('; '.join(bad) if bad else f'{len(swatches)} swatches, the smallest {min(w for _, _, w, *_ in swatches)} × {min(h for _, _, _, h, *_ in swatches)} pixels')
sys.exit(1 if bad else 0)
PY
); then
  echo "ok   the Frame panel's fill swatches show their palette colours: $report"
else
  echo "FAIL the Frame panel's fill swatches: $report"
  failed=1
fi

# The wheel under the Pencil zooms the view about the pointer. The page's own reading of the
# pointer (the status bar's pixel) is taken by moving it a pixel away and back.
tool=$(ask "__vardelloTools.setTool('pencil'); globalThis.hovered = null; window.addEventListener('vardello-hover', (e) => { globalThis.hovered = e.detail; }); return __vardelloTools.getState().tool;")
read -r cx cy cw ch <<<"$(box_of '.picture-canvas')"
hovered() {
  xdotool mousemove_relative 1 0 mousemove_relative -- -1 0
  sleep 0.3
  ask "return globalThis.hovered;"
}
before=$(ask "return __vardello.getState().zoom;")
xdotool mousemove --window "$window_id" $((cx + cw / 2 + 40)) $((cy + ch / 2 + 30))
sleep 0.2
under_before=$(hovered)
for _ in 1 2 3; do xdotool click 4; sleep 0.3; done
after=$(ask "const s = __vardello.getState(); return [s.zoom, s.fit];")
under_after=$(hovered)
# The pointer's point may fall on either side of a pixel's edge after rounding: one pixel apart at
# most; zoomed about the middle instead, it would have moved by several.
moved=$(jq -n --argjson a "$under_before" --argjson b "$under_after" \
  'if ($a | type) == "array" and ($b | type) == "array" then [($a[0] - $b[0]), ($a[1] - $b[1])] | map(fabs) | max else 99 end')
if [ "$tool" = '"pencil"' ] && jq -e --argjson b "$before" '.[0] > $b and .[1] == false' <<<"$after" >/dev/null &&
   [ "$moved" -le 1 ]; then
  echo "ok   with the Pencil the wheel zooms about the pointer: $before to $(jq '.[0]' <<<"$after"), pixel $under_before under it, then $under_after"
else
  echo "FAIL with the Pencil (tool $tool) the wheel took the zoom from $before to $after; the pointer was over pixel $under_before, then $under_after"
  failed=1
fi
exit "$failed"
