#!/usr/bin/python3
"""Checks the AFLI and FLI pictures that `vardello-bench --out` writes.

For NAME.afli.screen.png (296 x 200): every 8 x 1 cell line holds at most two colours, and on lines
196-199, which share one screen line, every 8 x 4 cell does.

For NAME.fli.screen.png (296 x 200 screen pixels, each wide pixel two of them): one background serves
the whole picture, and each 4 x 8 cell (wide pixels) has one colour more for all its lines and two
more for each line (lines 196-199 share one pair).

Beside each PNG, the FLI files written for it are decoded by their published layout (load
address, then C64 memory: AFLI $4000 screens, $6000 bitmap; Blackmail FLI $3B00 line backgrounds,
$3C00 colour RAM, $4000 screens, $6000 bitmap; FLI Designer the same from $3C00, background
black) and must show the PNG's picture exactly, leaving out the FLI bug's 24 left pixels.

usage: check_fli_colours.py PNG...   (exit status 1 when a picture breaks its limit)
"""
import os
import sys

from PIL import Image


def pixels_of(path):
    img = Image.open(path).convert("RGB")
    w, h = img.size
    px = img.load()
    return w, h, [[px[x, y] for x in range(w)] for y in range(h)]


def screen_line(y):
    return min(y, 196)


def line_groups():
    """Pixel lines grouped by the screen line they show: 0 ... 195 alone, 196-199 together."""
    return [[y] for y in range(196)] + [[196, 197, 198, 199]]


def check_afli(rows):
    w = len(rows[0])
    bad = 0
    for group in line_groups():
        for cx in range(0, w, 8):
            colours = {rows[y][x] for y in group for x in range(cx, cx + 8)}
            bad += len(colours) > 2
    return bad == 0, f"{bad} cell lines with more than two colours"


def check_fli(rows):
    w = len(rows[0])
    wide = [[row[2 * x] for x in range(w // 2)] for row in rows]
    if any(row[2 * x] != row[2 * x + 1] for row in rows for x in range(w // 2)):
        return False, "a wide pixel shows two colours"
    every = {c for row in wide for c in row}
    groups = line_groups()
    for bg in sorted(every):
        ok = True
        for cy in range(25):
            cell_groups = [g for g in groups if cy * 8 <= g[0] < cy * 8 + 8]
            for cx in range(0, len(wide[0]), 4):
                line_sets = [{wide[y][x] for y in g for x in range(cx, cx + 4)} - {bg} for g in cell_groups]
                cell = set().union(*line_sets)
                if not any(all(len(s - {c}) <= 2 for s in line_sets) for c in cell | {None}):
                    ok = False
                    break
            if not ok:
                break
        if ok:
            return True, f"background {bg}"
    return False, "no background leaves every cell one colour and two a line"


def palette_colours(path):
    import json
    note = Image.open(path).info.get("Vardello")
    return [tuple(c) for c in json.loads(note)["palette"]]


def decode_file(path, palette):
    """The picture an FLI file shows, the FLI bug's columns left out, in palette RGB."""
    data = open(path, "rb").read()
    load = data[0] | data[1] << 8
    memory = bytearray(0x10000)
    memory[load:load + len(data) - 2] = data[2:]
    hires = load == 0x4000
    rows = []
    for y in range(200):
        line = screen_line(y)
        screen = 0x4000 + 0x400 * (line % 8)
        background = memory[0x3B00 + y] & 15 if load == 0x3B00 else 0
        row = []
        for c in range(3, 40):
            pair = memory[screen + 40 * (line // 8) + c]
            upper, lower = pair >> 4, pair & 15
            bits = memory[0x6000 + 320 * (y // 8) + 8 * c + y % 8]
            if hires:
                row += [palette[upper if bits >> (7 - j) & 1 else lower] for j in range(8)]
            else:
                ram = memory[0x3C00 + 40 * (y // 8) + c] & 15
                for j in range(4):
                    v = bits >> (6 - 2 * j) & 3
                    colour = palette[[background, upper, lower, ram][v]]
                    row += [colour, colour]
        rows.append(row)
    return rows


def main(paths):
    status = 0
    for path in paths:
        stem = path[: -len(".screen.png")] if path.endswith(".screen.png") else path[: -len(".png")]
        mode = stem.rsplit(".", 1)[-1]
        w, h, rows = pixels_of(path)
        if (w, h) != (296, 200):
            print(f"{path}: {w} x {h}, not 296 x 200")
            status = 1
            continue
        ok, why = check_afli(rows) if mode == "afli" else check_fli(rows)
        files = []
        palette = palette_colours(path)
        for ext in ("afl", "bml", "fli"):
            if os.path.exists(f"{stem}.{ext}"):
                same = decode_file(f"{stem}.{ext}", palette) == rows
                files.append(f".{ext} {'matches' if same else 'DIFFERS'}")
                ok = ok and same
        if not files:
            ok = False
            files.append("no FLI file")
        print(f"{path}: {'ok' if ok else 'FAILED'}: {why}; {', '.join(files)}")
        status |= 0 if ok else 1
    return status


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
