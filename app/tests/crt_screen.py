#!/usr/bin/python3
"""The CRT checks of the real window, on what crt_window_check.js reports.

    crt_screen.py ready REPORT.json TUBE AFTER
        prints the tube's drawings and exits 0 once the report holds the tube as it stays after more
        than AFTER drawings; exits 1 while it doesn't, 2 when the page failed to work it out.
    crt_screen.py judge REPORT.json TUBE DRAWN SCREENSHOT.png WINDOW_X WINDOW_Y
        exits 0 when the screen shows the tube's reference at its 50 points (within 2 a channel);
        3 when the page drew the tube again since DRAWN (the screenshot proves nothing: take another).

TUBE is "crt" (the CRT view), "docked" (the docked preview's CRT TV) or "popout" (the preview
window's); WINDOW_X and WINDOW_Y are where the client area of the tube's window starts on the screen.
"""
import json
import math
import sys

from PIL import Image

TOLERANCE = 2


def load(path):
    try:
        with open(path) as f:
            return json.load(f)
    except (OSError, ValueError):
        return None


def ready(report_path, tube, after):
    report = load(report_path)
    entry = (report or {}).get("tubes", {}).get(tube)
    if not entry:
        return 1
    if "error" in entry:
        print(f"FAIL the page couldn't work out the {tube} tube: {entry['error']}", file=sys.stderr)
        return 2
    if entry["drawn"] <= after:
        return 1
    print(entry["drawn"])
    return 0


def judge(report_path, tube, drawn, screenshot, wx, wy):
    report = load(report_path)
    entry = report["tubes"].get(tube)
    if report["counts"].get(tube) != drawn or not entry or entry["drawn"] != drawn:
        print(f"the page drew the {tube} tube again ({report['counts'].get(tube)} drawings, not {drawn})")
        return 3
    screen = Image.open(screenshot).convert("RGB")
    px = screen.load()
    left, top, width, height = entry["rect"]
    cw, ch = entry["canvas"]
    worst = 0
    wrong = []
    # The page puts a canvas at a fractional place on the next whole pixel from a half up.
    ox, oy = math.floor(wx + left + 0.5), math.floor(wy + top + 0.5)
    for (x, y), want in zip(entry["points"], entry["want"]):
        sx = ox + math.floor((x + 0.5) * width / cw)
        sy = oy + math.floor((y + 0.5) * height / ch)
        shown = px[sx, sy]
        d = max(abs(s - w) for s, w in zip(shown, want))
        worst = max(worst, d)
        if d > TOLERANCE:
            wrong.append(f"({x}, {y}) the reference {want}, the screen at ({sx}, {sy}) {list(shown)}")
    print(f"{tube}: canvas {cw} x {ch}, beam {entry['beam']}, drawing {drawn}; {len(entry['points'])} points, "
          f"at most {worst:.2f} from the reference")
    if len(entry["points"]) < 50:
        print(f"FAIL only {len(entry['points'])} points of the {tube} tube are uncovered")
        return 1
    if wrong:
        print(f"FAIL {len(wrong)} of {len(entry['points'])} points differ, e.g. " + "; ".join(wrong[:4]))
        return 1
    return 0


def main():
    if len(sys.argv) == 5 and sys.argv[1] == "ready":
        return ready(sys.argv[2], sys.argv[3], int(sys.argv[4]))
    if len(sys.argv) == 8 and sys.argv[1] == "judge":
        return judge(sys.argv[2], sys.argv[3], int(sys.argv[4]), sys.argv[5], int(sys.argv[6]), int(sys.argv[7]))
    print(__doc__, file=sys.stderr)
    return 2


if __name__ == "__main__":
    sys.exit(main())
