#!/usr/bin/python3
"""Checks the cell colour limits of the PNGs that `vardello-bench --out` writes.

A hires picture may show at most 2 colours in each 8 x 8 cell. A multicolor (koala) picture
shows one background colour everywhere plus at most 3 colours in each cell (8 x 8 screen pixels:
4 wide pixels x 8 lines).

The character modes are checked against shared colours found in the picture:
- hireschars: one background that every cell shows with at most one more colour;
- ecmchars: at most four backgrounds, each cell one of them and at most one more colour;
- mcchars: three shared colours, each cell at most one more colour, and that one below 8 (its
  colour number is read from the palette of the PNG's note).
For hireschars and mcchars the cells also show at most 256 distinct patterns (the cell with its
colours named by role: background, shared, own), as a charset of 256 characters must.

The mode is read from the file name (NAME.hires.screen.png, NAME.koala.screen.png,
NAME.hireschars.screen.png, ...: the on-screen PNGs).

usage: check_cell_colours.py PNG...   (exit status 1 when a picture breaks its limit)
"""
import itertools
import json
import sys

from PIL import Image


def cells_of(img):
    w, h = img.size
    px = img.load()
    cells = []
    for cy in range(0, h - h % 8, 8):
        for cx in range(0, w - w % 8, 8):
            cells.append([px[x, y] for y in range(cy, cy + 8) for x in range(cx, cx + 8)])
    return cells


def palette_of(img):
    note = img.info.get("Vardello")
    if note is None:
        return None
    rgb = json.loads(note).get("palette")
    return [tuple(c) for c in rgb] if rgb else None


def check_hireschars(cells):
    sets = [set(c) for c in cells]
    every = set().union(*sets)
    for bg in sorted(every):
        if all(len(s - {bg}) <= 1 for s in sets):
            patterns = {tuple(p != bg for p in c) for c in cells}
            ok = len(patterns) <= 256
            return ok, f"{len(cells)} cells, background {bg}, {len(patterns)} cell patterns (limit 256)"
    return False, f"{len(cells)} cells, no background that every cell keeps to"


def check_ecmchars(cells):
    sets = [set(c) for c in cells]
    every = sorted(set().union(*sets))
    for n in range(1, 5):
        for backgrounds in itertools.combinations(every, n):
            if all(any(len(s - {b}) <= 1 for b in backgrounds) for s in sets):
                return True, f"{len(cells)} cells, backgrounds {list(backgrounds)}"
    return False, f"{len(cells)} cells, no four backgrounds that every cell keeps to"


def check_mcchars(cells, palette):
    if palette is None:
        return False, "no note with the palette"
    number = {c: i for i, c in reversed(list(enumerate(palette)))}
    sets = [set(c) for c in cells]
    every = sorted(set().union(*sets))
    for shared in itertools.combinations(every, min(3, len(every))):
        own = [s - set(shared) for s in sets]
        if all(len(o) <= 1 and all(number.get(c, 16) < 8 for c in o) for o in own):
            role = {c: i for i, c in enumerate(shared)}
            patterns = {tuple(role.get(p, 3) for p in c[::2]) for c in cells}
            ok = len(patterns) <= 256
            return ok, f"{len(cells)} cells, shared {list(shared)}, {len(patterns)} cell patterns (limit 256)"
    return False, f"{len(cells)} cells, no three shared colours that every cell keeps to"


def check(path):
    img = Image.open(path)
    palette = palette_of(img)
    cells = cells_of(img.convert("RGB"))
    if ".hireschars." in path:
        return check_hireschars(cells)
    if ".ecmchars." in path:
        return check_ecmchars(cells)
    if ".mcchars." in path:
        return check_mcchars(cells, palette)
    sets = [set(c) for c in cells]
    if ".hires." in path:
        worst = max(len(c) for c in sets)
        return worst <= 2, f"{len(cells)} cells, at most {worst} colours a cell (limit 2)"
    if ".koala." in path:
        every = set().union(*sets)
        fits = [bg for bg in every if all(len(c - {bg}) <= 3 for c in sets)]
        worst = max(len(c) for c in sets)
        return bool(fits), f"{len(cells)} cells, at most {worst} colours a cell, backgrounds that fit: {len(fits)}"
    return False, "not a picture of a mode this script knows"


def main(paths):
    ok = True
    for path in paths:
        good, text = check(path)
        print(f"{path}: {'ok' if good else 'BROKEN'}: {text}")
        ok = ok and good
    return 0 if ok else 1


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
