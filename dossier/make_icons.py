#!/usr/bin/python3
"""Writes dossier_icons.bmp: four 16 x 16 images in 24-bit colour, white
meaning transparent: 0 the Summary tab (a page with lines), 1 and 2 the two
online tabs (a blue and a green shield), 3 the detection mark (a red disc)."""
import struct
import sys

W, H = 64, 16
WHITE = (255, 255, 255)


def page(x, y):
    if 3 <= x <= 12 and 1 <= y <= 14:
        if x in (3, 12) or y in (1, 14):
            return (90, 90, 90)
        if y % 3 == 0 and 5 <= x <= 10:
            return (60, 100, 170)
        return (250, 250, 245)
    return WHITE


def shield(colour):
    def draw(x, y):
        half = 6 if y < 8 else 6 - (y - 7)
        if 1 <= y <= 14 and abs(x - 7.5) <= half:
            edge = abs(x - 7.5) > half - 1 or y == 1
            return (40, 40, 40) if edge else colour
        return WHITE
    return draw


def disc(x, y):
    d = (x - 7.5) ** 2 + (y - 7.5) ** 2
    if d <= 20:
        return (210, 30, 30)
    if d <= 30:
        return (120, 10, 10)
    return WHITE


def main(path):
    images = [page, shield((60, 120, 220)), shield((50, 170, 80)), disc]
    rows = []
    for y in range(H - 1, -1, -1):  # bottom-up
        row = bytearray()
        for x in range(W):
            r, g, b = images[x // 16](x % 16, y)
            row += bytes((b, g, r))
        rows.append(bytes(row))
    pixels = b"".join(rows)
    header = struct.pack("<2sIHHI", b"BM", 54 + len(pixels), 0, 0, 54)
    info = struct.pack("<IiiHHIIiiII", 40, W, H, 1, 24, 0, len(pixels), 2835, 2835, 0, 0)
    with open(path, "wb") as f:
        f.write(header + info + pixels)


if __name__ == "__main__":
    main(sys.argv[1] if len(sys.argv) > 1 else "dossier_icons.bmp")
