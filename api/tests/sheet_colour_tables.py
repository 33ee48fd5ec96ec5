#!/usr/bin/env python3
"""A sprite sheet's colour tables, one a sprite column, from the table rule of its colour roles.

  sheet_colour_tables.py IN OUT

IN is JSON {"palette": 16 [r, g, b], "colors": the four role colours (background, $D025, column
0's own colour, $D026), "owns": the eight columns' own colours, "columns": how many tables}.
Column k shows the four colours background, $D025, its own colour (owns[min(k, 7)]), $D026.
For every colour c of 0-15 its table holds: c when it is one of the column's four; the
column's own colour when c is any column's own colour; else the nearest of the four by squared
distance in CIELAB (D65), the lower colour index between equal distances. Writes the tables
as a JSON list to OUT.
"""

import json
import sys


def srgb_to_lab(rgb):
    """Textbook sRGB (0-255) to CIELAB under D65."""
    def linear(c):
        c /= 255.0
        return c / 12.92 if c <= 0.04045 else ((c + 0.055) / 1.055) ** 2.4

    r, g, b = (linear(float(c)) for c in rgb)
    x = 0.4124 * r + 0.3576 * g + 0.1805 * b
    y = 0.2126 * r + 0.7152 * g + 0.0722 * b
    z = 0.0193 * r + 0.1192 * g + 0.9505 * b

    def f(t):
        return t ** (1.0 / 3.0) if t > 0.008856 else 7.787 * t + 16.0 / 116.0

    fx, fy, fz = f(x / 0.95047), f(y / 1.0), f(z / 1.08883)
    return (116.0 * fy - 16.0, 500.0 * (fx - fy), 200.0 * (fy - fz))


def main():
    request = json.load(open(sys.argv[1]))
    lab = [srgb_to_lab(rgb) for rgb in request["palette"]]
    colors, owns = request["colors"], request["owns"]
    tables = []
    for column in range(request["columns"]):
        own = owns[min(column, 7)]
        four = [colors[0], colors[1], own, colors[3]]
        table = []
        for c in range(16):
            if c in four:
                table.append(c)
            elif c in owns:
                table.append(own)
            else:
                def distance(k):
                    return sum((a - b) ** 2 for a, b in zip(lab[c], lab[k]))
                table.append(min(four, key=lambda k: (distance(k), k)))
        tables.append(table)
    json.dump(tables, open(sys.argv[2], "w"))


if __name__ == "__main__":
    main()
