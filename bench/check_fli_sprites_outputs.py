#!/usr/bin/python3
"""Checks the hiresfli and koalafli outputs that `vardello-bench --out` writes: each data file
NAME.MODE.hfli.bin / NAME.MODE.kfli.bin, rendered by its published layout alone
(check_fli_sprites_layout.py), must show exactly the picture of NAME.MODE.png, read through the
palette (colodore unless --palette gives another's 16 hex colours).

usage: check_fli_sprites_outputs.py [--palette HEX16] DIR...
Exit status 1 when a rendering differs or a data file has no PNG beside it.
"""
import glob
import os
import sys

from PIL import Image

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from check_fli_sprites_layout import render  # noqa: E402

COLODORE = ("000000 FFFFFF 813338 75CEC8 8E3C97 56AC4D 2E2C9B EDF171 "
            "8E5029 553800 C46C71 4A4A4A 7B7B7B A9FF9F 706DEB B2B2B2")


def palette_of(text):
    colours = text.split()
    if len(colours) != 16:
        raise SystemExit("a palette is 16 hex colours")
    return {tuple(int(c[i:i + 2], 16) for i in (0, 2, 4)): n for n, c in enumerate(colours)}


def check(data_path, palette):
    stem = data_path.rsplit(".", 2)[0]
    png_path = stem + ".png"
    if not os.path.exists(png_path):
        print("%s: no %s" % (data_path, png_path))
        return False
    with open(data_path, "rb") as f:
        koala, shown = render(f.read())
    picture = Image.open(png_path).convert("RGB")
    w = 160 if koala else 320
    if picture.size != (w, 200):
        print("%s: the PNG is %s, not %d x 200" % (png_path, picture.size, w))
        return False
    px, sx = picture.load(), shown.load()
    bad = 0
    for y in range(200):
        for x in range(w):
            expected = palette.get(px[x, y])
            got = [sx[s, y] for s in ((2 * x, 2 * x + 1) if koala else (x,))]
            if expected is None or any(g != expected for g in got):
                if bad < 5:
                    print("%s: pixel (%d, %d) shows %s, the PNG %s" % (data_path, x, y, got, px[x, y]))
                bad += 1
    if bad:
        print("%s: %d pixels differ" % (data_path, bad))
    return bad == 0


def main(argv):
    palette = palette_of(COLODORE)
    if len(argv) > 2 and argv[1] == "--palette":
        palette = palette_of(argv[2].replace(",", " "))
        argv = argv[:1] + argv[3:]
    if len(argv) < 2:
        print(__doc__)
        return 2
    files = sorted(f for d in argv[1:] for pattern in ("*.hfli.bin", "*.kfli.bin")
                   for f in glob.glob(os.path.join(d, pattern)))
    if not files:
        print("no hiresfli or koalafli data in %s" % " ".join(argv[1:]))
        return 1
    failed = [f for f in files if not check(f, palette)]
    print("%d of %d data files show their PNG's picture" % (len(files) - len(failed), len(files)))
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
