#!/usr/bin/python3
"""Finds the picture on a screenshot by the view's border around it (as screen_picture.py does)
and checks the colour at the centre of each listed picture pixel against the expected blend,
within 3 a channel.

    screen_sketch.py SCREENSHOT.png EXPECTED.json   (exit 0 when every pixel agrees)
"""
import json
import sys

from PIL import Image

from screen_picture import border_box


def main():
    screen = Image.open(sys.argv[1]).convert("RGB")
    with open(sys.argv[2]) as f:
        expected = json.load(f)
    box = border_box(screen)
    if box is None:
        print("FAIL no picture border found on the screen")
        return 1
    left, top, right, bottom = box
    dx, dy = (right - left - 1) / expected["w"], (bottom - top - 1) / expected["h"]
    px = screen.load()
    wrong = []
    for p in expected["pixels"]:
        x = left + 1 + int((p["x"] + 0.5) * dx)
        y = top + 1 + int((p["y"] + 0.5) * dy)
        got = px[x, y]
        if any(abs(a - b) > 3 for a, b in zip(got, p["rgb"])):
            wrong.append(f"({p['x']}, {p['y']}) shows {got}, not {[round(v, 1) for v in p['rgb']]}")
    print(f"picture at ({left + 1}, {top + 1}), {dx:.3f} x {dy:.3f} screen pixels a pixel")
    if wrong:
        print(f"FAIL {len(wrong)} of {len(expected['pixels'])} sketch pixels differ: " + "; ".join(wrong[:5]))
        return 1
    print(f"ok   all {len(expected['pixels'])} sketch pixels show 0.8 of the sketch colour over the picture, within 3")
    return 0


if __name__ == "__main__":
    sys.exit(main())
