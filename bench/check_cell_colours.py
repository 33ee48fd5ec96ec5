#!/usr/bin/python3
"""Checks the cell colour limits of the PNGs that `vardello-bench --out` writes.

A hires picture may show at most 2 colours in each 8 x 8 cell. A multicolor (koala) picture
shows one background colour everywhere plus at most 3 colours in each cell (8 x 8 screen pixels:
4 wide pixels x 8 lines). The mode is read from the file name (NAME.hires.png, NAME.koala.png).

usage: check_cell_colours.py PNG...   (exit status 1 when a picture breaks its limit)
"""
import sys

from PIL import Image


def cell_colours(path):
    img = Image.open(path).convert("RGB")
    w, h = img.size
    px = img.load()
    cells = []
    for cy in range(0, h - h % 8, 8):
        for cx in range(0, w - w % 8, 8):
            cells.append({px[x, y] for y in range(cy, cy + 8) for x in range(cx, cx + 8)})
    return cells


def check(path):
    cells = cell_colours(path)
    if ".hires." in path:
        worst = max(len(c) for c in cells)
        return worst <= 2, f"{len(cells)} cells, at most {worst} colours a cell (limit 2)"
    if ".koala." in path:
        every = set().union(*cells)
        fits = [bg for bg in every if all(len(c - {bg}) <= 3 for c in cells)]
        worst = max(len(c) for c in cells)
        return bool(fits), f"{len(cells)} cells, at most {worst} colours a cell, backgrounds that fit: {len(fits)}"
    return False, "not a .hires. or .koala. picture"


def main(paths):
    ok = True
    for path in paths:
        good, text = check(path)
        print(f"{path}: {'ok' if good else 'BROKEN'}: {text}")
        ok = ok and good
    return 0 if ok else 1


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
