#!/usr/bin/python3
"""Reads the desktop clipboard's image/png as another program would, writes it to FILE and prints
its width and height; exits 1 when the clipboard offers no image/png.

    clipboard_image.py FILE
"""
import struct
import sys

import gi

gi.require_version("Gdk", "3.0")
gi.require_version("Gtk", "3.0")
from gi.repository import Gdk, Gtk  # noqa: E402

clipboard = Gtk.Clipboard.get(Gdk.SELECTION_CLIPBOARD)
contents = clipboard.wait_for_contents(Gdk.Atom.intern("image/png", False))
data = contents.get_data() if contents is not None else None
if not data or data[:8] != b"\x89PNG\r\n\x1a\n" or data[12:16] != b"IHDR":
    sys.exit(1)
with open(sys.argv[1], "wb") as out:
    out.write(data)
width, height = struct.unpack(">II", data[16:24])
print(f"{width} {height}")
