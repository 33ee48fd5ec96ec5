#!/usr/bin/python3
"""Makes a project through vardello-call whose picture has one clashing cell: PICTURE as
multicolour FLI at quality best, with four colours other than its background painted into the
4 × 1 cell at x 20-23 of line 17. Checks that the back end then reports exactly that cell.

    clash_project.py VARDELLO-CALL PICTURE PROJECT   (exit 0 when the project is written)
"""
import sys

from vardello_call import CallSession


def main():
    call, picture, project = sys.argv[1:4]
    session = CallSession(call)
    ask, work = session.ask, session.work

    settings = ask("open_file", {"path": picture})["settings"]
    settings.update(format="fli", w=0, h=0, quality="best")
    ask("set_settings", {"settings": settings, "label": "Format", "merge": False, "settle": False})
    rendered = ask("render")
    w, bg = rendered["w"], rendered["bg"]
    if rendered["clash"]:
        raise SystemExit(f"FAIL the conversion clashes already: {rendered['clash'][:5]}")
    colours = [c for c in range(1, 16) if c != bg][:4]
    body = bytearray()
    for x, colour in zip(range(20, 24), colours):
        body += (17 * w + x).to_bytes(4, "little") + bytes([colour])
    records = f"{work}/paint.bin"
    with open(records, "wb") as f:
        f.write(body)
    ask("paint", {"label": "Pencil", "size": [w, rendered["h"]], "refined": False}, records)
    clash = ask("render")["clash"]
    if clash != [{"cx": 5, "cy": 17}]:
        raise SystemExit(f"FAIL the back end reports {clash}, not the cell {{cx 5, cy 17}} alone")
    ask("save_project", {"path": project})
    session.close()
    print(f"ok   {project}: fli at best, background {bg}, colours {colours} at x 20-23 of line 17 clash there alone")
    return 0


if __name__ == "__main__":
    sys.exit(main())
