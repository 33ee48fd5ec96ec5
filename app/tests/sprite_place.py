#!/usr/bin/python3
"""The sprites of a plasma converted as koalaspr, worked out through vardello-call: saves the preset
for new pictures (format koalaspr) in DATA, opens PICTURE and prints the picture's size, the kinds
of its sprites ("hires", "mc") and the centre pixel of the first auto-placed sprite that has room
to move 20 pixels right.

    sprite_place.py VARDELLO-CALL DATA PICTURE   (prints "W H KINDS X Y")
"""
import sys

from vardello_call import CallSession


def main():
    call, data, picture = sys.argv[1:4]
    session = CallSession(call, data)
    ask = session.ask
    settings = ask("new", {"format": "koalaspr"})["settings"]
    ask("set_settings", {"settings": settings, "label": "Format", "merge": False, "settle": False})
    ask("save_preset", {"name": "Sprites", "groups": ["format"]})
    ask("preset_for_new", {"name": "Sprites"})
    ask("open_file", {"path": picture})
    rendered = ask("render")
    session.close()
    w, h, px = rendered["w"], rendered["h"], rendered["px"][0] or 1
    sprites = rendered["report"]["sprites"]
    # Room to its right: no other sprite's box holds a place it may be dragged to, so that after
    # the undo the place it was dragged to shows no chosen sprite.
    def free(s):
        return s.get("pin") is None and s["x"] + 84 <= 296 and not any(
            t is not s and t["y"] <= s["y"] < t["y"] + 21 and t["x"] < s["x"] + 84 and t["x"] + 24 > s["x"] for t in sprites)
    movable = [s for s in sprites if free(s)]
    if not movable:
        raise SystemExit("FAIL no auto-placed sprite with room to move")
    s = movable[0]
    kinds = ",".join(sorted({t["kind"] for t in sprites}))
    print(f"{w} {h} {kinds} {(s['x'] + 12) // px} {s['y'] + 10}")
    print(f"ok   {len(sprites)} sprites placed by vardello-call; the dragged one at {s['x']}, {s['y']}", file=sys.stderr)
    return 0


if __name__ == "__main__":
    sys.exit(main())
