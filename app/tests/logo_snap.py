#!/usr/bin/python3
"""The Snap tool's click on a charset logo, worked out through vardello-call: saves the preset for
new pictures (format ecm, 320 x 64) in DATA, opens LOGO, snaps the report's first lone cell with
`ecm_snap` and paints its changes as the page does (a pixel whose shown value differs takes the
answer's value, 255 where the conversion already has it), then writes the render as PNG.

    logo_snap.py VARDELLO-CALL DATA LOGO PNG   (prints the cell's centre pixel "x y")
"""
import sys

from PIL import Image

from vardello_call import CallSession


def main():
    call, data, logo, png = sys.argv[1:5]
    session = CallSession(call, data)
    ask = session.ask
    settings = ask("new", {"format": "ecm"})["settings"]
    settings.update(w=320, h=64)
    ask("set_settings", {"settings": settings, "label": "Format", "merge": False, "settle": False})
    ask("save_preset", {"name": "Logo", "groups": ["format"]})
    ask("preset_for_new", {"name": "Logo"})
    ask("open_file", {"path": logo})
    rendered = ask("render")
    w, h = rendered["w"], rendered["h"]
    if (w, h) != (320, 64):
        raise SystemExit(f"FAIL the logo opened at {w} x {h}, not 320 x 64")
    planes = session.payload(3 * w * h)
    shown, base = planes[: w * h], planes[w * h: 2 * w * h]
    lone = rendered["report"]["lone"]
    if not lone:
        raise SystemExit("FAIL the logo has no lone cell")
    col, row = lone[0]
    snap = ask("ecm_snap", {"x": col * 8, "y": row * 8})
    body = bytearray()
    for i, v in enumerate(snap["px"]):
        p = (row * 8 + i // 8) * w + col * 8 + i % 8
        if (1 if shown[p] else 0) == v:
            continue
        edit = 255 if (1 if base[p] else 0) == v else v
        body += p.to_bytes(4, "little") + bytes([edit])
    records = f"{session.work}/snap.bin"
    with open(records, "wb") as f:
        f.write(body)
    ask("paint", {"label": "Snap cell", "size": [w, h], "refined": False}, records)
    after = ask("render")
    pixels = session.payload(3 * w * h)[: w * h]
    palette = [tuple(c) for c in after["palette"]]
    out = Image.new("RGB", (w, h))
    out.putdata([palette[i & 15] for i in pixels])
    out.save(png)
    session.close()
    print(f"{col * 8 + 4} {row * 8 + 4}")
    print(f"ok   cell {col}, {row} snapped by vardello-call: {len(body) // 5} pixels", file=sys.stderr)
    return 0


if __name__ == "__main__":
    sys.exit(main())
