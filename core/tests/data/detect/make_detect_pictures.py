#!/usr/bin/python3
"""Screenshots of C64 pictures for the detection tests, enlarged and framed by ImageMagick.

Run from anywhere: /usr/bin/python3 make_detect_pictures.py. It draws two pictures that keep the
C64's cell rules in the Colodore colours (a hires one, 2 colours a 8 x 8 cell, and a multicolor
one, a shared black background and 3 colours a 4 x 8 cell, no light blue anywhere), then lets
ImageMagick make the screenshots:
  hires_x2.png        the hires picture at -scale 200% (640 x 400)
  koala_framed.png    the multicolor picture at double width framed in light blue to 384 x 272
                      with the picture at (32, 36), as an emulator shows it
  koala_own_width.png the multicolor picture at its own width (160 x 200)
"""

import subprocess
import tempfile
from pathlib import Path

from PIL import Image

HERE = Path(__file__).resolve().parent
COLODORE = [int(c, 16) for c in
            "000000 FFFFFF 813338 75CEC8 8E3C97 56AC4D 2E2C9B EDF171 8E5029 553800 C46C71 4A4A4A 7B7B7B A9FF9F "
            "706DEB B2B2B2".split()]
LIGHT_BLUE = "#706DEB"


def rgb(index):
    c = COLODORE[index]
    return (c >> 16, (c >> 8) & 255, c & 255)


def hires_picture():
    picture = Image.new("RGB", (320, 200))
    for y in range(200):
        for x in range(320):
            cx, cy = x // 8, y // 8
            a = (cx + cy) % 16
            b = (cx * 3 + cy * 5 + 1) % 16
            if b == a:
                b = (a + 1) % 16
            picture.putpixel((x, y), rgb(a if (x * 7 + y * 3 + cx) % 5 < 2 else b))
    return picture


def koala_picture():
    allowed = [c for c in range(1, 16) if c != 14]  # 0 is the background, 14 the frame
    picture = Image.new("RGB", (160, 200))
    for y in range(200):
        for x in range(160):
            cx, cy = x // 4, y // 8
            k = cx * 7 + cy * 11
            own = [allowed[k % 14], allowed[(k + 3) % 14], allowed[(k + 8) % 14]]
            value = (x * 5 + y * 3 + cx) % 4
            picture.putpixel((x, y), rgb(0 if value == 0 else own[value - 1]))
    return picture


def magick(*args):
    subprocess.run(["convert", *args], check=True)


def main():
    with tempfile.TemporaryDirectory() as folder:
        hires = Path(folder) / "hires.png"
        koala = Path(folder) / "koala.png"
        hires_picture().save(hires)
        koala_picture().save(koala)
        magick(str(hires), "-scale", "200%", "-strip", "PNG24:" + str(HERE / "hires_x2.png"))
        magick(str(koala), "-scale", "200%x100%", "-bordercolor", LIGHT_BLUE, "-border", "32x36", "-strip",
               "PNG24:" + str(HERE / "koala_framed.png"))
        magick(str(koala), "-strip", "PNG24:" + str(HERE / "koala_own_width.png"))


if __name__ == "__main__":
    main()
