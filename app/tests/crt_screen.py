#!/usr/bin/python3
"""Judges the CRT view's check in the real window: the page's pixels at 50 points against the
reference tube's (within 2 a channel), and the screen at those points against the page's pixels
(within 2).

    crt_screen.py REPORT.json SCREENSHOT.png WINDOW_X WINDOW_Y   (exit 0 when both agree)

The report is what crt_window_check.js wrote; WINDOW_X and WINDOW_Y are the window's client area
on the screen, where the page's viewport starts.
"""
import json
import sys

from PIL import Image

TOLERANCE = 2


def main():
    report = json.load(open(sys.argv[1]))
    if "error" in report:
        print(f"FAIL the page's check: {report['error']}")
        return 1
    screen = Image.open(sys.argv[2]).convert("RGB")
    wx, wy = int(sys.argv[3]), int(sys.argv[4])
    left, top, _, _ = report["rect"]
    ratio = report["ratio"]
    print(f"WebGL renderer: {report['renderer']}; {'8-bit' if report['eightBit'] else 'half-float'} targets; "
          f"canvas {report['canvas'][0]} x {report['canvas'][1]}; {report['info']}")
    px = screen.load()
    worst_ref = worst_screen = 0
    wrong = []
    for (x, y), got, want in zip(report["points"], report["got"], report["want"]):
        d = max(abs(g - w) for g, w in zip(got, want))
        worst_ref = max(worst_ref, d)
        if d > TOLERANCE:
            wrong.append(f"({x}, {y}) drew {got}, the reference {want}")
        sx, sy = round(wx + left + x / ratio), round(wy + top + y / ratio)
        shown = px[sx, sy]
        d = max(abs(s - g) for s, g in zip(shown, got))
        worst_screen = max(worst_screen, d)
        if d > TOLERANCE:
            wrong.append(f"({x}, {y}) drew {got}, the screen at ({sx}, {sy}) shows {list(shown)}")
    print(f"50 points: at most {worst_ref:.2f} from the reference, {worst_screen} from the screen")
    if wrong:
        print(f"FAIL {len(wrong)} disagreements, e.g. " + "; ".join(wrong[:5]))
        return 1
    print("ok   the tube's pixels agree with the reference and the screen")
    return 0


if __name__ == "__main__":
    sys.exit(main())
