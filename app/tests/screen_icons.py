#!/usr/bin/python3
"""The icons of the toolbar and of the panels' and the preview's headers as the screen shows them:
each button's ink (the pixels that stand out from the button's own background, taken from the
ring of pixels along its edge), cut to the ink's bounds and scaled to 16 x 16, must be there (an
icon drawn) and differ from every other icon's. A symbol the fonts lack shows as the same empty
box in every button, which fails the second test.

    screen_icons.py REPORT.json X Y NAME=SCREENSHOT.png ...
X, Y: where the window's client area starts on the screen; NAME: a key of the report's "icons"
({icon: [left, top, width, height]} in CSS pixels), whose boxes are read off that screenshot.
Exit 0 when every icon is drawn and all differ.
"""
import json
import sys
from itertools import combinations

from PIL import Image

SIDE = 16
INK = 60  # a channel this far from the background is ink
MIN_INK = 10  # pixels of ink an icon has at the least
MIN_DIFFERENT = 12  # of the 256 scaled pixels, two icons differ in this many at the least


def ink_of(screen, box, scale, x0, y0):
    left, top, width, height = box
    # Inside a tool button, clear of its rounded corners; the small buttons whole.
    inset = 2 if min(width, height) >= 24 else 0
    l, t = round(x0 + (left + inset) * scale), round(y0 + (top + inset) * scale)
    r, b = round(x0 + (left + width - inset) * scale), round(y0 + (top + height - inset) * scale)
    crop = screen.crop((l, t, r, b))
    px = crop.load()
    w, h = crop.size
    ring = [px[x, 0] for x in range(w)] + [px[x, h - 1] for x in range(w)] + [px[0, y] for y in range(h)] + [px[w - 1, y] for y in range(h)]
    background = tuple(sorted(c[i] for c in ring)[len(ring) // 2] for i in range(3))
    mask = Image.new("L", (w, h), 0)
    m = mask.load()
    count = 0
    for y in range(h):
        for x in range(w):
            if max(abs(a - b) for a, b in zip(px[x, y], background)) > INK:
                m[x, y] = 255
                count += 1
    return mask, count


def main():
    with open(sys.argv[1]) as f:
        report = json.load(f)
    x0, y0 = int(sys.argv[2]), int(sys.argv[3])
    scale = report.get("dpr", 1) or 1
    icons = {}
    for arg in sys.argv[4:]:
        name, path = arg.split("=", 1)
        screen = Image.open(path).convert("RGB")
        for key, box in report["icons"][name].items():
            # The tools the two toolbars share are looked at once.
            if key in icons:
                continue
            mask, count = ink_of(screen, box, scale, x0, y0)
            icons[key] = (mask, count)
    failed = False
    scaled = {}
    for key, (mask, count) in sorted(icons.items()):
        bounds = mask.getbbox()
        if count < MIN_INK or bounds is None:
            print(f"FAIL {key} shows no icon ({count} pixels of ink)")
            failed = True
            continue
        scaled[key] = list(mask.crop(bounds).resize((SIDE, SIDE), Image.BILINEAR).point(lambda v: 255 if v >= 128 else 0).getdata())
    alike = []
    for a, b in combinations(sorted(scaled), 2):
        different = sum(1 for p, q in zip(scaled[a], scaled[b]) if p != q)
        if different < MIN_DIFFERENT:
            alike.append(f"{a} and {b} ({different} of {SIDE * SIDE} pixels differ)")
    if alike:
        print("FAIL icons that look alike: " + "; ".join(alike))
        failed = True
    if failed:
        return 1
    print(f"ok   {len(scaled)} icons drawn, each unlike the others: {', '.join(sorted(scaled))}")
    return 0


if __name__ == "__main__":
    sys.exit(main())
