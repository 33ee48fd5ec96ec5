#!/usr/bin/python3
"""The back end's error diffusion of a few small pieces, for the page's own dither to be held
against (src/paint/piece_dither.test.ts): `dither_piece` answered by vardello-call for crops of
grace_hopper.jpg and ImageMagick's seeded plasma and a seeded random strip, by the kernels whose
rarely taken branches once told the two apart, on the colodore palette with every colour allowed.

    diffusion_pieces.py VARDELLO_CALL > diffusion_pieces.json

Each piece's pixels are kept in the file (base64 of its RGB bytes), each answer as one hex digit a
pixel, so the test needs neither ImageMagick nor the back end.
"""
import base64
import json
import os
import struct
import subprocess
import sys
import tempfile

GRACE = "/usr/share/matplotlib/mpl-data/sample_data/grace_hopper.jpg"
PALETTE = ["000000", "FFFFFF", "813338", "75CEC8", "8E3C97", "56AC4D", "2E2C9B", "EDF171",
           "8E5029", "553800", "C46C71", "4A4A4A", "7B7B7B", "A9FF9F", "706DEB", "B2B2B2"]
SQUARE_KERNELS = ["floyd", "sierra", "sierra2", "sierralite", "burkes"]


def crop(source, w, h, x, y):
    """A w × h crop of an ImageMagick picture as RGB bytes."""
    return subprocess.run(["convert", *source, "-crop", f"{w}x{h}+{x}+{y}", "+repage", "-depth", "8", "rgb:-"],
                          check=True, capture_output=True).stdout


def random_strip(w, h):
    """The browser test's seeded random piece, its first h rows."""
    seed, out = 12345, bytearray()
    for _ in range(w * h * 3):
        seed = (seed * 1103515245 + 12345) % 2 ** 32
        out.append(seed >> 24)
    return bytes(out)


def main():
    call = sys.argv[1]
    pieces = {
        "grace_hopper.jpg 24x16+240+144": (24, 16, crop([GRACE], 24, 16, 240, 144)),
        "grace_hopper.jpg 24x16+96+288": (24, 16, crop([GRACE], 24, 16, 96, 288)),
        "plasma seed 3 160x120, 24x16+16+16": (24, 16, crop(["-seed", "3", "-size", "160x120", "plasma:"], 24, 16, 16, 16)),
        "random 64x2": (64, 2, random_strip(64, 2)),
    }
    cases = []
    for name in list(pieces)[:3]:
        cases += [(name, method, 1, [1, 1]) for method in SQUARE_KERNELS]
        cases.append((name, "floyd", 1, [1, 2]))
    # A near tie that only the same float steps break the same way.
    cases.append(("random 64x2", "sierralite", 0.75, [1, 1]))

    palette = [[int(h[k:k + 2], 16) for k in (0, 2, 4)] for h in PALETTE]
    work = tempfile.mkdtemp()
    lines = []
    for n, (name, method, amount, px) in enumerate(cases):
        w, h, rgb = pieces[name]
        body = os.path.join(work, f"body{n}.bin")
        with open(body, "wb") as f:
            f.write(struct.pack(f"<{w * h * 3}f", *rgb) + bytes([1]) * (w * h))
        args = {"w": w, "h": h, "method": method, "amount": amount, "px": px, "palette": palette,
                "allowed": 65535, "spread": 0.15}
        lines.append(json.dumps({"cmd": "dither_piece", "args": args, "body": body}))
    replies = subprocess.run([call, "--data-folder", work, "--payload", work], input="\n".join(lines) + "\n",
                             check=True, capture_output=True, text=True).stdout.splitlines()
    out = []
    for n, ((name, method, amount, px), reply) in enumerate(zip(cases, replies, strict=True)):
        if "error" in json.loads(reply):
            raise SystemExit(f"dither_piece failed: {reply}")
        w, h, _ = pieces[name]
        with open(os.path.join(work, f"{n + 1}.bin"), "rb") as f:
            indexes = f.read()
        if len(indexes) != w * h or max(indexes) > 15:
            raise SystemExit(f"dither_piece answered {len(indexes)} bytes for {w} x {h}")
        out.append({"piece": name, "method": method, "amount": amount, "px": px,
                    "indexes": "".join(f"{v:x}" for v in indexes)})
    # One line a palette, piece and case.
    items = [f'"{name}": {json.dumps({"w": w, "h": h, "rgb": base64.b64encode(rgb).decode()})}' for name, (w, h, rgb) in pieces.items()]
    sys.stdout.write(f'{{"palette": {json.dumps(palette)},\n "pieces": {{\n  ' + ",\n  ".join(items) + "},\n"
                     ' "cases": [\n  ' + ",\n  ".join(json.dumps(c) for c in out) + "]}\n")


main()
