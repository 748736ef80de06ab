#!/usr/bin/env python3
"""Draws the pictures that the setup engine's own forms show and writes them as PNG files.

A component tree on a wizard page shows one of two pictures before each component: a hard drive
for a component that will be installed, the same drive crossed out for one that will not. The
engine builds them into its program (setup/CMakeLists.txt); they are drawn here from simple
shapes with the board's palette, so the pictures are ours and reproducible:

    python3 tools/graphics/make_dialog_pictures.py data/dialog_pictures

Standard library only; the drawing canvas is the one of make_graphics.py.
"""

import os
import struct
import sys
import zlib

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from make_graphics import Canvas, GREEN, GREY, LGREY, NAVY, RED, WHITE  # noqa: E402

# The engine's image list holds pictures 32 pixels wide; a tree row is 16 pixels high.
WIDTH, HEIGHT = 32, 16
DARK = (0x4A, 0x4A, 0x4A)


def drive(c):
    """A hard drive seen from the front, with its light, and the arrow of the state menu."""
    c.rect(2, 4, 21, 12, GREY)
    c.rect(3, 5, 20, 11, LGREY)
    c.rect(3, 5, 20, 6, WHITE)
    c.rect(4, 9, 13, 9, DARK)
    c.rect(17, 8, 18, 9, GREEN)
    # The small arrow says that a click opens the component's menu.
    c.polygon([(24, 6.5), (31, 6.5), (27.5, 10.5)], NAVY)


def component_selected():
    c = Canvas(WIDTH, HEIGHT)
    drive(c)
    return c


def component_cleared():
    c = Canvas(WIDTH, HEIGHT)
    drive(c)
    c.rect(17, 8, 18, 9, LGREY)  # a drive that will not be installed has no light
    for i in range(12):
        for w in (0, 1):
            c.set(6 + i + w, 2 + i, RED)
            c.set(17 - i + w, 2 + i, RED)
    return c


PICTURES = {
    "component_selected.png": component_selected,
    "component_cleared.png": component_cleared,
}


def png_rgba(canvas):
    """The canvas as a PNG with an alpha channel: transparent where nothing is drawn."""
    raw = bytearray()
    for row in canvas.px:
        raw.append(0)
        for p in row:
            raw += bytes(p) + b"\xff" if p is not None else b"\0\0\0\0"

    def chunk(kind, data):
        return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data))

    header = struct.pack(">IIBBBBB", canvas.w, canvas.h, 8, 6, 0, 0, 0)
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header) + chunk(b"IDAT", zlib.compress(bytes(raw), 9))
            + chunk(b"IEND", b""))


def main(argv):
    if len(argv) != 2:
        print("usage: make_dialog_pictures.py OUTPUT_FOLDER", file=sys.stderr)
        return 2
    os.makedirs(argv[1], exist_ok=True)
    for name, draw in PICTURES.items():
        with open(os.path.join(argv[1], name), "wb") as f:
            f.write(png_rgba(draw()))
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
