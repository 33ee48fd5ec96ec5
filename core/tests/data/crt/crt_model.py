#!/usr/bin/python3
"""An independent model of the CRT signal chain, for checking the engine's payload bit for bit.

It builds the VIC frame of one chip, places a mode's picture in it, encodes every row into a
PAL or NTSC video signal, separates and demodulates it, and writes R, G, B of every sample as
IEEE half floats, little-endian, frame by frame, row by row. Per-sample arithmetic is numpy
float32 in the order the signal chain defines (no reductions where the order matters), the
filter designs, phases and the second-order sections are Python floats (64-bit), the
transcendental functions are those of the C library (math), and the halves are numpy.float16.

    crt_model.py --picture FILE --width W --height H --mode KEY --palette FILE
                 [--vic 6569|6567r8|6567r56a] [--border N] [--connection composite|yc|rgb]
                 [--decoder notch|comb] [--chroma tv|iq] [--delay-line 0|1]
                 [--phase-error X] [--saturation X] [--brightness X] [--contrast X]
                 [--report-edge N,N,...] [--background N]
                 (--out FILE | --compare FILE)

The picture file holds W × H colour indexes, one byte each, row by row; the palette file 48
bytes (R, G, B of colours 0-15). With --compare the model's payload is compared with the
file's and the first difference is reported; the exit status is 0 only when they are equal.
"""

import argparse
import ctypes
import ctypes.util
import math
import sys

import numpy as np

F32 = np.float32
_LIBM = ctypes.CDLL(ctypes.util.find_library("m") or "libm.so.6")
_LIBM.hypot.restype = ctypes.c_double
_LIBM.hypot.argtypes = [ctypes.c_double, ctypes.c_double]


def c_hypot(a, b):
    return _LIBM.hypot(a, b)


# Chip tables: geometry of the frame and the standard's signal constants.
CHIPS = {
    "6569": dict(ntsc=False, lines=312, first_visible=16, visible_lines=284, visible_px=403,
                 left_of_x0=24, left_of_window=48, width=410, height=288, top=14,
                 fsc=4.43361875, cycles=283.5, spp=4.5, c=9, window_dy=37),
    "6567r8": dict(ntsc=True, lines=263, first_visible=41, visible_lines=235, visible_px=418,
                   left_of_x0=23, left_of_window=47, width=430, height=242, top=38,
                   fsc=3.579545, cycles=227.5, spp=3.5, c=7, window_dy=13),
    "6567r56a": dict(ntsc=True, lines=262, first_visible=41, visible_lines=234, visible_px=411,
                     left_of_x0=24, left_of_window=48, width=430, height=242, top=38,
                     fsc=3.579545, cycles=224.0, spp=3.5, c=7, window_dy=13),
}


def trunc_div(a, b):
    """Integer division rounding toward zero."""
    q = abs(a) // abs(b)
    return q if (a >= 0) == (b > 0) else -q


def vis_x(chip):
    return trunc_div(chip["width"] - chip["visible_px"], 2)


def x0_column(chip):
    return vis_x(chip) + chip["left_of_x0"]


# ---- VIC frame and placement ----

def vic_frame(chip, border):
    w, h = chip["width"], chip["height"]
    frame = np.full((h, w), border, dtype=np.uint8)
    L = chip["lines"]
    vx = vis_x(chip)
    for r in range(h):
        line = (chip["top"] + r) % L
        visible = (line - chip["first_visible"] + L) % L < chip["visible_lines"]
        if not visible:
            frame[r, :] = 16
            continue
        frame[r, 0:vx] = 16
        frame[r, min(w, vx + chip["visible_px"]):w] = 16
    return frame


def prepare_picture(shown, mode, background, edge):
    """shown: 2-D uint8 array (h, w). Returns (picture, sx, sy)."""
    h, w = shown.shape
    if mode in ("koala", "koalafli", "mcchars", "sprites", "chunky160"):
        return shown, 2, 1
    if mode == "chunky80":
        return shown, 4, 4
    if mode == "afli":
        out = np.full((h, w + 24), 15, dtype=np.uint8)
        out[:, 24:] = shown
        return out, 1, 1
    if mode == "fli":
        out = np.full((h, w + 12), 0 if background is None else background, dtype=np.uint8)
        out[:, 12:] = shown
        return out, 2, 1
    if mode == "koalascpu":
        out = np.zeros((h, 2 * w), dtype=np.uint8)
        for r in range(h):
            e = edge[r] if edge is not None and r < len(edge) else 0
            out[r, 0] = e & 0xFF if isinstance(e, int) and e >= 0 else 0
            for j in range(1, 2 * w):
                out[r, j] = shown[r, (j - 1) // 2]
        return out, 1, 1
    return shown, 1, 1


def place_picture(chip, frame, picture, sx, sy):
    sx = sx or 1
    sy = sy or 1
    h, w = picture.shape
    W, H = w * sx, h * sy
    x = vis_x(chip) + chip["left_of_window"] + trunc_div(320 - W, 2)
    y = trunc_div(200 - H, 2) + chip["window_dy"]
    fh, fw = frame.shape
    for Y in range(max(y, 0), min(fh, y + H)):
        for X in range(max(x, 0), min(fw, x + W)):
            frame[Y, X] = picture[(Y - y) // sy, (X - x) // sx] % 16
    return (x, y, W, H)


# ---- Encoding ----

def yuv_table(palette):
    table = np.zeros((17, 3), dtype=F32)
    for i in range(16):
        R, G, B = (palette[i][0] / 255, palette[i][1] / 255, palette[i][2] / 255)
        Y = 0.299 * R + 0.587 * G + 0.114 * B
        U = 0.492 * (B - Y)
        V = 0.877 * (R - Y)
        table[i] = (F32(Y), F32(U), F32(V))
    return table


def edge_taps(chip):
    c = chip["c"]
    width = chip["width"]
    samples = int(width * chip["spp"])
    sigma = 16 * chip["fsc"] * 0.022084196959949738
    N = math.floor(4 * sigma)
    g = []
    for j in range(-N, N + 1):
        q = j / sigma
        g.append(math.exp(-0.5 * (q * q)))
    total = 0.0
    for v in g:
        total += v
    taps = [v / total for v in g]
    last = width * c - 1
    cols = np.zeros((samples, 4), dtype=np.int64)
    weights = np.zeros((samples, 4), dtype=F32)
    for i in range(samples):
        slot_cols = []
        slot_w = []
        for t in range(2 * N + 1):
            hpos = 2 * i - N + t
            hpos = min(max(hpos, 0), last)
            col = hpos // c
            if col in slot_cols:
                slot_w[slot_cols.index(col)] += taps[t]
            else:
                if len(slot_cols) == 4:
                    raise RuntimeError("the edge filter reaches more than 4 pixels")
                slot_cols.append(col)
                slot_w.append(0.0 + taps[t])
        while len(slot_cols) < 4:
            slot_cols.append(slot_cols[0])
            slot_w.append(0.0)
        cols[i] = slot_cols
        weights[i] = [F32(v) for v in slot_w]
    return cols, weights, sigma, N


def row_phases(chip, frame_index):
    x0 = x0_column(chip)
    middle = chip["spp"] * x0 / 8
    frame_term = math.fmod((frame_index * chip["lines"]) * chip["cycles"], 1.0)
    return [math.fmod((r + chip["top"]) * chip["cycles"], 1.0) - middle + frame_term
            for r in range(chip["height"])]


def row_switches(chip):
    if chip["ntsc"]:
        return [F32(1.0)] * chip["height"]
    return [F32(1.0) if (r + chip["top"]) % chip["lines"] % 2 == 0 else F32(-1.0)
            for r in range(chip["height"])]


def subcarrier(phase, theta, samples):
    """Per sample of the row: (sin, cos) of 2π(phase + k/8) + θ, k = i mod 8, as float32."""
    s = np.zeros(8, dtype=F32)
    c = np.zeros(8, dtype=F32)
    for k in range(8):
        a = 2 * math.pi * (phase + k / 8) + theta
        s[k] = F32(math.sin(a))
        c[k] = F32(math.cos(a))
    idx = np.arange(samples) % 8
    return s[idx], c[idx]


def encode_planes(codes, cols, weights, table):
    """codes: the row's colour codes. Returns Y, U, V planes (float32)."""
    if codes.max(initial=0) > 16:
        raise RuntimeError("a colour code above 16")
    planes = []
    for ch in range(3):
        acc = np.zeros(cols.shape[0], dtype=F32)
        for slot in range(4):
            acc = acc + weights[:, slot] * table[codes[cols[:, slot]], ch]
        planes.append(acc)
    return planes


# ---- Filters ----

def lowpass_taps(N, f, fs):
    nyq = fs / 2
    w = 2 * math.pi * f / fs
    m = (N - 1) / 2
    lo = 0.3 * f
    bound = 0.98 * nyq
    hi = 3 * f if math.isnan(bound) else min(3 * f, bound)

    def design(fc):
        h = []
        for n in range(N):
            x = (n - m) * fc / nyq
            sinc = 1.0 if x == 0 else math.sin(math.pi * x) / (math.pi * x)
            h.append(sinc * (fc / nyq) * (0.54 - 0.46 * math.cos(2 * math.pi * n / (N - 1))))
        total = 0.0
        for v in h:
            total += v
        return [v / total for v in h]

    for _ in range(40):
        fc = (lo + hi) / 2
        h = design(fc)
        re = 0.0
        im = 0.0
        for n in range(N):
            re += h[n] * math.cos(n * w)
        for n in range(N):
            im += h[n] * math.sin(n * w)
        mag = c_hypot(re, -im)
        if mag < 0.70711:
            lo = fc
        else:
            hi = fc
    return design((lo + hi) / 2)


def fir_design(kind, taps, f1, f2, fs):
    if kind == "lowpass":
        h = lowpass_taps(taps, f1, fs)
    else:
        p = lowpass_taps(taps, f2, fs)
        m = (taps - 1) / 2
        h = [2 * p[n] * math.cos(2 * math.pi * f1 * (n - m) / fs) for n in range(taps)]
    if taps % 2 == 0:
        raise RuntimeError("a symmetric FIR has an odd length")
    mid = (taps - 1) // 2
    return F32(h[mid]), [F32(v) for v in h[mid + 1:]]


def fir_apply(fir, x):
    """x: 2-D float32 (rows, n); the filter runs along each row."""
    centre, side = fir
    a = len(side)
    n = x.shape[1]
    ext = np.concatenate([np.repeat(x[:, :1], a, axis=1), x, np.repeat(x[:, -1:], a, axis=1)], axis=1)
    y = centre * x
    for k in range(1, a + 1):
        s = side[k - 1]
        if s == 0:
            continue
        y = y + s * (ext[:, a - k:a - k + n] + ext[:, a + k:a + k + n])
    return y.astype(F32)


def biquads(fsc, half):
    fs = 8 * fsc
    t = math.tan(((2 * fsc / fs) / (fsc / (2 * half))) * math.pi * 0.5)
    alpha = 1 / (1 + t)
    kappa = math.cos(math.pi * 2 * fsc / fs)
    notch = (alpha, -2 * alpha * kappa, alpha, 1.0, -2 * alpha * kappa, 2 * alpha - 1)
    band = (1 - alpha, 0.0, alpha - 1, 1.0, -2 * alpha * kappa, 2 * alpha - 1)
    return notch, band, alpha


def biquad_run(bq, x):
    """x: 2-D float32 (rows, n); each row runs its own section, in 64-bit floats."""
    b0, b1, b2, a0, a1, a2 = bq
    xd = x.astype(np.float64)
    g = (b0 + b1 + b2) / (a0 + a1 + a2)
    x0 = xd[:, 0]
    z2 = x0 * (b2 - g * a2)
    z1 = x0 * (b1 - g * a1) + z2
    out = np.zeros(x.shape, dtype=F32)
    for i in range(x.shape[1]):
        xi = xd[:, i]
        y = b0 * xi + z1
        z1 = b1 * xi - a1 * y + z2
        z2 = b2 * xi - a2 * y
        out[:, i] = y.astype(F32)
    return out


# ---- Decoding ----

def clamp_options(o):
    def clamp(value, default, lo, hi):
        v = F32(value)
        if not np.isfinite(v):
            return F32(default)
        return F32(min(max(v, F32(lo)), F32(hi)))
    o.phase_error = clamp(o.phase_error, 0, -30, 30)
    o.saturation = clamp(o.saturation, 1, 0, 2)
    o.brightness = clamp(o.brightness, 0, -0.3, 0.3)
    o.contrast = clamp(o.contrast, 1, 0.5, 1.5)


def decode_frame(chip, frame, palette, o, frame_index):
    rows, width = frame.shape
    samples = int(width * chip["spp"])
    table = yuv_table(palette)
    cols, weights, _, _ = edge_taps(chip)
    phases = row_phases(chip, frame_index)
    switches = row_switches(chip)
    ntsc = chip["ntsc"]
    fsc = chip["fsc"]
    fs = 8 * fsc
    iq = ntsc and o.chroma == "iq"
    comb = ntsc and o.decoder == "comb" and chip["cycles"] != math.floor(chip["cycles"])
    delay = (not ntsc) and o.connection != "rgb" and o.delay_line
    half = 1.0 if ntsc else 1.3
    K = 0.6 if ntsc else 1.1
    band_fir = fir_design("bandpass", 121, fsc, half, fs)
    u_lp = fir_design("lowpass", 161, 1.3 if iq else K, 0.0, fs)
    v_lp = fir_design("lowpass", 161, 0.5 if iq else K, 0.0, fs)
    notch, band_bq, _ = biquads(fsc, half)

    # The rows' planes and the subcarrier tables (θ = 0 for the encoder).
    Yp = np.zeros((rows, samples), dtype=F32)
    Up = np.zeros((rows, samples), dtype=F32)
    Vp = np.zeros((rows, samples), dtype=F32)
    Sn = np.zeros((rows, samples), dtype=F32)
    Cs = np.zeros((rows, samples), dtype=F32)
    theta = float(o.phase_error) * 0.017453292519943295
    Sd = np.zeros((rows, samples), dtype=F32)
    Cd = np.zeros((rows, samples), dtype=F32)
    SW = np.zeros((rows, 1), dtype=F32)
    for r in range(rows):
        Yp[r], Up[r], Vp[r] = encode_planes(frame[r], cols, weights, table)
        Sn[r], Cs[r] = subcarrier(phases[r], 0.0, samples)
        Sd[r], Cd[r] = subcarrier(phases[r], theta, samples)
        SW[r, 0] = switches[r]

    if o.connection == "rgb":
        return finish(Yp, Up, Vp, o, delay)

    chroma_sig = Vp * Cs * SW + Up * Sn
    if o.connection == "composite":
        S = Vp * Cs * SW + Up * Sn + Yp
    else:
        S = chroma_sig

    if o.connection == "yc":
        luma = Yp
        C = S
    elif comb:
        D = np.zeros((rows, samples), dtype=F32)
        # Row r − 1 rebuilt with its own table and switch: its composite signal.
        P = Vp[:-1] * Cs[:-1] * SW[:-1] + Up[:-1] * Sn[:-1] + Yp[:-1]
        D[1:] = (S[1:] - P) * F32(0.5)
        C = biquad_run(band_bq, D)
        luma = S - C
    else:
        luma = biquad_run(notch, S)
        C = fir_apply(band_fir, S)

    Ur = C * F32(2) * Sd
    Vr = C * F32(2) * Cd * SW
    if not iq:
        U = fir_apply(u_lp, Ur)
        V = fir_apply(v_lp, Vr)
    else:
        c33 = F32(0.83867055)
        s33 = F32(0.54463905)
        I = F32(-0.54463905) * Ur + c33 * Vr
        Q = c33 * Ur + s33 * Vr
        I2 = fir_apply(u_lp, I)
        Q2 = fir_apply(v_lp, Q)
        U = c33 * Q2 - s33 * I2
        V = c33 * I2 + s33 * Q2
    return finish(luma, U, V, o, delay)


def finish(luma, U, V, o, delay):
    if delay:
        Uprev = np.concatenate([U[:1], U[:-1]], axis=0)
        Vprev = np.concatenate([V[:1], V[:-1]], axis=0)
        U = (U + Uprev) * F32(0.5)
        V = (V + Vprev) * F32(0.5)
    c = o.contrast
    Y2 = luma * c + o.brightness
    R = V * c * o.saturation / F32(0.877) + Y2
    B = U * c * o.saturation / F32(0.492) + Y2
    G = (R * F32(-0.299) + Y2 + B * F32(-0.114)) / F32(0.587)
    for plane in (R, G, B):
        assert plane.dtype == F32
    rgb = np.stack([R, G, B], axis=-1).astype(np.float16)
    return rgb.view(np.uint16).astype("<u2").tobytes()


def simulate(args):
    chip = CHIPS[args.vic]
    clamp_options(args)
    frame = vic_frame(chip, args.border % 16)
    shown = np.fromfile(args.picture, dtype=np.uint8)
    if shown.size != args.width * args.height:
        raise SystemExit("the picture file has %d bytes, not %d × %d" % (shown.size, args.width, args.height))
    shown = shown.reshape((args.height, args.width))
    edge = None if args.report_edge is None else [int(v) for v in args.report_edge.split(",") if v]
    picture, sx, sy = prepare_picture(shown, args.mode, args.background, edge)
    placement = place_picture(chip, frame, picture, sx, sy)
    raw = np.fromfile(args.palette, dtype=np.uint8)
    palette = [tuple(int(v) for v in raw[3 * i:3 * i + 3]) for i in range(16)]
    frames = 2 if args.vic == "6567r8" and args.connection == "composite" else 1
    payload = b"".join(decode_frame(chip, frame, palette, args, f) for f in range(frames))
    return payload, placement


def main():
    p = argparse.ArgumentParser()
    p.add_argument("--picture", required=True)
    p.add_argument("--width", type=int, required=True)
    p.add_argument("--height", type=int, required=True)
    p.add_argument("--mode", default="koala")
    p.add_argument("--palette", required=True)
    p.add_argument("--vic", default="6569", choices=sorted(CHIPS))
    p.add_argument("--border", type=int, default=0)
    p.add_argument("--connection", default="composite", choices=["composite", "yc", "rgb"])
    p.add_argument("--decoder", default="notch", choices=["notch", "comb"])
    p.add_argument("--chroma", default="tv", choices=["tv", "iq"])
    p.add_argument("--delay-line", dest="delay_line", type=int, default=1)
    p.add_argument("--phase-error", dest="phase_error", type=float, default=0.0)
    p.add_argument("--saturation", type=float, default=1.0)
    p.add_argument("--brightness", type=float, default=0.0)
    p.add_argument("--contrast", type=float, default=1.0)
    p.add_argument("--background", type=int, default=None)
    p.add_argument("--report-edge", dest="report_edge", default=None)
    p.add_argument("--out")
    p.add_argument("--compare")
    args = p.parse_args()
    args.delay_line = bool(args.delay_line)

    payload, placement = simulate(args)
    print("placement %d %d %d %d, %d bytes" % (placement + (len(payload),)))
    if args.out:
        with open(args.out, "wb") as f:
            f.write(payload)
    if args.compare:
        with open(args.compare, "rb") as f:
            theirs = f.read()
        if len(theirs) != len(payload):
            print("length differs: model %d, engine %d" % (len(payload), len(theirs)))
            return 1
        if theirs != payload:
            a = np.frombuffer(payload, dtype="<u2")
            b = np.frombuffer(theirs, dtype="<u2")
            diff = np.nonzero(a != b)[0]
            samples = int(CHIPS[args.vic]["width"] * CHIPS[args.vic]["spp"])
            rows = CHIPS[args.vic]["height"]
            first = int(diff[0])
            channel = first % 3
            sample = first // 3 % samples
            row = first // 3 // samples % rows
            frame = first // 3 // samples // rows
            print("%d of %d halves differ; first: frame %d row %d sample %d channel %s: "
                  "model %r (0x%04x), engine %r (0x%04x)" % (
                      diff.size, a.size, frame, row, sample, "RGB"[channel],
                      float(a[first:first + 1].view(np.float16)[0]), int(a[first]),
                      float(b[first:first + 1].view(np.float16)[0]), int(b[first])))
            return 1
        print("equal")
    return 0


if __name__ == "__main__":
    sys.exit(main())
