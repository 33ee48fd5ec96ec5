#!/usr/bin/python3
"""A fill pattern in the real window's screenshot, the picture found by the view's border.

    screen_pattern.py columns BEFORE AFTER W H X0 Y0 X1 Y1 ORIGIN PERIOD SET
        exit 0 when every screen pixel of picture pixels (X0, Y0)-(X1, Y1) in AFTER shows, by its
        column x, the colour picture pixel (ORIGIN, Y0) has in BEFORE when (x - ORIGIN) mod PERIOD
        is below SET, else the colour it had in BEFORE (the area one colour in BEFORE)
"""
import sys

from screen_stroke import pair


def columns(args):
    loaded = pair(args[0], args[1])
    if loaded is None:
        return 1
    a, b, (left, top, right, bottom) = loaded
    w, h, x0, y0, x1, y1, origin, period, count = map(int, args[2:11])
    dx, dy = (right - left - 1) / w, (bottom - top - 1) / h
    pa, pb = a.load(), b.load()

    def centre(x, y):
        return left + 1 + int((x + 0.5) * dx), top + 1 + int((y + 0.5) * dy)

    ink = pa[centre(origin, y0)]
    paper = pa[centre(x0, y0)]
    if ink == paper:
        print(f"FAIL the pattern's colour {ink} is the area's own")
        return 1
    wrong = 0
    for y in range(y0, y1 + 1):
        for x in range(x0, x1 + 1):
            want = ink if (x - origin) % period < count else paper
            for sy in range(top + 1 + int(y * dy + 0.5), top + 1 + int((y + 1) * dy - 0.5)):
                for sx in range(left + 1 + int(x * dx + 0.5), left + 1 + int((x + 1) * dx - 0.5)):
                    if pa[sx, sy] != paper:
                        print(f"FAIL picture pixel ({x}, {y}) wasn't {paper} before")
                        return 1
                    wrong += pb[sx, sy] != want
    if wrong:
        print(f"FAIL {wrong} screen pixels of the area don't follow the pattern")
        return 1
    print(f"ok   the area shows {count} of every {period} columns in {ink} from column {origin}, the rest {paper}")
    return 0


if __name__ == "__main__":
    sys.exit({"columns": columns}[sys.argv[1]](sys.argv[2:]))
