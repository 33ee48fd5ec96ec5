#!/usr/bin/env python3
"""The 8 x 8 glyphs of a picture of colour indexes, counted as a charset logo counts them.

  count_logo_glyphs.py PLANE W H OUT

PLANE holds W x H bytes, row by row. Every whole 8 x 8 cell is read as a glyph: 8 bytes, top row
first, bit 7 the leftmost pixel, a bit set where the pixel's index is 0. The blank glyph is
8 x 0, the full glyph 8 x 255. Writes JSON to OUT:
  "columns", "rows";
  "glyphs": one entry a cell, row by row, its 8 bytes;
  "uses": one entry a cell, how many cells have its glyph (itself included);
  "distinct": the number of distinct glyphs, blank and full included;
  "single_use": the cells whose glyph is neither blank nor full and used by no other cell.
"""

import json
import sys
from collections import Counter


def main():
    plane_path, w, h, out_path = sys.argv[1], int(sys.argv[2]), int(sys.argv[3]), sys.argv[4]
    plane = open(plane_path, "rb").read()
    if len(plane) != w * h:
        sys.exit(f"{plane_path} holds {len(plane)} bytes, not {w} x {h}")
    columns, rows = w // 8, h // 8
    glyphs = []
    for cy in range(rows):
        for cx in range(columns):
            glyph = []
            for r in range(8):
                row = plane[(cy * 8 + r) * w + cx * 8:(cy * 8 + r) * w + cx * 8 + 8]
                glyph.append(sum(1 << (7 - x) for x in range(8) if row[x] == 0))
            glyphs.append(tuple(glyph))
    uses = Counter(glyphs)
    blank, full = (0,) * 8, (255,) * 8
    report = {
        "columns": columns,
        "rows": rows,
        "glyphs": [list(g) for g in glyphs],
        "uses": [uses[g] for g in glyphs],
        "distinct": len(uses),
        "single_use": sum(1 for g in glyphs if uses[g] == 1 and g not in (blank, full)),
    }
    json.dump(report, open(out_path, "w"))


if __name__ == "__main__":
    main()
