#!/usr/bin/python3
"""Screenshots of the preview window: its stage found as the rows of one colour exactly as wide as
the stage (the C64's border, with the page's background on both sides), and the picture in it at
C device columns a hires pixel and R rows a line, from the border's offset.

    screen_preview.py picture SCREEN PNG SW SH C R PX0 PY0 PXW
        exit 0 when the colour at each picture pixel's centre equals the PNG's pixel (the PNG has
        one pixel a picture pixel, PXW hires pixels wide)
    screen_preview.py stage SCREEN SW SH
        exit 0 when a stage of SW x SH at 1 to 4 rows a line (as many columns) is on the screen
    screen_preview.py cells BEFORE AFTER W H CW CH X0 Y0 X1 Y1 SW SH C R PX0 PY0 PXW
        exit 0 when the picture changed, and only inside the CW x CH cells that the straight line
        from (X0, Y0) to (X1, Y1) crosses
"""
import sys

from PIL import Image

from screen_stroke import judge_cells, line


def stage(img, sw, c, sh, r):
    """The stage's top left corner: the first row with a run of one colour exactly SW * C wide
    that goes on for SH * R rows."""
    w, h = img.size
    px = img.load()
    width, height = sw * c, sh * r
    for y in range(h - height + 1):
        x = 0
        while x < w:
            start, colour = x, px[x, y]
            while x < w and px[x, y] == colour:
                x += 1
            # The left edge's middle and the bottom edge's (a panel's rounded corners may clip the corners).
            if x - start == width and px[start, y + height // 2] == colour and px[start + width // 2, y + height - 1] == colour:
                return start, y
    return None


def geometry(img, args):
    sw, sh, c, r, px0, py0, pxw = map(int, args)
    corner = stage(img, sw, c, sh, r)
    if corner is None:
        raise SystemExit(f"FAIL no stage {sw * c} x {sh * r} found on the screenshot")
    # A picture pixel: PXW hires pixels of C columns, one line of R rows.
    return corner[0] + px0 * c, corner[1] + py0 * r, pxw * c, r


def sample(left, top, dx, dy, i, j):
    return left + i * dx + dx // 2, top + j * dy + dy // 2


def picture(args):
    screen = Image.open(args[0]).convert("RGB")
    ref = Image.open(args[1]).convert("RGB")
    left, top, dx, dy = geometry(screen, args[2:9])
    pw, ph = ref.size
    sp, rp = screen.load(), ref.load()
    wrong = []
    for j in range(ph):
        for i in range(pw):
            got, want = sp[sample(left, top, dx, dy, i, j)], rp[i, j]
            if got != want:
                wrong.append(f"({i}, {j}) shows {got}, the PNG has {want}")
    print(f"picture {pw} x {ph} at ({left}, {top}), {dx} x {dy} screen pixels a pixel")
    if wrong:
        print(f"FAIL {len(wrong)} of {pw * ph} pixels differ, e.g. " + "; ".join(wrong[:5]))
        return 1
    print(f"ok   all {pw * ph} picture pixels of the preview agree with the PNG")
    return 0


def cells(args):
    a = Image.open(args[0]).convert("RGB")
    b = Image.open(args[1]).convert("RGB")
    w, h, cw, ch, x0, y0, x1, y1 = map(int, args[2:10])
    ga, gb = geometry(a, args[10:17]), geometry(b, args[10:17])
    if ga != gb:
        print(f"FAIL the stage moved: {ga} then {gb}")
        return 1
    left, top, dx, dy = ga
    crossed = {(x // cw, y // ch) for x, y in line(x0, y0, x1, y1)}
    pa, pb = a.load(), b.load()
    changes = ((i, j, f"pixel ({i}, {j})") for j in range(h) for i in range(w)
               if pa[sample(left, top, dx, dy, i, j)] != pb[sample(left, top, dx, dy, i, j)])
    return judge_cells(changes, crossed, cw, ch, "picture", "preview")


def find(args):
    screen = Image.open(args[0]).convert("RGB")
    sw, sh = int(args[1]), int(args[2])
    for r in range(1, 5):
        corner = stage(screen, sw, r, sh, r)
        if corner is not None:
            print(f"a stage {sw * r} x {sh * r} at {corner}")
            return 0
    print(f"FAIL no stage of {sw} x {sh} at 1 to 4 rows a line on the screen")
    return 1


if __name__ == "__main__":
    sys.exit({"picture": picture, "cells": cells, "stage": find}[sys.argv[1]](sys.argv[2:]))
