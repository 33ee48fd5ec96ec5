#!/usr/bin/python3
"""A text stamped in the real window, against vardello-call's coverage of the same text: every
picture pixel the coverage holds at 128 or more shows white on AFTER, every other one shows what it
showed on BEFORE. The picture is found by the view's border (as screen_picture.py finds it); each
picture pixel is judged by the screen pixels wholly inside it.

    screen_text.py CALL BEFORE AFTER W H PXW PXH CX CY   (the text centred on pixel CX, CY)
"""
import json
import sys

from PIL import Image

from screen_picture import border_box
from vardello_call import CallSession


def main():
    call, before_path, after_path = sys.argv[1:4]
    w, h, pxw, pxh, cx, cy = map(int, sys.argv[4:10])
    args = {"text": "VARDELLO", "font": "builtin:8x8", "size": 8, "spacing": 0, "bold": False, "px": [pxw, pxh]}
    session = CallSession(call)
    reply = session.ask("text", args)
    tw, th = reply["w"], reply["h"]
    cover = session.payload(tw * th)
    x0, y0 = cx - tw // 2, cy - th // 2
    covered = {(x0 + i % tw, y0 + i // tw) for i in range(tw * th) if cover[i] >= 128}
    print(f"the text {json.dumps(args)} is {tw} x {th} at ({x0}, {y0}): {len(covered)} pixels covered")

    before = Image.open(before_path).convert("RGB")
    after = Image.open(after_path).convert("RGB")
    box = border_box(before)
    if box is None or box != border_box(after):
        print(f"FAIL the picture's border: {box} then {border_box(after)}")
        return 1
    left, top, right, bottom = box
    dx, dy = (right - left - 1) / w, (bottom - top - 1) / h
    pa, pb = before.load(), after.load()
    wrong, where = 0, []
    for y in range(h):
        for x in range(w):
            for sy in range(top + 1 + int(y * dy + 0.5), top + 1 + int((y + 1) * dy - 0.5)):
                for sx in range(left + 1 + int(x * dx + 0.5), left + 1 + int((x + 1) * dx - 0.5)):
                    want = (255, 255, 255) if (x, y) in covered else pa[sx, sy]
                    if pb[sx, sy] != want:
                        wrong += 1
                        if len(where) < 5:
                            where.append(f"pixel ({x}, {y}) screen ({sx}, {sy}) {pb[sx, sy]} not {want}")
    if wrong:
        print(f"FAIL {wrong} screen pixels differ, e.g. " + "; ".join(where))
        return 1
    print("ok   white exactly where the text covers, the picture as before elsewhere")
    return 0


if __name__ == "__main__":
    sys.exit(main())
