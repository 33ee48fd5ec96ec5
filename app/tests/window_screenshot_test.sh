#!/usr/bin/env bash
# The README's picture of the window made again by its script (docs/screenshot.sh) in the real
# window: the PNG is written at the window's size and shows the converted photograph, most of the
# palette's 16 colours exactly (the picture view draws whole zoom factors), not a blank window.
#   window_screenshot_test.sh VARDELLO VARDELLO-CALL   (on a display: see with_display.sh)
set -uo pipefail
exe=$1 call=$2
here=$(cd "$(dirname "$0")" && pwd)
out=$(mktemp -d /tmp/vardello-screenshot-XXXXXX)
trap 'rm -rf "$out"' EXIT

"$here/../../docs/screenshot.sh" "$exe" "$call" "$out/window.png" || exit 1
/usr/bin/python3 - "$out/window.png" <<'PY'
import sys
from PIL import Image

# Colodore, the default palette.
palette = [(0, 0, 0), (255, 255, 255), (129, 51, 56), (117, 206, 200), (142, 60, 151), (86, 172, 77),
           (46, 44, 155), (237, 241, 113), (142, 80, 41), (85, 56, 0), (196, 108, 113), (74, 74, 74),
           (123, 123, 123), (169, 255, 159), (112, 109, 235), (178, 178, 178)]
try:
    image = Image.open(sys.argv[1]).convert("RGB")
except OSError as e:
    sys.exit(f"FAIL the screenshot can't be read: {e}")
w, h = image.size
if w < 1000 or h < 600:
    sys.exit(f"FAIL the screenshot is {w} x {h}, not the window")
counts = {colour: n for n, colour in image.getcolors(w * h)}
top = max(counts.values())
shown = [c for c in palette if counts.get(c, 0) >= 50]
if len(counts) < 64 or top > w * h // 2:
    sys.exit(f"FAIL the screenshot is nearly blank: {len(counts)} colours, the commonest on {top} of {w * h} pixels")
if len(shown) < 10:
    sys.exit(f"FAIL the converted picture isn't in the screenshot: {len(shown)} of the palette's 16 colours on 50 pixels or more")
print(f"ok   the screenshot is {w} x {h}: {len(counts)} colours, {len(shown)} of the palette's 16 in the picture")
PY
