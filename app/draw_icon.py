#!/usr/bin/env python3
"""Draws MAINICON, Kovalde.ico: a 32 by 32, 16-colour icon of a chip that carries the window's
three banners (red, yellow, teal). Run it again after changing the picture below."""
import pathlib
import struct

# The standard 16-colour palette, as (red, green, blue).
PALETTE = [
    (0, 0, 0), (128, 0, 0), (0, 128, 0), (128, 128, 0), (0, 0, 128), (128, 0, 128),
    (0, 128, 128), (192, 192, 192), (128, 128, 128), (255, 0, 0), (0, 255, 0), (255, 255, 0),
    (0, 0, 255), (255, 0, 255), (0, 255, 255), (255, 255, 255),
]
# One letter per pixel: '.' is transparent, the others name a palette entry.
KEYS = {'k': 0, 't': 6, 's': 7, 'g': 8, 'r': 9, 'y': 11, 'w': 15}


def picture():
    rows = [['.'] * 32 for _ in range(32)]
    # Pins on both sides, every other row.
    for y in range(6, 26, 3):
        for x in list(range(2, 7)) + list(range(25, 30)):
            rows[y][x] = rows[y + 1][x] = 's'
    # The chip's body with a grey rim and a notch at the top.
    for y in range(3, 29):
        for x in range(7, 25):
            rim = y in (3, 28) or x in (7, 24)
            rows[y][x] = 'g' if rim else 'k'
    for x in range(14, 18):
        rows[4][x] = 'g'
    # The three banners, each with a white line of "text".
    for top, colour in ((7, 'r'), (14, 'y'), (21, 't')):
        for y in range(top, top + 5):
            for x in range(9, 23):
                rows[y][x] = colour
        for x in range(11, 21):
            rows[top + 2][x] = 'w' if colour != 'y' else 'k'
    return rows


def icon_bytes(rows):
    header = struct.pack('<IiiHHIIiiII', 40, 32, 64, 1, 4, 0, 32 * 16 + 32 * 4, 0, 0, 16, 0)
    palette = b''.join(struct.pack('<BBBB', b, g, r, 0) for r, g, b in PALETTE)
    colours = bytearray()
    mask = bytearray()
    for row in reversed(rows):  # bottom-up
        for x in range(0, 32, 2):
            left, right = (KEYS.get(row[x + i], 0) for i in range(2))
            colours.append(left << 4 | right)
        bits = 0
        for x, key in enumerate(row):
            if key == '.':
                bits |= 1 << (31 - x)
        mask += bits.to_bytes(4, 'big')
    image = header + palette + bytes(colours) + bytes(mask)
    directory = struct.pack('<HHH', 0, 1, 1) + struct.pack('<BBBBHHII', 32, 32, 16, 0, 1, 4,
                                                           len(image), 6 + 16)
    return directory + image


if __name__ == '__main__':
    target = pathlib.Path(__file__).with_name('Kovalde.ico')
    target.write_bytes(icon_bytes(picture()))
    print(f'wrote {target}')
