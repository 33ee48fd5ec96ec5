#!/usr/bin/env python3
"""The colour indexes of a C64 bitmap, decoded from its published file layout.

  decode_bitmap_part.py koala|hires DATA OUT

Koala Painter (without its load address): 8,000 bytes of bitmap, 1,000 of screen, 1,000 of
colour RAM, 1 of background. A cell of 4 x 8 double-wide pixels is 8 bytes, top row first; each
byte holds 4 pixels, bits 7-6 the leftmost: 00 the background, 01 the screen's high nybble, 10
its low nybble, 11 the colour RAM's low nybble.

Hires (Art Studio's order without its load address): 8,000 bytes of bitmap, 1,000 of screen. A
cell of 8 x 8 pixels is 8 bytes, bit 7 the leftmost pixel: a set bit shows the screen's high
nybble, a clear one its low nybble.

Writes 320 x 200 bytes, one colour index a hires pixel, row by row (Koala pixels doubled).
"""

import sys

W, H = 320, 200


def decode(kind, data):
    out = bytearray(W * H)
    bitmap, screen = data[0:8000], data[8000:9000]
    if kind == "koala":
        colour_ram, background = data[9000:10000], data[10000] & 15
    for cy in range(25):
        for cx in range(40):
            cell = cy * 40 + cx
            for r in range(8):
                byte = bitmap[cell * 8 + r]
                y = cy * 8 + r
                if kind == "hires":
                    for x in range(8):
                        on = byte >> (7 - x) & 1
                        colour = screen[cell] >> 4 if on else screen[cell] & 15
                        out[y * W + cx * 8 + x] = colour
                else:
                    for p in range(4):
                        pair = byte >> (6 - 2 * p) & 3
                        colour = [background, screen[cell] >> 4, screen[cell] & 15, colour_ram[cell] & 15][pair]
                        out[y * W + cx * 8 + 2 * p] = colour
                        out[y * W + cx * 8 + 2 * p + 1] = colour
    return out


def main():
    kind, data_path, out_path = sys.argv[1:4]
    data = open(data_path, "rb").read()
    need = 10001 if kind == "koala" else 9000
    if kind not in ("koala", "hires") or len(data) < need:
        sys.exit(f"need {need} bytes of {kind} data")
    open(out_path, "wb").write(decode(kind, data))


if __name__ == "__main__":
    main()
