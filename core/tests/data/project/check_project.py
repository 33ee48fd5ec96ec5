#!/usr/bin/python3
"""Reads a project file as an outside reader would: the JSON with its keys in the written order,
and the run-length texts decoded independently of the engine.

  check_project.py FILE [MEMBER=DUMP ...]

MEMBER is edits, sketch, imported or selections.N; DUMP holds the bytes the text must decode to
(one byte a pixel, four for the sketch). Exits 1 with a message on the first disagreement."""

import json
import re
import sys

ORDER = ["vardello", "settings", "source", "source_abs", "edits", "sketch", "imported", "painted",
         "selections", "recovery"]


def fail(message):
    print(message)
    sys.exit(1)


def index_runs(text):
    out = bytearray()
    for piece in text.split(","):
        if not piece:
            continue
        count = int(piece[:-1]) if piece[:-1] else 1
        out += bytes([255 if piece[-1] == "." else int(piece[-1], 16)]) * count
    return bytes(out)


def sketch_runs(text):
    out = bytearray()
    for piece in text.split(","):
        if not piece:
            continue
        m = re.fullmatch(r"(\d*)(\.|#[0-9a-fA-F]{8})", piece)
        if not m:
            fail(f"bad sketch run {piece!r}")
        count = int(m.group(1)) if m.group(1) else 1
        colour = bytes(4) if m.group(2) == "." else bytes.fromhex(m.group(2)[1:])
        if colour[3] == 0:
            colour = bytes(4)
        out += colour * count
    return bytes(out)


def mask_runs(text):
    out = bytearray()
    for k, piece in enumerate(text.split(",")):
        out += bytes([k % 2]) * int(piece)
    return bytes(out)


def main():
    with open(sys.argv[1], encoding="utf-8") as f:
        text = f.read()
    project = json.loads(text, object_pairs_hook=lambda pairs: pairs)
    keys = [k for k, _ in project]
    if keys != [k for k in ORDER if k in keys]:
        fail(f"keys out of order: {keys}")
    if text.endswith("\n"):
        fail("the text ends with a line break")
    project = json.loads(text)
    for arg in sys.argv[2:]:
        member, dump = arg.split("=", 1)
        with open(dump, "rb") as f:
            expected = f.read()
        if member == "edits":
            got = index_runs(project["edits"] or "")
        elif member == "sketch":
            got = sketch_runs(project.get("sketch") or "")
        elif member == "imported":
            got = index_runs(project["imported"]["picture"])
        elif member.startswith("selections."):
            got = mask_runs(project["selections"][int(member.split(".")[1])]["mask"])
        else:
            fail(f"unknown member {member}")
        if got != expected:
            fail(f"{member}: decoded {len(got)} bytes differ from the {len(expected)} dumped")
    print("ok")


main()
