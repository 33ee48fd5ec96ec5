#!/usr/bin/env bash
# The fill sheet in the real window: the page drawn by the fill modules in WebKitGTK, taken from
# the screen, equals Node's image of the same sheet (gradients within 0.1 % of their pixels); the
# page's piece sheet (its own dither of pieces and the piece operations) equals Node's, error
# diffusion and rotation counted; a cell-aware piece dithered by the command layer through the
# window's channel keeps its cells' limit and shows on the screen. The page's timings of the fill
# benchmarks are printed (measurements, not checked here).
#   fill_sheet_test.sh VARDELLO-FILLSHEET UI_DIR   (on a display: see with_display.sh)
set -euo pipefail
exe=$1 ui=$2
here=$(cd "$(dirname "$0")" && pwd)
source "$here/fresh_home.sh"
trap 'rm -rf "$fresh_home"' EXIT
work=$fresh_home/files
mkdir -p "$work"

convert rose: -depth 8 "rgb:$work/rose.rgb"
(cd "$ui" && node_modules/.bin/vite-node tests/fill_sheet/write_image.ts "$work/node")
VARDELLO_NO_WINDOW_STATE=1 "$exe" "$work/screen.png" "$work/figures.json" "$work"
/usr/bin/python3 "$here/fill_sheet_compare.py" "$work/screen.png" "$work/node"
(cd "$ui" && node_modules/.bin/vite-node tests/fill_sheet/compare_pieces.ts "$work/rose.rgb" "$work")
/usr/bin/python3 "$here/piece_sheet_compare.py" "$work/screen.png" "$work"
/usr/bin/python3 - "$work/figures.json" <<'PY'
import json, sys
figures = json.load(open(sys.argv[1]))["figures"]
print("the real window's timings (median ms):")
for name, f in figures.items():
    print(f"  {name}: {f['ms']:.3f} (aim: under {f['limitMs']})")
PY
