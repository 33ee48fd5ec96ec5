#!/usr/bin/python3
"""Screenshots of a stroke painted on the picture in the real window, the picture found by the
view's border around it (as screen_picture.py does) and W x H picture pixels in it.

    screen_stroke.py at SCREEN W H X Y                    prints the screen point of pixel (X, Y)
    screen_stroke.py cells BEFORE AFTER W H CW CH X0 Y0 X1 Y1
        exit 0 when the picture changed, and only inside the CW x CH cells that the straight
        line from (X0, Y0) to (X1, Y1) crosses
    screen_stroke.py same A B                             exit 0 when the picture areas are equal
    screen_stroke.py filled BEFORE AFTER W H X0 Y0 X1 Y1 RX RY
        exit 0 when every screen pixel of picture pixels (X0, Y0)-(X1, Y1) in AFTER has the colour
        pixel (RX, RY) has in BEFORE, and had another colour in BEFORE
    screen_stroke.py copied BEFORE AFTER W H X0 Y0 X1 Y1 TX TY [PNG]
        exit 0 when, at each pixel centre, picture pixels (X0, Y0)-(X1, Y1) of BEFORE show in AFTER
        moved to (TX, TY), and (with PNG, one pixel per picture pixel of that rectangle) the PNG's
        colours are BEFORE's there (within 1 a channel)
    screen_stroke.py painted BEFORE AFTER W H X0 Y0 X1 Y1 RX RY X,Y...
        exit 0 when, at the pixel centres of picture pixels (X0, Y0)-(X1, Y1), exactly the pixels
        X,Y listed changed, each to the colour pixel (RX, RY) has in BEFORE
    screen_stroke.py corner SCREEN X Y                    prints the window's bottom right corner
        (the last column and row, from the point inside it, that are not the black screen)
"""
import sys

from PIL import Image

from screen_picture import border_box


def load(path):
    screen = Image.open(path).convert("RGB")
    box = border_box(screen)
    if box is None:
        raise SystemExit(f"FAIL no picture border found on {path}")
    return screen, box


def line(x0, y0, x1, y1):
    """The pixels of Bresenham's line, both ends included."""
    dx, dy = abs(x1 - x0), -abs(y1 - y0)
    sx, sy = (1 if x0 < x1 else -1), (1 if y0 < y1 else -1)
    err, out = dx + dy, []
    while True:
        out.append((x0, y0))
        if (x0, y0) == (x1, y1):
            return out
        e2 = 2 * err
        if e2 >= dy:
            err += dy
            x0 += sx
        if e2 <= dx:
            err += dx
            y0 += sy


def centres(box, w, h):
    """The screen point at the centre of each picture pixel (x, y) of a W x H picture in BOX."""
    left, top, right, bottom = box
    dx, dy = (right - left - 1) / w, (bottom - top - 1) / h
    return lambda x, y: (left + 1 + int((x + 0.5) * dx), top + 1 + int((y + 0.5) * dy))


def pair(a_path, b_path):
    """Two screenshots whose pictures lie in the same place, and that place; None when they don't."""
    a, box = load(a_path)
    b, box2 = load(b_path)
    if box != box2:
        print(f"FAIL the picture moved: {box} then {box2}")
        return None
    return a, b, box


def at(args):
    _, (left, top, right, bottom) = load(args[0])
    w, h, x, y = map(int, args[1:5])
    dx, dy = (right - left - 1) / w, (bottom - top - 1) / h
    print(f"{left + 1 + int((x + 0.5) * dx)} {top + 1 + int((y + 0.5) * dy)}")
    return 0


def judge_cells(changes, crossed, cw, ch, unit, area):
    """Changes (picture x, y, where) against the cells a stroke crossed: all inside, and some."""
    inside = outside = 0
    where = []
    for px, py, place in changes:
        if (px // cw, py // ch) in crossed:
            inside += 1
        else:
            outside += 1
            if len(where) < 5:
                where.append(place)
    print(f"{inside} {unit} pixels changed inside the {len(crossed)} crossed cells, {outside} outside")
    if outside:
        print("FAIL changes outside the crossed cells, e.g. " + "; ".join(where))
        return 1
    if inside == 0:
        print(f"FAIL the {area} did not change")
        return 1
    print(f"ok   the {area} changed only inside the cells the stroke crossed")
    return 0


def cells(args):
    loaded = pair(args[0], args[1])
    if loaded is None:
        return 1
    a, b, box = loaded
    w, h, cw, ch, x0, y0, x1, y1 = map(int, args[2:10])
    left, top, right, bottom = box
    dx, dy = (right - left - 1) / w, (bottom - top - 1) / h
    crossed = {(x // cw, y // ch) for x, y in line(x0, y0, x1, y1)}
    pa, pb = a.load(), b.load()

    def changes():
        for sy in range(top + 1, bottom):
            for sx in range(left + 1, right):
                if pa[sx, sy] != pb[sx, sy]:
                    px, py = int((sx - left - 1) / dx), int((sy - top - 1) / dy)
                    yield px, py, f"screen ({sx}, {sy}) = pixel ({px}, {py})"

    return judge_cells(changes(), crossed, cw, ch, "screen", "picture")


def same(args):
    loaded = pair(args[0], args[1])
    if loaded is None:
        return 1
    a, b, (left, top, right, bottom) = loaded
    crop = (left, top, right + 1, bottom + 1)
    differ = sum(1 for p, q in zip(a.crop(crop).getdata(), b.crop(crop).getdata()) if p != q)
    if differ:
        print(f"FAIL {differ} screen pixels of the picture area differ")
        return 1
    print("ok   the picture areas are equal")
    return 0


def filled(args):
    loaded = pair(args[0], args[1])
    if loaded is None:
        return 1
    a, b, (left, top, right, bottom) = loaded
    w, h, x0, y0, x1, y1, rx, ry = map(int, args[2:10])
    dx, dy = (right - left - 1) / w, (bottom - top - 1) / h
    pa, pb = a.load(), b.load()
    centre = centres((left, top, right, bottom), w, h)
    want = pa[centre(rx, ry)]
    before = other = 0
    for y in range(y0, y1 + 1):
        for x in range(x0, x1 + 1):
            for sy in range(top + 1 + int(y * dy + 0.5), top + 1 + int((y + 1) * dy - 0.5)):
                for sx in range(left + 1 + int(x * dx + 0.5), left + 1 + int((x + 1) * dx - 0.5)):
                    before += pa[sx, sy] == want
                    other += pb[sx, sy] != want
    if before:
        print(f"FAIL {before} screen pixels of the area already had the colour {want}")
        return 1
    if other:
        print(f"FAIL {other} screen pixels of the area are not {want}")
        return 1
    print(f"ok   the area shows {want} everywhere")
    return 0


def copied(args):
    loaded = pair(args[0], args[1])
    if loaded is None:
        return 1
    a, b, box = loaded
    w, h, x0, y0, x1, y1, tx, ty = map(int, args[2:10])
    pa, pb = a.load(), b.load()
    centre = centres(box, w, h)
    png = Image.open(args[10]).convert("RGB").load() if len(args) > 10 else None
    moved = clipped = 0
    for y in range(y0, y1 + 1):
        for x in range(x0, x1 + 1):
            was = pa[centre(x, y)]
            moved += pb[centre(tx + x - x0, ty + y - y0)] != was
            if png is not None:
                clipped += any(abs(p - q) > 1 for p, q in zip(png[x - x0, y - y0], was))
    if clipped:
        print(f"FAIL {clipped} pixels of the clipboard's PNG are not the colours on the screen")
        return 1
    if moved:
        print(f"FAIL {moved} pixels at ({tx}, {ty}) don't show the copied colours")
        return 1
    print(f"ok   the {x1 - x0 + 1} x {y1 - y0 + 1} pixels copied from ({x0}, {y0}) show at ({tx}, {ty})")
    return 0


def painted(args):
    loaded = pair(args[0], args[1])
    if loaded is None:
        return 1
    a, b, box = loaded
    w, h, x0, y0, x1, y1, rx, ry = map(int, args[2:10])
    want = {tuple(map(int, p.split(","))) for p in args[10:]}
    pa, pb = a.load(), b.load()
    centre = centres(box, w, h)
    colour = pa[centre(rx, ry)]
    changed = {(x, y) for y in range(y0, y1 + 1) for x in range(x0, x1 + 1) if pa[centre(x, y)] != pb[centre(x, y)]}
    wrong = [p for p in want if pb[centre(*p)] != colour]
    if changed != want:
        print(f"FAIL changed but not drawn: {sorted(changed - want)[:6]}; drawn but unchanged: {sorted(want - changed)[:6]}")
        return 1
    if wrong:
        print(f"FAIL {len(wrong)} drawn pixels are not {colour}, e.g. {sorted(wrong)[:4]}")
        return 1
    print(f"ok   exactly the {len(want)} pixels drawn changed, to {colour}")
    return 0


def corner(args):
    screen = Image.open(args[0]).convert("RGB")
    px = screen.load()
    x, y = int(args[1]), int(args[2])
    w, h = screen.size
    right = next((i - 1 for i in range(x, w) if px[i, y] == (0, 0, 0)), w - 1)
    bottom = next((j - 1 for j in range(y, h) if px[x, j] == (0, 0, 0)), h - 1)
    print(f"{right} {bottom}")
    return 0


if __name__ == "__main__":
    sys.exit({"at": at, "cells": cells, "same": same, "filled": filled, "copied": copied, "painted": painted, "corner": corner}[sys.argv[1]](sys.argv[2:]))
