#!/usr/bin/env python3
"""The copies of the "init" catalogue, written from the back end's own reply.

The mode rows, colour names, dither keys, pixel aspects and version that "init" answers have
three copies outside the engine: api/tests/data/init_catalog.json (what "init" answers, for the
reader of a change), ui/src/testing/init_catalog.ts (the unit tests' fake back end answers with
it) and the command schema's `ModeKey` enumeration with the count of "formats" (the page's
`ModeKey` type is generated from it). This script asks vardello-call for "init" and

  init_catalog_copies.py VARDELLO_CALL --check   reports every copy that differs from what it
                                                 would write; exit status 1 if one does (ctest
                                                 ApiCall.InitCatalogCopies runs this)
  init_catalog_copies.py VARDELLO_CALL --write   writes them

Before writing it checks the reply itself: two "init" replies alike, and every object's members
in bytewise order of their names (the reply is made from a parsed value, which keeps them so).
"""

import argparse
import json
import re
import subprocess
import sys
import tempfile
from pathlib import Path

TOP = Path(__file__).resolve().parent.parent
API_COPY = TOP / "api" / "tests" / "data" / "init_catalog.json"
UI_COPY = TOP / "ui" / "src" / "testing" / "init_catalog.ts"
SETTINGS_SCHEMA = TOP / "api" / "src" / "dispatch" / "schema" / "settings.json"
CATALOGUE_SCHEMA = TOP / "api" / "src" / "dispatch" / "schema" / "catalogue.json"

# The members of "init" the copies hold; palettes and default settings have their own fixtures.
MEMBERS = ("version", "color_names", "pixel_aspect", "dithers", "formats")


def members_in_order(pairs):
    names = [name for name, _ in pairs]
    encoded = [name.encode("utf-8") for name in names]
    if encoded != sorted(encoded):
        raise SystemExit(f"init: members out of order: {names}")
    return dict(pairs)


def read_init(call):
    with tempfile.TemporaryDirectory() as data:
        out = subprocess.run([call, "--data-folder", data], input='{"cmd": "init"}\n{"cmd": "init", "args": {"x": 1}}\n',
                             capture_output=True, text=True, check=True).stdout.splitlines()
    if len(out) != 2 or out[0] != out[1]:
        raise SystemExit(f"init: two replies differ or are missing: {out!r}")
    reply = json.loads(out[0], object_pairs_hook=members_in_order)
    if "error" in reply:
        raise SystemExit(f"init: {reply['error']}")
    return reply


def compact(value):
    return json.dumps(value, ensure_ascii=False)


def api_copy(reply):
    lines = ["{"]
    for key in MEMBERS[:-1]:
        lines.append(f"  {compact(key)}: {compact(reply[key])},")
    lines.append('  "formats": [')
    rows = [f"    {compact(row)}" for row in reply["formats"]]
    lines.append(",\n".join(rows))
    lines.append("  ]")
    lines.append("}")
    return "\n".join(lines) + "\n"


def ts_literal(value):
    """A TypeScript literal of a JSON value: keys bare where they are names, texts in single quotes."""
    if isinstance(value, bool):
        return "true" if value else "false"
    if value is None:
        return "null"
    if isinstance(value, (int, float)):
        return json.dumps(value)
    if isinstance(value, str):
        return "'" + value.replace("\\", "\\\\").replace("'", "\\'") + "'"
    if isinstance(value, list):
        return "[" + ", ".join(ts_literal(v) for v in value) + "]"
    members = ", ".join(
        f"{key if re.fullmatch(r'[A-Za-z_][A-Za-z0-9_]*', key) else ts_literal(key)}: {ts_literal(v)}"
        for key, v in value.items())
    return "{ " + members + " }" if members else "{}"


def ui_copy(reply):
    # Each row led by its id, for the reader.
    rows = "\n".join(f"  {ts_literal({'id': row['id'], **row})}," for row in reply["formats"])
    return f"""// The back end's "init" catalogue, written from its reply by scripts/init_catalog_copies.py --write
// (ctest ApiCall.InitCatalogCopies fails when it differs): don't edit it by hand.

import type {{ Catalogue, FormatRow }} from '../protocol/commands';

// The mode rows in menu order, each call a fresh copy.
export const initFormatRows = (): FormatRow[] => [
{rows}
];

export const initVersion: Catalogue['version'] = {ts_literal(reply['version'])};
export const initColorNames = (): Catalogue['color_names'] => {ts_literal(reply['color_names'])};
export const initDithers = (): Catalogue['dithers'] => {ts_literal(reply['dithers'])};
export const initPixelAspect = (): Catalogue['pixel_aspect'] => ({ts_literal(reply['pixel_aspect'])});
"""


def mode_key_schema(text, ids):
    """The settings schema with `ModeKey`'s enumeration holding exactly the modes "init" lists: the
    keys it has keep their places (the order of `Mode`), a new one goes last."""
    found = re.search(r'("ModeKey": \{\s*"description": "[^"]*",\s*"enum": )\[([^\]]*)\]', text)
    if not found:
        raise SystemExit(f"{SETTINGS_SCHEMA}: no ModeKey enumeration")
    present = json.loads("[" + found.group(2) + "]")
    keys = [k for k in present if k in ids] + [k for k in ids if k not in present]
    if keys == present:
        return text
    # Written as the schema writes it: ten keys a line.
    lines = [", ".join(compact(k) for k in keys[i:i + 10]) for i in range(0, len(keys), 10)]
    enum = "[" + (",\n               ").join(lines) + "]"
    return text[:found.start()] + found.group(1) + enum + text[found.end():]


def formats_count_schema(text, count):
    pattern = r'("formats": \{ "type": "array", "items": \{ "\$ref": "#/definitions/FormatRow" \}, "minItems": )(\d+)(, "maxItems": )(\d+)'
    if not re.search(pattern, text):
        raise SystemExit(f"{CATALOGUE_SCHEMA}: no count of formats")
    return re.sub(pattern, lambda m: f"{m.group(1)}{count}{m.group(3)}{count}", text)


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("call", help="the vardello-call executable")
    mode = parser.add_mutually_exclusive_group(required=True)
    mode.add_argument("--check", action="store_true")
    mode.add_argument("--write", action="store_true")
    options = parser.parse_args()

    reply = read_init(options.call)
    missing = [key for key in MEMBERS if key not in reply]
    if missing:
        raise SystemExit(f"init: no {', '.join(missing)}")
    ids = [row["id"] for row in reply["formats"]]
    copies = {
        API_COPY: api_copy(reply),
        UI_COPY: ui_copy(reply),
        SETTINGS_SCHEMA: mode_key_schema(SETTINGS_SCHEMA.read_text(encoding="utf-8"), ids),
        CATALOGUE_SCHEMA: formats_count_schema(CATALOGUE_SCHEMA.read_text(encoding="utf-8"), len(ids)),
    }
    differing = [path for path, text in copies.items()
                 if not path.exists() or path.read_text(encoding="utf-8") != text]
    if options.write:
        for path in differing:
            path.write_text(copies[path], encoding="utf-8")
            print(f"wrote {path.relative_to(TOP)}")
        return 0
    for path in differing:
        print(f"FAIL {path.relative_to(TOP)} differs from what \"init\" answers: "
              f"scripts/init_catalog_copies.py VARDELLO_CALL --write writes it")
    if differing:
        return 1
    print(f"init: {len(ids)} format rows, colour names, dithers, pixel aspects and version in all {len(copies)} copies")
    return 0


if __name__ == "__main__":
    sys.exit(main())
