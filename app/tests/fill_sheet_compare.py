#!/usr/bin/python3
"""Finds the fill sheet on a screenshot by its 1 px magenta frame and compares it, pixel for
pixel, with Node's image of the sheet (NODE.rgba, w x h x 4 bytes, and NODE.json with its size
and regions). Every pixel outside the gradients must be equal; a gradient may differ in at most
0.1 % of its pixels (JavaScript engines may round atan2, pow and cbrt apart).

    fill_sheet_compare.py SCREENSHOT.png NODE    (exit 0 when they agree)
"""
import json
import sys

import numpy
from PIL import Image

FRAME = (255, 0, 255)


def frame_box(img, colour=FRAME):
    """The box of the pixels of the frame's colour on the screen, or None (numpy: a screenshot has
    two million pixels, too many to visit one by one in Python)."""
    ys, xs = numpy.nonzero((numpy.asarray(img)[:, :, :3] == numpy.array(colour, dtype=numpy.uint8)).all(axis=2))
    if not xs.size:
        return None
    return int(xs.min()), int(ys.min()), int(xs.max()), int(ys.max())


def main():
    screen = Image.open(sys.argv[1]).convert("RGB")
    meta = json.load(open(sys.argv[2] + ".json", encoding="utf-8"))
    w, h = meta["w"], meta["h"]
    node = Image.frombytes("RGBA", (w, h), open(sys.argv[2] + ".rgba", "rb").read()).convert("RGB")
    box = frame_box(screen)
    if box is None:
        print("FAIL no magenta frame on the screen")
        return 1
    left, top, right, bottom = box
    if (right - left - 1, bottom - top - 1) != (w, h):
        print(f"FAIL the framed sheet is {right - left - 1} x {bottom - top - 1}, Node's image {w} x {h}")
        return 1
    shown = screen.crop((left + 1, top + 1, right, bottom))
    sp, np_ = shown.load(), node.load()
    in_region = [[None] * w for _ in range(h)]
    for region in meta["regions"]:
        for y in range(region["y"], region["y"] + region["h"]):
            for x in range(region["x"], region["x"] + region["w"]):
                in_region[y][x] = region
    differ = {}
    for y in range(h):
        for x in range(w):
            if sp[x, y] != np_[x, y]:
                region = in_region[y][x]
                name = region["name"] if region else "between the regions"
                differ.setdefault(name, []).append((x, y, sp[x, y], np_[x, y]))
    failed = False
    exact = [r for r in meta["regions"] if not r["gradient"]]
    for region in meta["regions"]:
        found = differ.get(region["name"], [])
        share = len(found) / (region["w"] * region["h"])
        allowed = 0.001 if region["gradient"] else 0
        if share > allowed:
            failed = True
            x, y, got, want = found[0]
            print(f"FAIL {region['name']}: {len(found)} of {region['w'] * region['h']} pixels differ, "
                  f"e.g. ({x}, {y}) shows {got}, Node drew {want}")
        elif found:
            print(f"ok   {region['name']}: {len(found)} of {region['w'] * region['h']} pixels differ (at most 0.1 %)")
    if "between the regions" in differ:
        failed = True
        print(f"FAIL {len(differ['between the regions'])} pixels between the regions differ")
    gradients = [r["name"] for r in meta["regions"] if r["gradient"]]
    print(f"{'FAIL' if failed else 'ok  '} the sheet at ({left + 1}, {top + 1}), {w} x {h}: {len(exact)} regions "
          f"pixel for pixel, {len(gradients)} gradients within 0.1 %")
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
