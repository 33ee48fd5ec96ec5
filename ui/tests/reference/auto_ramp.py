#!/usr/bin/python3
"""The automatic ramp read from its rule alone, for the front end's fill styles to be held against:
a palette's CIELAB values (sRGB companding, the sRGB matrix, white 0.9505 / 1 / 1.089, the 0.008856
knee) and the ramp from every colour to every other, once with every colour allowed and once with
each odd colour left out in turn.

    auto_ramp.py '[[r, g, b], ...]'    prints {"lab": [...], "ramps": {"s e": [...], "s e -c": [...]}}
"""
import json
import math
import sys


def linear(c):
    v = c / 255
    return v / 12.92 if v <= 0.04045 else ((v + 0.055) / 1.055) ** 2.4


def f(t):
    return t ** (1 / 3) if t > 0.008856 else 7.787 * t + 16 / 116


def lab(rgb):
    r, g, b = (linear(c) for c in rgb)
    x = (0.4124 * r + 0.3576 * g + 0.1805 * b) / 0.9505
    y = 0.2126 * r + 0.7152 * g + 0.0722 * b
    z = (0.0193 * r + 0.1192 * g + 0.9505 * b) / 1.089
    return [116 * f(y) - 16, 500 * (f(x) - f(y)), 200 * (f(y) - f(z))]


def ramp(labs, s, e, allowed):
    d = [labs[e][k] - labs[s][k] for k in range(3)]
    dd = sum(v * v for v in d) or 1
    joined = []
    for c, lc in enumerate(labs):
        if c in (s, e) or not allowed[c]:
            continue
        w = sum((lc[k] - labs[s][k]) * d[k] for k in range(3)) / dd
        if not 0.04 < w < 0.96:
            continue
        off = math.sqrt(sum((lc[k] - (labs[s][k] + w * d[k])) ** 2 for k in range(3)))
        if off < 0.28 * math.sqrt(dd) + 6:
            joined.append((w, c))
    # Python's sort is stable, as the ramp's order of equal w is the colour order.
    return [s] + [c for _, c in sorted(joined, key=lambda j: j[0])] + [e]


def main():
    palette = json.loads(sys.argv[1])
    labs = [lab(rgb) for rgb in palette]
    n = len(palette)
    ramps = {}
    for s in range(n):
        for e in range(n):
            ramps[f"{s} {e}"] = ramp(labs, s, e, [True] * n)
            for c in range(1, n, 2):
                ramps[f"{s} {e} -{c}"] = ramp(labs, s, e, [k != c for k in range(n)])
    print(json.dumps({"lab": labs, "ramps": ramps}))


if __name__ == "__main__":
    main()
