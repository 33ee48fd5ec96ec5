#!/usr/bin/python3
"""Finds the picture on a screenshot by the view's border around it and compares the colour at
each picture pixel's centre with the PNG that has one pixel per picture pixel.

    screen_picture.py SCREENSHOT.png PICTURE.png   (exit 0 when they agree)

Where a picture pixel is a whole number of screen pixels the colours must be equal; otherwise
within 1 a channel.
"""
import sys

import numpy
from PIL import Image

BORDER = (57, 57, 59)  # rgba(255,255,255,.18) over the canvas area's #0e0e10


def border_box(img):
    """The rectangle of the 1 px border: the longest horizontal runs and the columns that close them.

    Each row's first longest run of border-coloured pixels (numpy finds the runs: a screenshot has
    two million pixels, too many to visit one by one in Python at each check of a window test)."""
    rgb = numpy.asarray(img)[:, :, :3].astype(numpy.int16)
    mask = (numpy.abs(rgb - numpy.array(BORDER, dtype=numpy.int16)) <= 2).all(axis=2)
    rows = {}
    for y in numpy.flatnonzero(mask.sum(axis=1) >= 40):
        edges = numpy.flatnonzero(numpy.diff(numpy.concatenate(([0], mask[y].view(numpy.int8), [0]))))
        starts, lengths = edges[0::2], edges[1::2] - edges[0::2]
        longest = int(numpy.argmax(lengths))  # the first of equal runs, as a left-to-right scan keeps
        if lengths[longest] >= 40:
            rows[int(y)] = (int(starts[longest]), int(lengths[longest]))
    if len(rows) < 2:
        return None
    top = min(rows)
    bottom = max(y for y in rows if rows[y] == rows[top])
    left, length = rows[top]
    return left, top, left + length - 1, bottom


def main():
    screen = Image.open(sys.argv[1]).convert("RGB")
    picture = Image.open(sys.argv[2]).convert("RGB")
    box = border_box(screen)
    if box is None:
        print("FAIL no picture border found on the screen")
        return 1
    left, top, right, bottom = box
    pw, ph = picture.size
    width, height = right - left - 1, bottom - top - 1
    dx, dy = width / pw, height / ph
    whole = dx == int(dx) and dy == int(dy)
    tol = 0 if whole else 1
    sp, pp = screen.load(), picture.load()
    wrong = []
    for j in range(ph):
        for i in range(pw):
            x = left + 1 + int((i + 0.5) * dx)
            y = top + 1 + int((j + 0.5) * dy)
            got, want = sp[x, y], pp[i, j]
            if any(abs(a - b) > tol for a, b in zip(got, want)):
                wrong.append(f"({i}, {j}) shows {got}, the PNG has {want}")
    print(f"picture {pw} x {ph} at ({left + 1}, {top + 1}), {dx:.3f} x {dy:.3f} screen pixels a pixel")
    if wrong:
        print(f"FAIL {len(wrong)} of {pw * ph} pixels differ, e.g. " + "; ".join(wrong[:5]))
        return 1
    print(f"ok   all {pw * ph} picture pixels agree with the PNG")
    return 0


if __name__ == "__main__":
    sys.exit(main())
