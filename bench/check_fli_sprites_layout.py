#!/usr/bin/python3
"""Reads the data bytes of a hiresfli or koalafli picture by their published layout alone and
checks that they show the given picture.

The layout (hiresfli 14,342 bytes; koalafli 15,343):
  0      bitmap, 8,000 bytes, cell by cell (byte 320 r + 8 c + j: line 8 r + j of cell (r, c))
  8000   screens 0-3, 1,000 bytes each: screen s holds the colours (upper << 4 | lower) of the
         line pairs 4 n + s; line pair 99 (lines 198-199) gets no badline and keeps line pair
         98's colours
  12000  koalafli only: colour RAM, 1,000 bytes, then the background byte at 13000
  then   $D025, $D026, the 36 bands' own colours, and the 36 sprite blocks (63 bytes and a 0)
Sprites: seven, multicolor and double height; sprite 0 at X 24 (screen x 0), sprites 1-6 double
width at X 48, 96, 144, 192, 240 and 32 with $D010 bit 6 (screen x 24, 72, ..., 264). Sprite s's
first band's top line is -2, 0, -4, -6, -8, -10, -12 (s = 0-6), each next one 42 lines lower;
sprites 0-5 have five bands, sprite 6 six; band e's block is the e-th. Sprite 0 is in front of
the bitmap; sprites 1-6 are in front in koalafli and behind the bitmap's set pixels in hiresfli.
Sprite pixel values: 0 transparent, 1 $D025, 2 the band's own colour, 3 $D026.

usage: check_fli_sprites_layout.py DATA SHOWN [PNG]
  DATA   the data bytes; SHOWN the picture's colour indexes, one byte a pixel (320 x 200 or
  160 x 200); PNG, if given, receives the rendering (colour index n as grey level 17 n).
Exit status 1 when the rendering differs from SHOWN.
"""
import sys

from PIL import Image

OFFSETS = [-2, 0, -4, -6, -8, -10, -12]
BANDS = [5, 5, 5, 5, 5, 5, 6]
SPRITE_X = [24, 48, 96, 144, 192, 240, 32]
D010 = 0x40


def render(data):
    if len(data) == 14342:
        koala, shared_at = False, 12000
    elif len(data) == 15343:
        koala, shared_at = True, 13001
    else:
        raise SystemExit("data of %d bytes is neither hiresfli nor koalafli" % len(data))
    owns_at = shared_at + 2
    blocks_at = owns_at + 36
    d025, d026 = data[shared_at] & 15, data[shared_at + 1] & 15
    background = data[13000] & 15 if koala else 0
    img = Image.new("L", (320, 200))
    px = img.load()
    foreground = [[False] * 320 for _ in range(200)]

    for y in range(200):
        pair = min(y // 2, 98)
        screen, row = pair % 4, pair // 4
        for x in range(320):
            c = x // 8
            colours = data[8000 + 1000 * screen + 40 * row + c]
            bits_byte = data[320 * (y // 8) + 8 * c + y % 8]
            if koala:
                m = (x % 8) // 2
                bits = (bits_byte >> (6 - 2 * m)) & 3
                colour = [background, colours >> 4, colours & 15, data[12000 + 40 * (y // 8) + c] & 15][bits]
                foreground[y][x] = bits >= 2
            else:
                bit = (bits_byte >> (7 - x % 8)) & 1
                colour = colours >> 4 if bit else colours & 15
                foreground[y][x] = bit == 1
            px[x, y] = colour

    entry = 0
    for sprite in range(7):
        x_reg = SPRITE_X[sprite] + (256 if (D010 >> sprite) & 1 else 0)
        left = x_reg - 24
        pixel_width = 2 if sprite == 0 else 4
        for band in range(BANDS[sprite]):
            top = OFFSETS[sprite] + 42 * band
            block = data[blocks_at + 64 * entry: blocks_at + 64 * entry + 63]
            own = data[owns_at + entry] & 15
            for y in range(max(top, 0), min(top + 42, 200)):
                j = (y - top) // 2
                for k in range(12):
                    value = (block[3 * j + k // 4] >> (6 - 2 * (k % 4))) & 3
                    if value == 0:
                        continue
                    colour = [0, d025, own, d026][value]
                    for dx in range(pixel_width):
                        x = left + k * pixel_width + dx
                        behind = sprite > 0 and not koala and foreground[y][x]
                        if not behind:
                            px[x, y] = colour
            entry += 1
    return koala, img


def main(argv):
    if len(argv) not in (3, 4):
        print(__doc__)
        return 2
    with open(argv[1], "rb") as f:
        data = f.read()
    with open(argv[2], "rb") as f:
        shown = f.read()
    koala, img = render(data)
    px = img.load()
    w = 160 if koala else 320
    if len(shown) != w * 200:
        print("the shown picture has %d pixels, not %d" % (len(shown), w * 200))
        return 1
    bad = 0
    for y in range(200):
        for x in range(w):
            expected = shown[y * w + x] & 15
            screen = [2 * x, 2 * x + 1] if koala else [x]
            got = [px[sx, y] for sx in screen]
            if any(g != expected for g in got):
                if bad < 10:
                    print("pixel (%d, %d): the data shows %s, the picture %d" % (x, y, got, expected))
                bad += 1
    if len(argv) == 4:
        img.point(lambda v: 17 * v).save(argv[3])
    if bad:
        print("%d pixels differ" % bad)
        return 1
    print("the data shows the picture (%s)" % ("koalafli" if koala else "hiresfli"))
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
