#!/usr/bin/python3
"""Finds the picture on a screenshot by the view's border around it (as screen_picture.py does) and
checks that the clash outline's colour #ff5050 is drawn around one cell and nowhere else: every
screen pixel of that colour (or mostly it) lies on the cell's edge, and each of the cell's four
sides has some.

    screen_clash.py SCREENSHOT.png W H X0 Y0 CW CH
      (the picture W × H picture pixels, the cell CW × CH from (X0, Y0); exit 0 when it agrees)
"""
import sys

from PIL import Image

from screen_picture import border_box


def outline_coloured(c):
    # #ff5050 drawn over the picture, covering at least about two thirds of the screen pixel: no
    # colour of the C64 palettes is this red.
    r, g, b = c[:3]
    return r >= 200 and g <= 150 and b <= 150 and r - g >= 90 and r - b >= 90


def main():
    screen = Image.open(sys.argv[1]).convert("RGB")
    w, h, x0, y0, cw, ch = (int(v) for v in sys.argv[2:8])
    box = border_box(screen)
    if box is None:
        print("FAIL no picture border found on the screen")
        return 1
    left, top, right, bottom = box
    dx, dy = (right - left - 1) / w, (bottom - top - 1) / h
    # The cell's rectangle in screen pixels, and the band around its edge the outline may cover.
    cx0, cx1 = left + 1 + x0 * dx, left + 1 + (x0 + cw) * dx
    cy0, cy1 = top + 1 + y0 * dy, top + 1 + (y0 + ch) * dy
    px = screen.load()
    red = [(x, y) for y in range(top, bottom + 1) for x in range(left, right + 1) if outline_coloured(px[x, y])]
    print(f"picture {w} x {h} at ({left + 1}, {top + 1}), {dx:.3f} x {dy:.3f} screen pixels a pixel; "
          f"cell at ({cx0:.1f}, {cy0:.1f})-({cx1:.1f}, {cy1:.1f}); {len(red)} outline pixels")
    near = 2
    stray = [(x, y) for x, y in red
             if not (cx0 - near <= x < cx1 + near and cy0 - near <= y < cy1 + near)
             or (cx0 + near <= x < cx1 - near and cy0 + near <= y < cy1 - near)]
    if stray:
        print(f"FAIL {len(stray)} outline-coloured pixels away from the cell's edge, e.g. {stray[:5]}")
        return 1
    sides = {
        "left": any(abs(x - cx0) < near for x, _ in red),
        "right": any(abs(x + 1 - cx1) < near for x, _ in red),
        "top": any(abs(y - cy0) < near for _, y in red),
        "bottom": any(abs(y + 1 - cy1) < near for _, y in red),
    }
    missing = [name for name, found in sides.items() if not found]
    if missing:
        print(f"FAIL no outline on the cell's {', '.join(missing)} side")
        return 1
    print(f"ok   the outline lies on the {cw} x {ch} cell at ({x0}, {y0}) alone")
    return 0


if __name__ == "__main__":
    sys.exit(main())
