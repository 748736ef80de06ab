#!/usr/bin/env python3
"""Draws the pictures of the board's pages and writes them as GIF and ICO files.

The server serves these files from the graphics folder of its program folder; the pages name
them (logos, bar background, navigation and administration icons, status pictures, e-mail
picture, favicon). Everything is drawn here from simple shapes and a small pixel font, and
encoded by the GIF (LZW) and ICO writers below, so the pictures are ours and reproducible:

    python3 tools/graphics/make_graphics.py data/graphics

Standard library only. A --preview FOLDER option also writes each picture as PNG for viewing.
"""

import math
import os
import struct
import sys
import zlib

# ---- palette ---------------------------------------------------------------------------------

NAVY = (0x1F, 0x3A, 0x5F)
BLUE = (0x2F, 0x6F, 0xB5)
SKY = (0x9C, 0xC3, 0xEB)
WHITE = (0xFF, 0xFF, 0xFF)
GREEN = (0x2E, 0x8B, 0x3A)
LGREEN = (0x8F, 0xD1, 0x8F)
RED = (0xC0, 0x39, 0x2B)
LRED = (0xEE, 0x8E, 0x85)
YELLOW = (0xF2, 0xC2, 0x30)
BROWN = (0x8A, 0x5A, 0x2B)
GREY = (0x7A, 0x7A, 0x7A)
LGREY = (0xD6, 0xD6, 0xD6)
SKIN = (0xF1, 0xC2, 0x9A)


class Canvas:
    """A picture of RGB pixels; None is a transparent pixel."""

    def __init__(self, w, h, fill=None):
        self.w, self.h = w, h
        self.px = [[fill] * w for _ in range(h)]

    def set(self, x, y, c):
        if 0 <= x < self.w and 0 <= y < self.h:
            self.px[y][x] = c

    def rect(self, x0, y0, x1, y1, c):
        for y in range(y0, y1 + 1):
            for x in range(x0, x1 + 1):
                self.set(x, y, c)

    def disc(self, cx, cy, r, c):
        for y in range(self.h):
            for x in range(self.w):
                if (x + 0.5 - cx) ** 2 + (y + 0.5 - cy) ** 2 <= r * r:
                    self.set(x, y, c)

    def ring(self, cx, cy, r, c, width=1.0):
        for y in range(self.h):
            for x in range(self.w):
                d = math.hypot(x + 0.5 - cx, y + 0.5 - cy)
                if r - width <= d <= r:
                    self.set(x, y, c)

    def polygon(self, pts, c):
        """Fills a polygon given by corner points (pixel centres inside it are set)."""
        for y in range(self.h):
            for x in range(self.w):
                if _inside(pts, x + 0.5, y + 0.5):
                    self.set(x, y, c)

    def line(self, x0, y0, x1, y1, c):
        dx, dy = abs(x1 - x0), -abs(y1 - y0)
        sx, sy = (1 if x0 < x1 else -1), (1 if y0 < y1 else -1)
        err = dx + dy
        while True:
            self.set(x0, y0, c)
            if x0 == x1 and y0 == y1:
                return
            e2 = 2 * err
            if e2 >= dy:
                err += dy
                x0 += sx
            if e2 <= dx:
                err += dx
                y0 += sy

    def text(self, x, y, s, c, scale=1):
        for ch in s:
            glyph = FONT.get(ch.upper(), FONT['?'])
            for gy, row in enumerate(glyph):
                for gx, bit in enumerate(row):
                    if bit == '#':
                        self.rect(x + gx * scale, y + gy * scale, x + gx * scale + scale - 1,
                                  y + gy * scale + scale - 1, c)
            x += (len(glyph[0]) + 1) * scale
        return x

    def paste(self, other, ox, oy):
        for y in range(other.h):
            for x in range(other.w):
                if other.px[y][x] is not None:
                    self.set(ox + x, oy + y, other.px[y][x])


def _inside(pts, x, y):
    n, inside = len(pts), False
    for i in range(n):
        (x0, y0), (x1, y1) = pts[i], pts[(i + 1) % n]
        if (y0 > y) != (y1 > y) and x < (x1 - x0) * (y - y0) / (y1 - y0) + x0:
            inside = not inside
    return inside


def text_width(s, scale=1):
    return sum((len(FONT.get(ch.upper(), FONT['?'])[0]) + 1) * scale for ch in s) - scale


# A 5x7 pixel font for the capitals the logos use.
FONT = {
    'A': [".###.", "#...#", "#...#", "#####", "#...#", "#...#", "#...#"],
    'B': ["####.", "#...#", "#...#", "####.", "#...#", "#...#", "####."],
    'D': ["####.", "#...#", "#...#", "#...#", "#...#", "#...#", "####."],
    'E': ["#####", "#....", "#....", "####.", "#....", "#....", "#####"],
    'H': ["#...#", "#...#", "#...#", "#####", "#...#", "#...#", "#...#"],
    'I': ["###", ".#.", ".#.", ".#.", ".#.", ".#.", "###"],
    'L': ["#....", "#....", "#....", "#....", "#....", "#....", "#####"],
    'N': ["#...#", "##..#", "#.#.#", "#..##", "#...#", "#...#", "#...#"],
    'O': [".###.", "#...#", "#...#", "#...#", "#...#", "#...#", ".###."],
    'P': ["####.", "#...#", "#...#", "####.", "#....", "#....", "#...."],
    'R': ["####.", "#...#", "#...#", "####.", "#.#..", "#..#.", "#...#"],
    'S': [".####", "#....", "#....", ".###.", "....#", "....#", "####."],
    'T': ["#####", "..#..", "..#..", "..#..", "..#..", "..#..", "..#.."],
    'U': ["#...#", "#...#", "#...#", "#...#", "#...#", "#...#", ".###."],
    'V': ["#...#", "#...#", "#...#", "#...#", "#...#", ".#.#.", "..#.."],
    '/': ["....#", "...#.", "...#.", "..#..", ".#...", ".#...", "#...."],
    ' ': ["...", "...", "...", "...", "...", "...", "..."],
    '?': [".###.", "#...#", "....#", "..##.", "..#..", ".....", "..#.."],
}

# ---- the pictures ----------------------------------------------------------------------------


def round_button(c, size=20):
    """A blue ball with a light rim: the base of the navigation buttons."""
    r = size / 2
    c.disc(r, r, r - 0.5, NAVY)
    c.disc(r, r, r - 1.5, BLUE)
    c.disc(r - 2, r - 3, 3.2, (0x5A, 0x93, 0xD0))


def person(c, ox, oy, body=BLUE, scale=1.0):
    """A person: head and shoulders, about 10x12 pixels at scale 1."""
    s = scale
    c.disc(ox + 5 * s, oy + 3 * s, 2.8 * s, SKIN)
    c.ring(ox + 5 * s, oy + 3 * s, 2.9 * s, BROWN, 0.9)
    c.polygon([(ox + 0.5 * s, oy + 12 * s), (ox + 1.5 * s, oy + 7.5 * s), (ox + 3.5 * s, oy + 6.5 * s),
               (ox + 6.5 * s, oy + 6.5 * s), (ox + 8.5 * s, oy + 7.5 * s), (ox + 9.5 * s, oy + 12 * s)], body)


def plus_badge(c, x, y):
    c.disc(x + 3.5, y + 3.5, 3.6, GREEN)
    c.rect(x + 3, y + 1, x + 3, y + 5, WHITE)
    c.rect(x + 1, y + 3, x + 5, y + 3, WHITE)


def pencil(c, x, y):
    """A pencil from lower left (tip) to upper right, about 9x9 pixels."""
    for i in range(7):
        c.set(x + 1 + i, y + 7 - i, YELLOW)
        c.set(x + 2 + i, y + 7 - i, YELLOW)
        c.set(x + 2 + i, y + 8 - i, BROWN)
    c.set(x + 8, y, LRED)
    c.set(x + 9, y + 1, LRED)
    c.set(x + 8, y + 1, LRED)
    c.set(x, y + 8, NAVY)
    c.set(x + 1, y + 8, GREY)


def arrow_button(direction):
    c = Canvas(20, 20)
    round_button(c)
    if direction == 'back':
        c.polygon([(4, 10), (10, 4.5), (10, 8), (15.5, 8), (15.5, 12), (10, 12), (10, 15.5)], WHITE)
    else:
        c.polygon([(16, 10), (10, 4.5), (10, 8), (4.5, 8), (4.5, 12), (10, 12), (10, 15.5)], WHITE)
    return c


def help_button():
    c = Canvas(20, 20)
    round_button(c)
    c.text(7, 6, '?', WHITE)
    c.rect(7, 6, 7, 6, WHITE)
    return c


def door(c, arrow_color, inward):
    c.rect(9, 2, 17, 18, BROWN)
    c.rect(10, 3, 16, 17, (0xC8, 0x9B, 0x6A))
    c.set(11, 11, YELLOW)
    c.set(11, 10, YELLOW)
    if inward:
        c.polygon([(12.5, 10), (7.5, 5.5), (7.5, 8.5), (1.5, 8.5), (1.5, 11.5), (7.5, 11.5), (7.5, 14.5)], arrow_color)
    else:
        c.polygon([(1.5, 10), (6.5, 5.5), (6.5, 8.5), (12.5, 8.5), (12.5, 11.5), (6.5, 11.5), (6.5, 14.5)], arrow_color)


def login_icon():
    c = Canvas(20, 20)
    door(c, GREEN, True)
    return c


def logoff_icon():
    c = Canvas(20, 20)
    door(c, RED, False)
    return c


def user_icon(badge):
    c = Canvas(20, 20)
    person(c, 2, 5, BLUE, 1.2)
    badge(c, 12, 1) if badge is plus_badge else badge(c, 10, 9)
    return c


def group_icon(badge):
    c = Canvas(20, 20)
    person(c, 7, 3, NAVY, 1.0)
    person(c, 0, 7, BLUE, 1.1)
    badge(c, 12, 0) if badge is plus_badge else badge(c, 10, 10)
    return c


def mass_checkout_icon():
    c = Canvas(20, 20)
    person(c, 9, 1, NAVY, 0.9)
    person(c, 1, 1, BLUE, 0.9)
    person(c, 5, 6, BLUE, 1.0)
    c.disc(15.5, 15.5, 4.2, RED)
    c.rect(13, 15, 18, 16, WHITE)
    return c


def mini_display_icon():
    c = Canvas(20, 20)
    c.rect(1, 2, 18, 17, NAVY)
    c.rect(2, 3, 17, 16, WHITE)
    colours = [GREEN, RED, GREEN, GREEN, RED, GREEN, GREEN, RED, GREEN]
    for i, col in enumerate(colours):
        x, y = 3 + (i % 3) * 5, 4 + (i // 3) * 4
        c.rect(x, y, x + 3, y + 2, col)
    return c


def bullet_icon():
    c = Canvas(14, 14)
    c.disc(7, 7, 6.5, NAVY)
    c.disc(7, 7, 5.5, BLUE)
    c.disc(5.5, 5, 2.2, SKY)
    c.set(5, 4, WHITE)
    return c


def home_icon():
    c = Canvas(20, 20)
    c.polygon([(1, 10), (10, 1.5), (19, 10)], RED)
    c.polygon([(3.5, 9.5), (10, 3.5), (16.5, 9.5)], LRED)
    c.rect(4, 10, 15, 18, NAVY)
    c.rect(5, 10, 14, 17, (0xF4, 0xE9, 0xD2))
    c.rect(8, 12, 11, 17, BROWN)
    c.rect(12, 11, 13, 12, SKY)
    c.rect(6, 11, 7, 12, SKY)
    c.rect(14, 3, 15, 6, GREY)
    return c


def status_icon(inside):
    c = Canvas(14, 14)
    c.disc(7, 7, 6.6, GREEN if inside else RED)
    c.disc(5.5, 5, 2.0, LGREEN if inside else LRED)
    if inside:
        for (x, y) in [(3, 7), (4, 8), (5, 9), (6, 10), (7, 9), (8, 8), (9, 7), (10, 6), (11, 5)]:
            c.rect(x, y - 1, x, y, WHITE)
    else:
        c.rect(3, 6, 10, 7, WHITE)
    return c


def mail_icon():
    c = Canvas(16, 12)
    c.rect(0, 1, 15, 11, NAVY)
    c.rect(1, 2, 14, 10, WHITE)
    c.line(1, 2, 7, 7, NAVY)
    c.line(14, 2, 8, 7, NAVY)
    c.line(1, 10, 5, 6, GREY)
    c.line(14, 10, 10, 6, GREY)
    return c


def bar_background():
    c = Canvas(8, 30)
    top, bottom = (0xF2, 0xF6, 0xFB), (0xB4, 0xC7, 0xDE)
    for y in range(30):
        t = y / 29
        col = tuple(round(a + (b - a) * t) for a, b in zip(top, bottom))
        c.rect(0, y, 7, y, col)
    return c


def stripe():
    c = Canvas(1, 20)
    c.rect(0, 0, 0, 9, WHITE)
    c.rect(0, 10, 0, 19, (0xEE, 0xF3, 0xF9))
    return c


def board_mark(c, x, y):
    """The product's mark: a small board with one row in and one out, 14x14."""
    c.rect(x, y, x + 13, y + 13, WHITE)
    c.rect(x + 1, y + 1, x + 12, y + 12, SKY)
    c.rect(x + 3, y + 3, x + 5, y + 5, GREEN)
    c.rect(x + 7, y + 4, x + 11, y + 4, NAVY)
    c.rect(x + 3, y + 8, x + 5, y + 10, RED)
    c.rect(x + 7, y + 9, x + 11, y + 9, NAVY)


def main_logo():
    words = "BRIVASTA IN/OUT BOARD"
    w = 6 + 14 + 6 + text_width(words) + 8
    c = Canvas(w, 20, NAVY)
    board_mark(c, 4, 3)
    c.text(26, 7, words, WHITE)
    return c


def small_logo():
    c = Canvas(88, 31, NAVY)
    c.rect(0, 0, 87, 0, BLUE)
    c.rect(0, 30, 87, 30, BLUE)
    board_mark(c, 4, 8)
    c.text(22, 7, "BRIVASTA", WHITE)
    c.text(22, 18, "IN/OUT", SKY)
    return c


def support_button():
    c = Canvas(88, 31, WHITE)
    c.rect(0, 0, 87, 30, NAVY)
    c.rect(1, 1, 86, 29, BLUE)
    c.rect(2, 2, 85, 15, (0x4A, 0x86, 0xC8))
    x = (88 - text_width("SUPPORT")) // 2
    c.text(x, 12, "SUPPORT", WHITE)
    return c


def blank():
    return Canvas(1, 1)


def favicon(size):
    c = Canvas(size, size)
    s = size / 16
    c.rect(0, 0, size - 1, size - 1, NAVY)
    c.rect(round(1 * s), round(1 * s), size - 1 - round(1 * s), size - 1 - round(1 * s), WHITE)
    for row, col in enumerate([GREEN, RED, GREEN]):
        cy = (4 + row * 4) * s
        c.disc(4.5 * s, cy + 0.5 * s, 1.7 * s, col)
        c.rect(round(7 * s), round(cy), round(13 * s) - 1, round(cy + max(1, s)) - 1 if s > 1 else round(cy), NAVY)
    return c


def gear(size):
    c = Canvas(size, size)
    s = size / 16
    cx = cy = size / 2
    teeth = []
    for i in range(16):
        a = i * math.pi / 8
        r = 7.6 * s if i % 2 == 0 else 5.6 * s
        for da in (-0.17, 0.17):
            teeth.append((cx + r * math.cos(a + da), cy + r * math.sin(a + da)))
    c.polygon(teeth, GREY)
    c.disc(cx, cy, 5.0 * s, LGREY)
    c.disc(cx, cy, 2.2 * s, None if False else NAVY)
    return c


PICTURES = {
    "DUVuror.gif": main_logo,
    "DUVurorsm.gif": small_logo,
    "iconbg.gif": bar_background,
    "iconback.gif": lambda: arrow_button('back'),
    "iconforward.gif": lambda: arrow_button('forward'),
    "iconhelp.gif": help_button,
    "iconlogin.gif": login_icon,
    "iconlogoff.gif": logoff_icon,
    "iconadduser.gif": lambda: user_icon(plus_badge),
    "iconedituser.gif": lambda: user_icon(pencil),
    "iconaddgroup.gif": lambda: group_icon(plus_badge),
    "iconeditgroup.gif": lambda: group_icon(pencil),
    "mini.gif": mass_checkout_icon,
    "main.gif": mini_display_icon,
    "bullet.gif": bullet_icon,
    "home.gif": home_icon,
    "inicon.gif": lambda: status_icon(True),
    "outicon.gif": lambda: status_icon(False),
    "mail.gif": mail_icon,
    "support.gif": support_button,
    "stripe.gif": stripe,
    "blank.gif": blank,
}

ICONS = {
    "favicon.ico": favicon,
    "gearsh.ico": gear,
}

# ---- GIF writer ------------------------------------------------------------------------------


def _palette(canvas):
    colours = []
    for row in canvas.px:
        for p in row:
            if p is not None and p not in colours:
                colours.append(p)
    transparent = any(p is None for row in canvas.px for p in row)
    if len(colours) + (1 if transparent else 0) > 256:
        raise ValueError("more than 256 colours")
    return colours, transparent


def lzw_encode(indices, min_code_size):
    """GIF's variable-width LZW: codes packed least significant bit first."""
    clear, eoi = 1 << min_code_size, (1 << min_code_size) + 1
    out, bitbuf, bitcount = bytearray(), 0, 0

    def emit(code, size):
        nonlocal bitbuf, bitcount
        bitbuf |= code << bitcount
        bitcount += size
        while bitcount >= 8:
            out.append(bitbuf & 0xFF)
            bitbuf >>= 8
            bitcount -= 8

    def reset():
        return {(None, i): i for i in range(clear)}, eoi + 1, min_code_size + 1

    table, next_code, size = reset()
    emit(clear, size)
    prefix = None
    for idx in indices:
        key = (prefix, idx)
        if key in table:
            prefix = table[key]
            continue
        emit(prefix, size)
        if next_code < 4096:
            table[key] = next_code
            next_code += 1
            if next_code > (1 << size) and size < 12:
                size += 1
        else:
            emit(clear, size)
            table, next_code, size = reset()
        prefix = table[(None, idx)]
    if prefix is not None:
        emit(prefix, size)
    emit(eoi, size)
    if bitcount:
        out.append(bitbuf & 0xFF)
    return bytes(out)


def lzw_decode(data, min_code_size, count):
    """The reader side, used to check every picture written."""
    clear, eoi = 1 << min_code_size, (1 << min_code_size) + 1
    pos, bitbuf, bitcount = 0, 0, 0
    size = min_code_size + 1
    table = [[i] for i in range(clear)] + [None, None]
    out, prev = [], None
    while True:
        while bitcount < size:
            bitbuf |= data[pos] << bitcount
            pos += 1
            bitcount += 8
        code = bitbuf & ((1 << size) - 1)
        bitbuf >>= size
        bitcount -= size
        if code == clear:
            table = [[i] for i in range(clear)] + [None, None]
            size, prev = min_code_size + 1, None
            continue
        if code == eoi:
            break
        if prev is None:
            entry = table[code]
        elif code < len(table):
            entry = table[code]
            table.append(prev + entry[:1])
        else:
            entry = prev + prev[:1]
            table.append(entry)
        out.extend(entry)
        prev = entry
        if len(table) == (1 << size) and size < 12:
            size += 1
    assert len(out) == count, (len(out), count)
    return out


def gif_bytes(canvas):
    colours, transparent = _palette(canvas)
    entries = colours + ([(0, 0, 0)] if transparent else [])
    bits = max(1, (len(entries) - 1).bit_length())
    table_size = 1 << bits
    entries += [(0, 0, 0)] * (table_size - len(entries))
    tindex = len(colours)
    index = {c: i for i, c in enumerate(colours)}
    pixels = [tindex if p is None else index[p] for row in canvas.px for p in row]
    min_code = max(2, bits)
    data = lzw_encode(pixels, min_code)
    assert lzw_decode(data, min_code, len(pixels)) == pixels
    out = bytearray(b"GIF89a")
    out += struct.pack("<HHBBB", canvas.w, canvas.h, 0x80 | 0x70 | (bits - 1), 0, 0)
    for c in entries:
        out += bytes(c)
    if transparent:
        out += bytes([0x21, 0xF9, 4, 0x01, 0, 0, tindex, 0])
    out += b"\x2C" + struct.pack("<HHHHB", 0, 0, canvas.w, canvas.h, 0)
    out.append(min_code)
    for i in range(0, len(data), 255):
        block = data[i:i + 255]
        out.append(len(block))
        out += block
    out += b"\x00\x3B"
    return bytes(out)


# ---- ICO writer ------------------------------------------------------------------------------


def ico_bytes(canvases):
    """An icon file holding 32-bit images (BGRA rows bottom-up plus the AND mask)."""
    images = []
    for c in canvases:
        xor = bytearray()
        for row in reversed(c.px):
            for p in row:
                xor += bytes([0, 0, 0, 0]) if p is None else bytes([p[2], p[1], p[0], 255])
        mask_row = ((c.w + 31) // 32) * 4
        mask = bytearray()
        for row in reversed(c.px):
            bits = bytearray(mask_row)
            for x, p in enumerate(row):
                if p is None:
                    bits[x // 8] |= 0x80 >> (x % 8)
            mask += bits
        header = struct.pack("<IiiHHIIiiII", 40, c.w, c.h * 2, 1, 32, 0, len(xor) + len(mask), 0, 0, 0, 0)
        images.append((c, header + xor + mask))
    out = bytearray(struct.pack("<HHH", 0, 1, len(images)))
    offset = 6 + 16 * len(images)
    for c, data in images:
        out += struct.pack("<BBBBHHII", c.w % 256, c.h % 256, 0, 0, 1, 32, len(data), offset)
        offset += len(data)
    for _, data in images:
        out += data
    return bytes(out)


# ---- PNG preview -----------------------------------------------------------------------------


def png_bytes(canvas, scale=4, backdrop=(0xB4, 0xC7, 0xDE)):
    raw = bytearray()
    for row in canvas.px:
        line = bytearray([0])
        for p in row:
            line += bytes(p if p is not None else backdrop) * scale
        raw += bytes(line) * scale

    def chunk(kind, data):
        return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data))

    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", canvas.w * scale, canvas.h * scale, 8, 2, 0, 0, 0))
            + chunk(b"IDAT", zlib.compress(bytes(raw), 9)) + chunk(b"IEND", b""))


def main(argv):
    if len(argv) < 2:
        print("usage: make_graphics.py OUTPUT_FOLDER [--preview FOLDER]", file=sys.stderr)
        return 2
    folder = argv[1]
    preview = argv[argv.index("--preview") + 1] if "--preview" in argv else None
    os.makedirs(folder, exist_ok=True)
    for name, draw in PICTURES.items():
        canvas = draw()
        with open(os.path.join(folder, name), "wb") as f:
            f.write(gif_bytes(canvas))
        if preview:
            os.makedirs(preview, exist_ok=True)
            with open(os.path.join(preview, name + ".png"), "wb") as f:
                f.write(png_bytes(canvas))
    for name, draw in ICONS.items():
        canvases = [draw(16), draw(32)]
        with open(os.path.join(folder, name), "wb") as f:
            f.write(ico_bytes(canvases))
        if preview:
            with open(os.path.join(preview, name + ".png"), "wb") as f:
                f.write(png_bytes(canvases[1]))
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
