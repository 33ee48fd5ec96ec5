#!/usr/bin/python3
"""Makes a project through vardello-call with a 10-pixel sketch line: PICTURE as multicolour
bitmap at quality best, the sketch colour #40e0ff at x 20-29 of line 17. Writes beside the project
the colours the window must show there: 0.8 × the sketch colour + 0.2 × the palette colour under
each pixel.

    sketch_project.py VARDELLO-CALL PICTURE PROJECT EXPECTED.json   (exit 0 when written)
"""
import json
import sys

from vardello_call import CallSession

SKETCH = (64, 224, 255)
OPACITY = 0.8
ROW, X0, N = 17, 20, 10


def main():
    call, picture, project, expected = sys.argv[1:5]
    session = CallSession(call)
    ask, work = session.ask, session.work

    settings = ask("open_file", {"path": picture})["settings"]
    settings.update(format="koala", w=0, h=0, quality="best")
    ask("set_settings", {"settings": settings, "label": "Format", "merge": False, "settle": False})
    rendered = ask("render", {"sketch": False})
    w, h = rendered["w"], rendered["h"]
    records = f"{work}/sketch.bin"
    with open(records, "wb") as f:
        for x in range(X0, X0 + N):
            f.write((ROW * w + x).to_bytes(4, "little") + bytes([*SKETCH, 255]))
    ask("sketch_paint", {"label": "Sketch: Pencil", "size": [w, h]}, records)
    # The render's first plane (the third request's payload): the colour each pixel shows.
    with open(f"{work}/3.bin", "rb") as f:
        shown = f.read(w * h)
    palette = rendered["palette"]
    pixels = []
    for x in range(X0, X0 + N):
        under = palette[shown[ROW * w + x]]
        pixels.append({"x": x, "y": ROW, "rgb": [OPACITY * s + (1 - OPACITY) * u for s, u in zip(SKETCH, under)]})
    ask("save_project", {"path": project})
    session.close()
    with open(expected, "w") as f:
        json.dump({"w": w, "h": h, "pixels": pixels}, f)
    print(f"ok   {project}: koala at best, a sketch line at x {X0}-{X0 + N - 1} of line {ROW}")
    return 0


if __name__ == "__main__":
    sys.exit(main())
