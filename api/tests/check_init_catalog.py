#!/usr/bin/python3
"""The "init" catalogue from outside: vardello-call's reply checked against a fixture typed by
hand (every format row member by member, the 19 summaries, the colour names, the dither keys, the
pixel aspects and the version), and the reply text's object members in bytewise order of their
names.

    check_init_catalog.py VARDELLO_CALL FIXTURE
"""

import json
import subprocess
import sys
import tempfile


def canonical(value):
    # Strict equality: json.dumps tells true from 1 and 1 from 1.0, which == doesn't.
    return json.dumps(value, sort_keys=True, ensure_ascii=False)


def members_in_order(pairs):
    names = [name for name, _ in pairs]
    encoded = [name.encode("utf-8") for name in names]
    if encoded != sorted(encoded):
        raise SystemExit(f"members out of order: {names}")
    return dict(pairs)


def main():
    call, fixture_path = sys.argv[1], sys.argv[2]
    with open(fixture_path, encoding="utf-8") as f:
        fixture = json.load(f)
    with tempfile.TemporaryDirectory() as data:
        out = subprocess.run([call, "--data-folder", data], input='{"cmd": "init"}\n{"cmd": "init", "args": {"x": 1}}\n',
                             capture_output=True, text=True, check=True).stdout.splitlines()
    if len(out) != 2 or out[0] != out[1]:
        raise SystemExit(f"two init replies differ or are missing: {out!r}")
    reply = json.loads(out[0], object_pairs_hook=members_in_order)

    failures = []
    for key in ("version", "color_names", "dithers", "pixel_aspect"):
        if canonical(reply.get(key)) != canonical(fixture[key]):
            failures.append(f"{key}: {reply.get(key)!r}, expected {fixture[key]!r}")
    rows = reply.get("formats", [])
    if len(rows) != len(fixture["formats"]):
        failures.append(f"{len(rows)} format rows, expected {len(fixture['formats'])}")
    for number, (row, expected) in enumerate(zip(rows, fixture["formats"]), start=1):
        if set(row) != set(expected):
            failures.append(f"row {number} ({expected['id']}): members {sorted(row)}, expected {sorted(expected)}")
        for key in expected:
            if canonical(row.get(key)) != canonical(expected[key]):
                failures.append(f"row {number} ({expected['id']}) {key}: {row.get(key)!r}, expected {expected[key]!r}")
    for failure in failures:
        print("FAIL", failure)
    if failures:
        return 1
    print(f"init: {len(rows)} format rows, their summaries, colour names, dithers and version as typed")
    return 0


if __name__ == "__main__":
    sys.exit(main())
