#!/usr/bin/python3
"""The back end's error diffusion of a few small pieces, for the page's own dither to be held
against (src/paint/piece_dither.test.ts): `dither_piece` answered by vardello-call for crops of
grace_hopper.jpg and ImageMagick's seeded plasma and a seeded random strip, by the kernels whose
rarely taken branches once told the two apart, on the colodore palette with every colour allowed.
And its ordered pair map ("noise") at a few colours where the page's pair pick once parted from
it: pairs whose mix rounds to an end level (a tie the first pair keeps), a near tie between two
inner mixes, a threshold whose float is the pick's share, a wide cell whose mean rounds another
way as a float, a share whose float times the levels is exactly a half level (rounded up), and
one whose float falls just short of a half level by the C library's power in the palette's linear
light (on a palette of its own); each at the place on the map whose threshold shows the
difference.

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
PEPTO = ["000000", "FFFFFF", "68372B", "70A4B2", "6F3D86", "588D43", "352879", "B8C76F",
         "6F4F25", "433900", "9A6759", "444444", "6C6C6C", "9AD284", "6C5EB5", "959595"]
# A palette of its own: colour 9's linear green, back from Lab, is a power the C library rounds
# away from the nearest float.
CUSTOM = ["4122DC", "78E75E", "AF4C9E", "BA1AD1", "FD3169", "07740F", "44BAE1", "201077",
          "162CE6", "E756E0", "1A0696", "F2ED79", "113AE0", "FC74F1", "D3A5BC", "62DB6C"]
SQUARE_KERNELS = ["floyd", "sierra", "sierra2", "sierralite", "burkes"]
# The page's pair maps recorded here, by their level count.
PAIR_MAP_LEVELS = {"noise": 64}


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


def noise_threshold(fx, fy):
    """The page's white-noise map at (fx, fy) (src/fills/threshold_maps.ts), in its 32-bit steps."""
    m = 0xFFFFFFFF
    h = ((fx * 668265261) & m) ^ ((fy * 374761393) & m)
    h = ((h ^ (h >> 15)) * 2246822507) & m
    h = ((h ^ (h >> 13)) * 3266489909) & m
    return ((h ^ (h >> 16)) + 0.5) / 4294967297


def srgb_to_linear(c):
    u = c / 255
    return u / 12.92 if u <= 0.04045 else ((u + 0.055) / 1.055) ** 2.4


def linear_to_srgb(v):
    return (12.92 * v if v <= 0.0031308 else 1.055 * v ** (1 / 2.4) - 0.055) * 255


def wide_cells(rgb, w, h, gx):
    """The page's wide cells of gx columns: a lone pixel as it is, several by their mean in linear
    light taken back to sRGB (in doubles; the page sends them as floats)."""
    cols = (w + gx - 1) // gx
    out = []
    for y in range(h):
        for cx in range(cols):
            xs = range(cx * gx, min(w, cx * gx + gx))
            for k in range(3):
                values = [rgb[(y * w + x) * 3 + k] for x in xs]
                out.append(values[0] if len(values) == 1 else
                           linear_to_srgb(sum(srgb_to_linear(v) for v in values) / len(values)))
    return cols, out


def hexes(colours):
    return [[int(h[k:k + 2], 16) for k in (0, 2, 4)] for h in colours]


def main():
    call = sys.argv[1]
    pieces = {
        "grace_hopper.jpg 24x16+240+144": (24, 16, crop([GRACE], 24, 16, 240, 144)),
        "grace_hopper.jpg 24x16+96+288": (24, 16, crop([GRACE], 24, 16, 96, 288)),
        "plasma seed 3 160x120, 24x16+16+16": (24, 16, crop(["-seed", "3", "-size", "160x120", "plasma:"], 24, 16, 16, 16)),
        "random 64x2": (64, 2, random_strip(64, 2)),
        "RGB 143,61,152": (1, 1, bytes([143, 61, 152])),
        "RGB 153,104,89": (1, 1, bytes([153, 104, 89])),
        "RGB 99,122,187": (1, 1, bytes([99, 122, 187])),
        "RGB 89,120,90": (1, 1, bytes([89, 120, 90])),
        "RGB 145,5,55 and 244,5,55": (2, 1, bytes([145, 5, 55, 244, 5, 55])),
        "RGB 59,63,159": (1, 1, bytes([59, 63, 159])),
        "RGB 196,186,144 x 8": (8, 1, bytes([196, 186, 144]) * 8),
    }
    cases = []
    for name in list(pieces)[:3]:
        cases += [{"piece": name, "method": method, "amount": 1, "px": [1, 1]} for method in SQUARE_KERNELS]
        cases.append({"piece": name, "method": "floyd", "amount": 1, "px": [1, 2]})
    # A near tie that only the same float steps break the same way.
    cases.append({"piece": "random 64x2", "method": "sierralite", "amount": 0.75, "px": [1, 1]})
    # The pair map; x0, y0 place the piece on the map.
    noise = {"method": "noise", "amount": 1, "px": [1, 1], "allowed": 65535, "spread": 0.15}
    cases += [
        {"piece": "RGB 143,61,152", **noise, "amount": 0.25, "spread": 0.72, "allowed": 0xFAFA, "x0": 1621, "y0": 55},
        {"piece": "RGB 153,104,89", **noise, "palette": "pepto", "x0": 1230, "y0": 7},
        {"piece": "RGB 99,122,187", **noise, "x0": 0, "y0": 0},
        {"piece": "RGB 89,120,90", **noise, "x0": 58219, "y0": 64},
        {"piece": "RGB 145,5,55 and 244,5,55", **noise, "px": [2, 1], "gx": 2, "x0": 0, "y0": 0},
        # White and blue's share is 0.9765625, level 62.5 of 64: rounded up, the pair wins; rounded
        # down, blue and light grey would.
        {"piece": "RGB 59,63,159", **noise, "x0": 0, "y0": 0},
        # Colour 9 and 15's share is 0.58593744, just short of level 37.5: rounded down, 13 and 15
        # win; a share of 0.5859375 (one float up) would round up, and 9 and 15 would.
        {"piece": "RGB 196,186,144 x 8", **noise, "palette": "custom", "allowed": 0xA221, "x0": 0, "y0": 0},
    ]

    palettes = {"colodore": hexes(PALETTE), "pepto": hexes(PEPTO), "custom": hexes(CUSTOM)}
    work = tempfile.mkdtemp()
    lines = []
    for n, case in enumerate(cases):
        w, h, rgb = pieces[case["piece"]]
        cols, values = wide_cells(rgb, w, h, case.get("gx", 1))
        cells = cols * h
        data = struct.pack(f"<{cells * 3}f", *values) + bytes([1]) * cells
        args = {"w": cols, "h": h, "method": case["method"], "amount": case["amount"], "px": case["px"],
                "palette": palettes[case.get("palette", "colodore")], "allowed": case.get("allowed", 65535),
                "spread": case.get("spread", 0.15)}
        if case["method"] in PAIR_MAP_LEVELS:
            x0 = case["x0"] // case.get("gx", 1)
            data += struct.pack(f"<{cells}f", *(noise_threshold(x0 + i % cols, case["y0"] + i // cols)
                                                for i in range(cells)))
            args.update(method="ordered", map=case["method"], levels=PAIR_MAP_LEVELS[case["method"]])
        body = os.path.join(work, f"body{n}.bin")
        with open(body, "wb") as f:
            f.write(data)
        lines.append(json.dumps({"cmd": "dither_piece", "args": args, "body": body}))
    replies = subprocess.run([call, "--data-folder", work, "--payload", work], input="\n".join(lines) + "\n",
                             check=True, capture_output=True, text=True).stdout.splitlines()
    out = []
    for n, (case, reply) in enumerate(zip(cases, replies, strict=True)):
        if "error" in json.loads(reply):
            raise SystemExit(f"dither_piece failed: {reply}")
        w, h, _ = pieces[case["piece"]]
        gx = case.get("gx", 1)
        cols = (w + gx - 1) // gx
        with open(os.path.join(work, f"{n + 1}.bin"), "rb") as f:
            indexes = f.read()
        if len(indexes) != cols * h or max(indexes) > 15:
            raise SystemExit(f"dither_piece answered {len(indexes)} bytes for {cols} x {h}")
        # Each wide cell's answer over its pixels.
        pixels = [indexes[y * cols + x // gx] for y in range(h) for x in range(w)]
        out.append({**case, "indexes": "".join(f"{v:x}" for v in pixels)})
    # One line a palette, piece and case.
    items = [f'"{name}": {json.dumps({"w": w, "h": h, "rgb": base64.b64encode(rgb).decode()})}' for name, (w, h, rgb) in pieces.items()]
    sys.stdout.write(f'{{"palette": {json.dumps(palettes["colodore"])},\n "pepto": {json.dumps(palettes["pepto"])},\n'
                     f' "custom": {json.dumps(palettes["custom"])},\n'
                     ' "pieces": {\n  ' + ",\n  ".join(items) + "},\n"
                     ' "cases": [\n  ' + ",\n  ".join(json.dumps(c) for c in out) + "]}\n")


main()
