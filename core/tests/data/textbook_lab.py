#!/usr/bin/env python3
"""sRGB (D65) to CIELAB by the textbook formulas, in double precision.

An independent check of the engine's single-precision converter. Reads colours as RRGGBB arguments and
prints one line "L a b" per colour.  Uses the IEC 61966-2-1 transfer, the sRGB-to-XYZ matrix
and D65 white as Lindbloom tabulates them, and the CIE's exact epsilon and kappa.

With --transfer instead: the transfer alone, one line a byte value 0 to 255, its linear light
to 17 significant digits (what the engine's and the front end's transfers are both held to).
"""
import sys

M = ((0.4124564, 0.3575761, 0.1804375),
     (0.2126729, 0.7151522, 0.0721750),
     (0.0193339, 0.1191920, 0.9503041))
WHITE = (0.95047, 1.0, 1.08883)
EPS = 216 / 24389
KAPPA = 24389 / 27


def linear(c):
    v = c / 255
    return v / 12.92 if v <= 0.04045 else ((v + 0.055) / 1.055) ** 2.4


def f(t):
    return t ** (1 / 3) if t > EPS else (KAPPA * t + 16) / 116


if sys.argv[1:] == ["--transfer"]:
    for c in range(256):
        print(f"{linear(c):.17g}")
    sys.exit(0)

for colour in sys.argv[1:]:
    rgb = [linear(int(colour[i:i + 2], 16)) for i in (0, 2, 4)]
    xyz = [sum(m * c for m, c in zip(row, rgb)) / w for row, w in zip(M, WHITE)]
    fx, fy, fz = (f(t) for t in xyz)
    print(f"{116 * fy - 16:.6f} {500 * (fx - fy):.6f} {200 * (fy - fz):.6f}")
