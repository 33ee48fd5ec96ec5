#!/usr/bin/python3
"""An outside model of "dither_piece", written from the command's description alone.

Textbook sRGB and CIELAB (D65) in float32 with numpy; the palette in linear light is its Lab
taken back to sRGB (by the exact inverse of the forward matrix) and then made linear again. The
model dithers a seeded ImageMagick plasma of 64 x 32 in the colodore palette with nearest colour
(without and with koala cells: 4 x 8, three own colours, black free, some context pixels and
some pixels of no role), and ordered on bayer4 (spread 0.15 and 0) and on a pair map (16 levels
and 1), and compares every pixel with what vardello-call answers.

Where the model's own best two choices lie within 1e-4 (relative) of each other, the pixel (or
the cell) is a tie and left out: the engine rounds a few float operations in another order. The
ties must stay under 0.5 % of the pixels.

  piece_dither_model.py VARDELLO_CALL
"""

import itertools
import json
import os
import struct
import subprocess
import sys
import tempfile

import numpy as np

F = np.float32
W, H = 64, 32
TIE = 1e-4
COLODORE = "000000 FFFFFF 813338 75CEC8 8E3C97 56AC4D 2E2C9B EDF171 8E5029 553800 C46C71 4A4A4A 7B7B7B A9FF9F 706DEB B2B2B2"
PALETTE = [[int(h[i:i + 2], 16) for i in (0, 2, 4)] for h in COLODORE.split()]
BAYER4 = [[0, 8, 2, 10], [12, 4, 14, 6], [3, 11, 1, 9], [15, 7, 13, 5]]

M = np.array([[0.4124, 0.3576, 0.1805], [0.2126, 0.7152, 0.0722], [0.0193, 0.1192, 0.9505]], dtype=np.float64)
M_INV = np.linalg.inv(M).astype(np.float32)
WHITE = (F(0.9505), F(1.0), F(1.089))


# ---- colour science ----

def to_linear(c):
    """One sRGB channel on the 0-255 scale to linear light."""
    u = F(c) / F(255)
    if u <= F(0.04045):
        return u / F(12.92)
    return F(np.power((u + F(0.055)) / F(1.055), F(2.4)))


def from_linear(l):
    """Linear light, limited to 0..1, to an sRGB channel on the 0-255 scale."""
    u = min(max(F(l), F(0)), F(1))
    e = u * F(12.92) if u <= F(0.0031308) else F(1.055) * F(np.power(u, F(1 / 2.4))) - F(0.055)
    return F(e * F(255))


def lab_f(t):
    return F(np.cbrt(t)) if t > F(0.008856) else F(7.787) * t + F(16 / 116)


def lab_f_inverse(f):
    return f * f * f if f > F(0.206893) else (f - F(16 / 116)) / F(7.787)


def linear_to_lab(rgb):
    r, g, b = (F(v) for v in rgb)
    x = (F(0.4124) * r + F(0.3576) * g + F(0.1805) * b) / WHITE[0]
    y = F(0.2126) * r + F(0.7152) * g + F(0.0722) * b
    z = (F(0.0193) * r + F(0.1192) * g + F(0.9505) * b) / WHITE[2]
    fx, fy, fz = lab_f(x), lab_f(y), lab_f(z)
    return (F(116) * fy - F(16), F(500) * (fx - fy), F(200) * (fy - fz))


def srgb_to_lab(rgb):
    return linear_to_lab([to_linear(c) for c in rgb])


def lab_to_srgb(lab):
    fy = (lab[0] + F(16)) / F(116)
    fx = fy + lab[1] / F(500)
    fz = fy - lab[2] / F(200)
    xyz = (lab_f_inverse(fx) * WHITE[0], lab_f_inverse(fy), lab_f_inverse(fz) * WHITE[2])
    lin = [F(M_INV[i][0] * xyz[0] + M_INV[i][1] * xyz[1] + M_INV[i][2] * xyz[2]) for i in range(3)]
    return [from_linear(l) for l in lin]


def d2(p, q):
    dl, da, db = p[0] - q[0], p[1] - q[1], p[2] - q[2]
    return dl * dl + da * da + db * db


PAL_LAB = [srgb_to_lab(c) for c in PALETTE]
PAL_LIN = [[to_linear(c) for c in lab_to_srgb(lab)] for lab in PAL_LAB]


def colours_of(s):
    return [c for c in range(16) if s >> c & 1]


def close(a, b):
    """Whether two different values lie within the tie margin of each other. Equal values are no
    tie: they come from the same terms, and the earlier choice wins in the command as here."""
    return a != b and abs(float(a) - float(b)) <= TIE * max(abs(float(a)), abs(float(b)), 1e-30)


def nearest(p, s):
    """The set's colour nearest to p (the lowest on equal distances, 0 for no colour) and whether
    the runner-up is a tie."""
    ds = sorted((d2(p, PAL_LAB[c]), c) for c in colours_of(s))
    if not ds:
        return 0, False
    return ds[0][1], len(ds) > 1 and close(ds[0][0], ds[1][0])


# ---- cells ----

def cell_sets(lab, mask, cw, ch, n, free, allowed):
    """One set a pixel and whether its cell is a tie."""
    candidates = [c for c in range(16) if allowed >> c & 1 and not free >> c & 1]
    k = min(n, len(candidates))
    sets = np.zeros((H, W), dtype=np.int64)
    tied = np.zeros((H, W), dtype=bool)
    # Per pixel, the distance to each colour: the nearest rule's pair error is the nearer of two.
    dist = np.array([[[d2(lab[y][x], PAL_LAB[c]) for c in range(16)] for x in range(W)] for y in range(H)], dtype=np.float32)
    for cy in range(H // ch):
        for cx in range(W // cw):
            rows = [(y, x) for y in range(cy * ch, cy * ch + ch) for x in range(cx * cw, cx * cw + cw)]
            combos = list(itertools.combinations(candidates, k))
            picked = np.array(combos, dtype=np.int64).reshape(len(combos), k)
            fixed = colours_of(free)
            totals = np.zeros(len(combos), dtype=np.float32)
            for (y, x) in rows:
                if mask[y][x] == 0:
                    continue
                row = np.full(len(combos), np.inf, dtype=np.float32)
                if k > 0:
                    row = dist[y, x][picked].min(axis=1)
                if fixed:
                    row = np.minimum(row, dist[y, x][fixed].min())
                totals = (totals + row).astype(np.float32)
            order = sorted(range(len(combos)), key=lambda i: (float(totals[i]), i))

            def cell_set(i):
                s = free
                for c in combos[i]:
                    s |= 1 << c
                return s

            def shown(s):
                return [nearest(lab[y][x], s)[0] for (y, x) in rows if mask[y][x] == 1]

            best = cell_set(order[0])
            # A runner-up within the margin that would show the piece otherwise makes a tie.
            cell_tie = any(close(totals[order[0]], totals[i]) and shown(cell_set(i)) != shown(best) for i in order[1:])
            for (y, x) in rows:
                sets[y, x] = best
                tied[y, x] = cell_tie
    return sets, tied


# ---- ordered: plans ----

def nearest_two(p, s):
    """The set's nearest colour to p and its runner-up, or None, with their distances."""
    ds = sorted((d2(p, PAL_LAB[c]), c) for c in colours_of(s))
    if not ds:
        return (F(0), 0), None
    return ds[0], ds[1] if len(ds) > 1 else None


def plan(colour_lin, s, length, x, forced=None):
    """The plan of `length` colours, with the step given in `forced` ({step: colour}) taking that
    colour instead, and the steps whose runner-up was a tie: [(step, runner-up)]."""
    e = [F(0), F(0), F(0)]
    out, ties = [], []
    for step in range(length):
        target = [colour_lin[i] + x * e[i] for i in range(3)]
        first, second = nearest_two(linear_to_lab(target), s)
        c = first[1]
        if second is not None and close(first[0], second[0]):
            ties.append((step, second[1]))
        if forced and step in forced:
            c = forced[step]
        out.append(c)
        e = [e[i] + (colour_lin[i] - PAL_LIN[c][i]) for i in range(3)]
    return out, ties


def plan_error(p, entries, y):
    n = F(len(entries))
    mean_lin = [sum((PAL_LIN[c][i] for c in entries), F(0)) / n for i in range(3)]
    mean_lab = [sum((PAL_LAB[c][i] for c in entries), F(0)) / n for i in range(3)]
    spread = sum((d2(PAL_LAB[c], mean_lab) for c in entries), F(0)) / n
    return d2(p, linear_to_lab(mean_lin)) + y * spread


def plan_pick(rgb, s, threshold, length, amount, spread):
    """The colour a plan map shows, and whether a choice within the margin on the way would show
    another."""
    x = F(0.5) * min(max(F(amount), F(0)), F(1))
    y = F(0.5) * spread
    p = srgb_to_lab(rgb)
    lin = [to_linear(c) for c in rgb]

    def read(chosen):
        chosen = sorted(chosen, key=lambda c: (float(PAL_LAB[c][0]), c))
        return chosen[min(length - 1, max(0, int(np.floor(F(length) * F(threshold)))))]

    if x <= 0 or bin(s).count("1") <= 1:
        first, second = nearest_two(p, s)
        return first[1], second is not None and close(first[0], second[0])

    near = 0
    if y > 0:
        w = min(d2(p, PAL_LAB[c]) for c in colours_of(s))
        for c in colours_of(s):
            if d2(p, PAL_LAB[c]) <= F(9) * w + F(1):
                near |= 1 << c

    def decide(forced0=None, forced1=None, other_way=False):
        """The shown colour and the ties met: [(which plan, step, runner-up)], and whether the
        comparison of the plans was one."""
        plan0, ties0 = plan(lin, s, length, x, forced0)
        ties = [(0, step, c) for step, c in ties0]
        if y <= 0 or not any(not near >> c & 1 for c in plan0):
            return read(plan0), ties, False
        plan1, ties1 = plan(lin, near, length, x, forced1)
        ties += [(1, step, c) for step, c in ties1]
        e0, e1 = plan_error(p, plan0, y), plan_error(p, plan1, y)
        take = e1 < e0
        if other_way:
            take = not take
        return read(plan1 if take else plan0), ties, close(e0, e1)

    shown, ties, compared = decide()
    tie = compared and decide(other_way=True)[0] != shown
    for which, step, c in ties:
        forced = {step: c}
        tie = tie or (decide(forced, None) if which == 0 else decide(None, forced))[0] != shown
    return shown, tie


# ---- ordered: pairs ----

def mix_lab(a, b, k, levels):
    # The ends are the colours themselves: their linear light is the inverse of their Lab.
    if k == 0:
        return PAL_LAB[a]
    if k == levels:
        return PAL_LAB[b]
    q = F(k) / F(levels)
    return linear_to_lab([PAL_LIN[a][i] + q * (PAL_LIN[b][i] - PAL_LIN[a][i]) for i in range(3)])


def pair_pick(rgb, s, threshold, levels, spread):
    p = srgb_to_lab(rgb)
    c = [to_linear(v) for v in rgb]
    lf = F(levels)
    # Every candidate in the order the pick tries them: (cost, colour shown, boundary tie).
    candidates = []
    for a in colours_of(s):
        candidates.append((d2(p, PAL_LAB[a]), a, False))
        for b in colours_of(s):
            if b <= a:
                continue
            dr, dg, db = (PAL_LIN[b][i] - PAL_LIN[a][i] for i in range(3))
            d = F(0.2126) * dr * dr + F(0.7152) * dg * dg + F(0.0722) * db * db
            if d <= 0:
                continue
            along = F(0.2126) * dr * (c[0] - PAL_LIN[a][0]) + F(0.7152) * dg * (c[1] - PAL_LIN[a][1]) + \
                F(0.0722) * db * (c[2] - PAL_LIN[a][2])
            t = min(max(along / d, F(0)), F(1))
            scaled = t * lf
            k = int(np.floor(float(scaled) + 0.5))  # exact in float64: halves away from zero
            q = F(k) / lf
            penalty = q * (d2(PAL_LAB[a], PAL_LAB[b]) * spread) * (F(1) - q)
            cost = penalty + d2(p, mix_lab(a, b, k, levels))
            shown = b if t > threshold else a
            boundary = close(t, threshold) or abs(float(scaled) - np.floor(float(scaled)) - 0.5) <= TIE * max(float(scaled), 1)
            candidates.append((cost, shown, boundary))
    if not candidates:
        return 0, False
    best = min(range(len(candidates)), key=lambda i: (float(candidates[i][0]), i))
    cost, shown, boundary = candidates[best]
    tie = boundary or any(close(cost, other[0]) for i, other in enumerate(candidates) if i != best and other[1] != shown)
    return shown, tie


# ---- the cases ----

def plasma():
    rgb = subprocess.run(["convert", "-seed", "64", "-size", f"{W}x{H}", "plasma:", "-depth", "8", "rgb:-"],
                         check=True, capture_output=True).stdout
    return [[list(rgb[(y * W + x) * 3:(y * W + x) * 3 + 3]) for x in range(W)] for y in range(H)]


def model(case, pixels, mask, thresholds):
    allowed = 65535
    sets = np.full((H, W), allowed, dtype=np.int64)
    tied = np.zeros((H, W), dtype=bool)
    if case.get("cells"):
        cells = case["cells"]
        lab = [[srgb_to_lab(pixels[y][x]) for x in range(W)] for y in range(H)]
        sets, tied = cell_sets(lab, mask, cells["cw"], cells["ch"], cells["n"], cells["free"], allowed)
    spread = F(max(case.get("spread", 0.15), 0))
    out = np.full((H, W), 255, dtype=np.int64)
    for y in range(H):
        for x in range(W):
            if mask[y][x] != 1:
                continue
            s = int(sets[y, x])
            t = F(thresholds[y][x])
            if case["method"] == "nearest":
                c, tie = nearest(srgb_to_lab(pixels[y][x]), s)
            elif case["map"] == "bayer4":
                c, tie = plan_pick(pixels[y][x], s, t, 16, 1.0, spread)
            else:
                levels = min(max(case.get("levels", 16), 1), 4096)
                c, tie = pair_pick(pixels[y][x], s, t, levels, spread)
            out[y, x] = c
            tied[y, x] = tied[y, x] or tie
    return out, tied


def main():
    if len(sys.argv) != 2:
        print(__doc__)
        return 2
    call = sys.argv[1]
    pixels = plasma()
    thresholds = [[(BAYER4[y % 4][x % 4] + 0.5) / 16 for x in range(W)] for y in range(H)]
    plain = [[1] * W for _ in range(H)]
    # Koala cells: the first column of cells is the picture around the piece, and a few pixels
    # of the piece have no role.
    roles = [[2 if x < 4 else (0 if (x % 16 == 7 and y % 8 == 3) else 1) for x in range(W)] for y in range(H)]
    koala = {"cw": 4, "ch": 8, "n": 3, "free": 1}
    cases = [
        {"name": "nearest", "method": "nearest"},
        {"name": "nearest, koala cells", "method": "nearest", "cells": koala},
        {"name": "bayer4, spread 0.15", "method": "ordered", "map": "bayer4", "spread": 0.15},
        {"name": "bayer4, spread 0", "method": "ordered", "map": "bayer4", "spread": 0.0},
        {"name": "checker, 16 levels", "method": "ordered", "map": "checker", "levels": 16},
        {"name": "checker, 1 level", "method": "ordered", "map": "checker", "levels": 1},
    ]
    failed = False
    with tempfile.TemporaryDirectory() as folder:
        requests = []
        for i, case in enumerate(cases):
            mask = roles if case.get("cells") else plain
            body = b"".join(struct.pack("<3f", *pixels[y][x]) for y in range(H) for x in range(W))
            body += bytes(mask[y][x] for y in range(H) for x in range(W))
            if case["method"] == "ordered":
                body += b"".join(struct.pack("<f", thresholds[y][x]) for y in range(H) for x in range(W))
            path = os.path.join(folder, f"body{i}")
            with open(path, "wb") as f:
                f.write(body)
            args = {"w": W, "h": H, "method": case["method"], "palette": PALETTE, "allowed": 0}
            for key in ("map", "levels", "spread", "cells"):
                if key in case:
                    args[key] = case[key]
            requests.append(json.dumps({"cmd": "dither_piece", "args": args, "body": path}))
        payloads = os.path.join(folder, "out")
        os.mkdir(payloads)
        run = subprocess.run([call, "--data-folder", os.path.join(folder, "data"), "--payload", payloads],
                             input="\n".join(requests) + "\n", capture_output=True, text=True, check=True)
        replies = [json.loads(line) for line in run.stdout.splitlines()]
        for i, case in enumerate(cases):
            if "error" in replies[i]:
                print(f"{case['name']}: {replies[i]['error']}")
                failed = True
                continue
            with open(os.path.join(payloads, f"{i + 1}.bin"), "rb") as f:
                got = np.frombuffer(f.read(), dtype=np.uint8).reshape(H, W)
            mask = roles if case.get("cells") else plain
            want, tied = model(case, pixels, mask, thresholds)
            differ = [(x, y, int(got[y, x]), int(want[y, x])) for y in range(H) for x in range(W)
                      if not tied[y, x] and got[y, x] != want[y, x]]
            share = tied.sum() / (W * H)
            print(f"{case['name']}: {len(differ)} pixels differ, {tied.sum()} ties ({share:.2%})")
            for x, y, g, w in differ[:10]:
                print(f"  ({x}, {y}): the command gives {g}, the model {w}")
            if differ or share >= 0.005:
                failed = True
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
