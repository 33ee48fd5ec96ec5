#!/usr/bin/python3
"""Compares half floats with numpy.float16's rounding of the same 32-bit floats.

    check_halves.py FLOATS HALVES

FLOATS holds little-endian 32-bit floats, HALVES the halves (little-endian 16-bit) an engine
made of them. NaN must stay NaN (its payload may differ); every other half must be equal.
"""

import sys

import numpy as np


def main():
    floats = np.fromfile(sys.argv[1], dtype="<f4")
    theirs = np.fromfile(sys.argv[2], dtype="<u2")
    if floats.size != theirs.size:
        print("%d floats but %d halves" % (floats.size, theirs.size))
        return 1
    with np.errstate(over="ignore", invalid="ignore"):
        ours = floats.astype(np.float16).view(np.uint16)
    nan = np.isnan(floats)
    their_nan = (theirs & 0x7C00 == 0x7C00) & (theirs & 0x03FF != 0)
    bad = np.nonzero((nan & ~their_nan) | (~nan & (ours != theirs)))[0]
    if bad.size:
        i = int(bad[0])
        print("%d of %d differ; first: float 0x%08x (%r): numpy 0x%04x, engine 0x%04x" % (
            bad.size, floats.size, int(floats[i:i + 1].view(np.uint32)[0]), float(floats[i]),
            int(ours[i]), int(theirs[i])))
        return 1
    print("%d halves equal" % floats.size)
    return 0


if __name__ == "__main__":
    sys.exit(main())
