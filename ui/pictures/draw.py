#!/usr/bin/env python3
"""Draws Morvi's pictures: the program icon, the button pictures and the
About picture. Plain Python, no imaging library; run it after changing a
drawing and commit what it writes beside it."""

import math
import os
import struct

HERE = os.path.dirname(os.path.abspath(__file__))

# The 16 colours of a 16-colour button picture. Magenta stands for
# "transparent": the buttons draw the picture masked on that colour.
PALETTE16 = {
    "k": (0, 0, 0), "r": (128, 0, 0), "g": (0, 128, 0), "y": (128, 128, 0),
    "b": (0, 0, 128), "p": (128, 0, 128), "c": (0, 128, 128), "w": (192, 192, 192),
    "d": (128, 128, 128), "R": (255, 0, 0), "G": (0, 255, 0), "Y": (255, 255, 0),
    "B": (0, 0, 255), ".": (255, 0, 255), "C": (0, 255, 255), "W": (255, 255, 255),
}

GLYPHS = {
    # Apply: a double check mark.
    "apply": """
................
................
................
...........g....
..........gg..g.
.........gg..gg.
..g.....gg..gg..
.ggg...gg..gg...
..ggg.gg..gg....
...gggg..gg.....
....gg..gg......
.......gg.......
................
................
................
................""",
    # Configuration: a hand pointing at a form.
    "config": """
.........dddddd.
.........dWWWWd.
.........dWkkWd.
.........dWWWWd.
.........dWkkWd.
..kkkkk..dWWWWd.
.kWWWWWkkkkkWWd.
kWWWWWWWWWWWkWd.
kWWWWWWkkkkkWWd.
kWWWWWWWkWWWWWd.
kWWWWWWkkWWWWWd.
.kWWWWWWkWkkWWd.
..kkkkkkkWWWWWd.
.........dddddd.
................
................""",
    # About: a question mark.
    "question": """
................
.....BBBBBB.....
....BBBBBBBB....
...BBB....BBB...
...BBB....BBB...
..........BBB...
.........BBB....
........BBB.....
.......BBB......
.......BBB......
.......BBB......
................
.......BBB......
.......BBB......
.......BBB......
................""",
    # Close: an open door in its frame.
    "close": """
................
...kkkkkkkkkk...
...k........k...
...k.rr.....k...
...k.rrrr...k...
...k.rrrrrr.k...
...k.rrrrrr.k...
...k.rrrrYr.k...
...k.rrrrYr.k...
...k.rrrrrr.k...
...k.rrrrrr.k...
...k.rrrrrr.k...
...k.rrrr...k...
...k.rr.....k...
..kkkkkkkkkkkk..
................""",
    # Restore: two arrows circling each other.
    "restore": """
................
......bbbb......
....bb....bb.b..
...b........bb..
..b........bbb..
..b.............
.b..............
.b.............g
g..............g
..............g.
.............g..
..ggg........g..
..gg........g...
..g.gg....gg....
......gggg......
................""",
    # OK: a green check mark.
    "ok": """
................
................
................
............g...
...........gg...
..........ggg...
...g.....ggg....
...gg...ggg.....
...ggg.ggg......
....ggggg.......
.....ggg........
......g.........
................
................
................
................""",
    # Cancel: a red cross.
    "cancel": """
................
................
...RR......RR...
...RRR....RRR...
....RRR..RRR....
.....RRRRRR.....
......RRRR......
......RRRR......
.....RRRRRR.....
....RRR..RRR....
...RRR....RRR...
...RR......RR...
................
................
................
................""",
}


def bmp_file(width, height, bits, palette, rows):
    """A BMP file; rows top first, each a list of palette indexes."""
    row_bytes = ((width * bits + 31) // 32) * 4
    pixels = bytearray()
    for row in reversed(rows):
        line = bytearray(row_bytes)
        for x, index in enumerate(row):
            if bits == 8:
                line[x] = index
            else:
                line[x // 2] |= index << (4 if x % 2 == 0 else 0)
        pixels += line
    colours = b"".join(bytes((b, g, r, 0)) for r, g, b in palette)
    offset = 14 + 40 + len(colours)
    header = struct.pack("<2sIHHI", b"BM", offset + len(pixels), 0, 0, offset)
    info = struct.pack("<IiiHHIIiiII", 40, width, height, 1, bits, 0, len(pixels),
                       2835, 2835, len(palette), 0)
    return header + info + colours + bytes(pixels)


def glyph_bmp(art):
    lines = [l for l in art.strip("\n").split("\n")]
    assert len(lines) == 16 and all(len(l) == 16 for l in lines), art
    keys = list(PALETTE16)
    rows = [[keys.index(ch) for ch in line] for line in lines]
    return bmp_file(16, 16, 4, list(PALETTE16.values()), rows)


def orb(x, y, cx, cy, radius):
    """Shade of a lit green sphere at (x, y): None outside, else 0..1."""
    dx, dy = (x - cx) / radius, (y - cy) / radius
    d2 = dx * dx + dy * dy
    if d2 > 1:
        return None
    dz = math.sqrt(1 - d2)
    light = (-0.45 * dx - 0.55 * dy + 0.70 * dz)
    return max(0.0, min(1.0, 0.15 + 0.85 * light))


def orb_colour(shade, x, y, cx, cy, radius):
    r = int(20 + 120 * shade ** 3)
    g = int(60 + 195 * shade)
    b = int(30 + 110 * shade ** 3)
    hx, hy = cx - radius * 0.35, cy - radius * 0.4
    if (x - hx) ** 2 + (y - hy) ** 2 < (radius * 0.18) ** 2:
        r, g, b = 235, 255, 235
    return r, g, b


def icon_file():
    """A 32x32, 32-bit icon: a green orb with a dark rim."""
    size = 32
    cx = cy = 15.5
    radius = 14.5
    pixels = bytearray()
    mask = bytearray()
    for y in reversed(range(size)):
        mask_row = 0
        for x in range(size):
            shade = orb(x + 0.5, y + 0.5, cx + 0.5, cy + 0.5, radius)
            if shade is None:
                pixels += bytes((0, 0, 0, 0))
                mask_row |= 1 << (31 - x)
                continue
            r, g, b = orb_colour(shade, x + 0.5, y + 0.5, cx + 0.5, cy + 0.5, radius)
            edge = math.hypot(x + 0.5 - cx - 0.5, y + 0.5 - cy - 0.5)
            if edge > radius - 1.4:
                r, g, b = 0, 40, 10
            pixels += bytes((b, g, r, 255))
        mask += struct.pack(">I", mask_row)
    info = struct.pack("<IiiHHIIiiII", 40, size, size * 2, 1, 32, 0, len(pixels) + len(mask),
                       0, 0, 0, 0)
    image = info + bytes(pixels) + bytes(mask)
    header = struct.pack("<HHH", 0, 1, 1)
    entry = struct.pack("<BBBBHHII", size, size, 0, 0, 1, 32, len(image), 6 + 16)
    return header + entry + image


def about_bmp():
    """250x250, 256 colours: a green orb over a starry night. The palette is
    two ramps (the orb's shades, the glow around it) and white."""
    size = 250
    orb_levels, glow_levels = 180, 60
    palette = [(0, 0, 0)]
    palette += [orb_colour(i / (orb_levels - 1), 0, 0, 1e9, 1e9, 1) for i in range(orb_levels)]
    palette += [(0, int(90 * i / glow_levels), int(45 * i / glow_levels))
                for i in range(1, glow_levels + 1)]
    highlight, star = len(palette), len(palette) + 1
    palette += [(235, 255, 235), (255, 255, 255)]
    stars = {((i * 7919) % size, (i * 104729) % size) for i in range(1, 90)}
    cx, cy, radius = 125.0, 118.0, 86.0
    hx, hy = cx - radius * 0.35, cy - radius * 0.4
    rows = []
    for y in range(size):
        row = []
        for x in range(size):
            shade = orb(x + 0.5, y + 0.5, cx, cy, radius)
            if shade is not None:
                if (x + 0.5 - hx) ** 2 + (y + 0.5 - hy) ** 2 < (radius * 0.18) ** 2:
                    row.append(highlight)
                else:
                    row.append(1 + round(shade * (orb_levels - 1)))
                continue
            glow = max(0.0, min(1.0, 1 - (math.hypot(x - cx, y - cy) - radius) / 40))
            if (x, y) in stars:
                row.append(star)
            elif round(glow * glow_levels) > 0:
                row.append(orb_levels + round(glow * glow_levels))
            else:
                row.append(0)
        rows.append(row)
    assert len(palette) <= 256
    palette += [(0, 0, 0)] * (256 - len(palette))
    return bmp_file(size, size, 8, palette, rows)


def main():
    for name, art in GLYPHS.items():
        with open(os.path.join(HERE, name + ".bmp"), "wb") as f:
            f.write(glyph_bmp(art))
    with open(os.path.join(HERE, "morvi.ico"), "wb") as f:
        f.write(icon_file())
    with open(os.path.join(HERE, "aboutpicture.bmp"), "wb") as f:
        f.write(about_bmp())


if __name__ == "__main__":
    main()
