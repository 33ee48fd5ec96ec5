#!/usr/bin/python3
"""A soft-brush stroke on the screen against a model of the brush written from its coverage rule:
the picture pixels whose centres changed colour between two screenshots must be exactly those the
stroke's footprints paint.

    screen_soft.py BEFORE AFTER W H PXW PXH ASPECT VARIANT SIZE X0 X1 Y

W x H picture pixels of PXW x PXH hires pixels and lines; ASPECT the display aspect ("square",
"pal", "ntsc"); VARIANT the wide pixels' Bayer table ("classic" or "diagonal"); a stroke of SIZE
along row Y from column X0 to X1. The dither is Bayer 4 x 4, the Pencil's own.

A footprint at (x, y): n = SIZE columns and rows = max(1, round(n a)), a = PXW x aspect / PXH,
from x - (n - 1) // 2 and y - (rows - 1) // 2; centre (left + n / 2, top + rows / 2). A pixel's
coverage is 1 within 0.4 of the radius, 1 - c^2 (3 - 2c) with c = (r - 0.4) / 0.6 out to it, r its
centre's distance (the vertical part divided by a) over n / 2; it is painted when its coverage is
above the threshold (order + 0.5) / 16 of the table at its place.
"""
import math
import sys

from screen_stroke import centres, pair

DISPLAY = {"square": 1.0, "pal": 0.9365, "ntsc": 0.75}


def bayer4():
    """The classic Bayer matrix, doubled from the single cell 0."""
    m = [[0]]
    b = [[0, 2], [3, 1]]
    for s in (1, 2):
        m = [[4 * m[o % s][r % s] + b[o // s][r // s] for r in range(2 * s)] for o in range(2 * s)]
    return m


DIAGONAL = [[0, 8, 6, 12], [10, 2, 14, 4], [7, 13, 1, 9], [15, 5, 11, 3]]


def footprint(n, x, y, a, order):
    rows = max(1, math.floor(n * a + 0.5))
    left, top = x - (n - 1) // 2, y - (rows - 1) // 2
    cx, cy = left + n / 2, top + rows / 2
    out = set()
    for py in range(top, top + rows):
        for px in range(left, left + n):
            r = math.hypot(px + 0.5 - cx, (py + 0.5 - cy) / a) / (n / 2)
            c = (r - 0.4) / 0.6
            cover = 1.0 if r <= 0.4 else 0.0 if r >= 1 else 1 - c * c * (3 - 2 * c)
            if cover > (order[py % 4][px % 4] + 0.5) / 16:
                out.add((px, py))
    return out


def main(args):
    loaded = pair(args[0], args[1])
    if loaded is None:
        return 1
    before, after, box = loaded
    w, h, pxw, pxh = map(int, args[2:6])
    aspect, variant = args[6], args[7]
    n, x0, x1, y = map(int, args[8:12])
    a = pxw * DISPLAY[aspect] / pxh
    order = DIAGONAL if pxw > pxh and variant == "diagonal" else bayer4()
    want = set()
    for x in range(min(x0, x1), max(x0, x1) + 1):
        want |= footprint(n, x, y, a, order)
    want = {(px, py) for px, py in want if 0 <= px < w and 0 <= py < h}
    at = centres(box, w, h)
    pa, pb = before.load(), after.load()
    got = {(px, py) for py in range(h) for px in range(w) if pa[at(px, py)] != pb[at(px, py)]}
    extra, lacking = sorted(got - want), sorted(want - got)
    print(f"{len(got)} pixels changed, the model paints {len(want)}")
    if extra or lacking:
        print(f"FAIL changed but not painted by the model: {extra[:8]}; painted but unchanged: {lacking[:8]}")
        return 1
    print("ok   the stroke changed exactly the soft brush's pixels")
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
