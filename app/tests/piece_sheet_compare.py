#!/usr/bin/python3
"""The cell-aware piece the command layer dithered through the real window's channel
(WORK/page_pieces.json's "remote", 20 x 12 colour indexes of a piece at (5, 9) of a koala
picture): at most three colours besides the background in each of its 4 x 8 cells, and on the
screen, inside its cyan frame, each pixel a 4 x 4 block of its colodore colour.

    piece_sheet_compare.py SCREENSHOT.png WORK    (exit 0 when they agree)
"""
import json
import sys

from PIL import Image

from fill_sheet_compare import frame_box

FRAME = (0, 255, 255)
COLODORE = [
    "000000", "FFFFFF", "813338", "75CEC8", "8E3C97", "56AC4D", "2E2C9B", "EDF171",
    "8E5029", "553800", "C46C71", "4A4A4A", "7B7B7B", "A9FF9F", "706DEB", "B2B2B2",
]
PIECE_W, PIECE_H, PIECE_X, PIECE_Y, SCALE = 20, 12, 5, 9, 4


def main():
    screen_path, work = sys.argv[1], sys.argv[2]
    meta = json.load(open(f"{work}/page_pieces.json", encoding="utf-8"))
    failed = False
    remote = meta["remote"]
    if len(remote) != PIECE_W * PIECE_H or any(not 0 <= v < 16 for v in remote):
        print("FAIL the command layer's piece isn't 20 x 12 colours")
        return 1
    cells = {}
    for y in range(PIECE_H):
        for x in range(PIECE_W):
            v = remote[y * PIECE_W + x]
            if v != 0:
                cells.setdefault(((x + PIECE_X) // 4, (y + PIECE_Y) // 8), set()).add(v)
    worst = max((len(s) for s in cells.values()), default=0)
    if worst > 3:
        print(f"FAIL a cell of the command layer's piece has {worst} colours besides the background")
        failed = True
    else:
        print(f"ok   the command layer's piece keeps at most {worst} colours besides the background in each cell")

    screen = Image.open(screen_path).convert("RGB")
    box = frame_box(screen, FRAME)
    if box is None:
        print("FAIL no cyan frame on the screen")
        return 1
    left, top, right, bottom = box
    if (right - left - 1, bottom - top - 1) != (PIECE_W * SCALE, PIECE_H * SCALE):
        print(f"FAIL the framed piece is {right - left - 1} x {bottom - top - 1}")
        return 1
    px = screen.load()
    wrong = 0
    for y in range(PIECE_H * SCALE):
        for x in range(PIECE_W * SCALE):
            want = COLODORE[remote[(y // SCALE) * PIECE_W + x // SCALE]]
            if px[left + 1 + x, top + 1 + y] != tuple(int(want[k:k + 2], 16) for k in (0, 2, 4)):
                wrong += 1
    if wrong:
        print(f"FAIL {wrong} screen pixels of the command layer's piece aren't its colours")
        failed = True
    else:
        print("ok   the command layer's piece shows on the screen, each pixel its colour")
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
