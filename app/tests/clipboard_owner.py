#!/usr/bin/python3
"""Owns the desktop clipboard with the given text for a few seconds, as another program would.
Prints "owned" once the clipboard is its own, so a caller can wait for that on a slow machine.

    clipboard_owner.py TEXT [SECONDS]
"""
import sys

import gi

gi.require_version("Gdk", "3.0")
gi.require_version("Gtk", "3.0")
from gi.repository import Gdk, GLib, Gtk  # noqa: E402

clipboard = Gtk.Clipboard.get(Gdk.SELECTION_CLIPBOARD)
clipboard.set_text(sys.argv[1], -1)


def announce():
    print("owned", flush=True)
    return False


GLib.idle_add(announce)
GLib.timeout_add_seconds(int(sys.argv[2]) if len(sys.argv) > 2 else 8, Gtk.main_quit)
Gtk.main()
