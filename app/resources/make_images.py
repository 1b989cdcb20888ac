#!/usr/bin/env python3
"""Writes icons.bmp (the 35-icon strip, 560x16, 24-bit, white = transparent)
and torv.ico (the program icon, 16x16 and 32x32) from the character maps in
this file. Standard library only. Run from any directory:

    python3 app/resources/make_images.py [--png DIR] [--check]

--png also writes enlarged PNG previews for looking at the pictures;
--check writes nothing and fails when the committed files differ from what
the maps give.
"""
import os
import struct
import sys
import zlib

sys.dont_write_bytecode = True
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

HERE = os.path.dirname(os.path.abspath(__file__))
WHITE = (255, 255, 255)

# One character per pixel. '.' is transparent (white in the strip), so no
# drawn pixel may be pure white: paper is 'w' (F8F8F8).
PALETTE = {
    '.': WHITE,
    'x': (0x00, 0x00, 0x00),
    'k': (0x20, 0x20, 0x20),  # outline
    'K': (0x50, 0x50, 0x50),
    'g': (0x90, 0x90, 0x90),
    'l': (0xC8, 0xC8, 0xC8),
    'w': (0xF8, 0xF8, 0xF8),  # paper
    'b': (0x1E, 0x5A, 0xC8),
    'B': (0x8C, 0xB4, 0xF0),
    'd': (0x14, 0x32, 0x64),
    'r': (0xC8, 0x28, 0x28),
    'R': (0xF0, 0x90, 0x90),
    'G': (0x1E, 0x96, 0x32),
    'h': (0x8C, 0xDC, 0x8C),
    'y': (0xF0, 0xC8, 0x1E),
    'Y': (0xFF, 0xF0, 0xA0),
    'o': (0xF0, 0x82, 0x14),
    'p': (0x6E, 0x32, 0xB4),
    'P': (0xB4, 0x8C, 0xE6),
    'c': (0x1E, 0xA0, 0xA0),
    'C': (0xA0, 0xE6, 0xF0),
    'n': (0x8C, 0x5A, 0x28),
    'N': (0xD2, 0xA0, 0x64),
    's': (0xB4, 0x8C, 0x14),
}

from icon_maps import ICONS, PROGRAM_ICON  # noqa: E402


def placeholder(index):
    rows = ['.' * 16] * 16
    rows = ['kkkkkkkkkkkkkkkk'] + ['k' + '.' * 14 + 'k'] * 14 + ['kkkkkkkkkkkkkkkk']
    return rows


def icon_pixels(index):
    rows = ICONS.get(index) or placeholder(index)
    assert len(rows) == 16, (index, len(rows))
    out = []
    for y, row in enumerate(rows):
        assert len(row) == 16, (index, y, row)
        out.append([PALETTE[c] for c in row])
    return out


def bmp_bytes(width, height, pixel):
    """24-bit bottom-up BMP; pixel(x, y) gives (r, g, b)."""
    stride = (width * 3 + 3) & ~3
    data = bytearray()
    for y in range(height - 1, -1, -1):
        row = bytearray()
        for x in range(width):
            r, g, b = pixel(x, y)
            row += bytes((b, g, r))
        row += b'\0' * (stride - len(row))
        data += row
    header = struct.pack('<2sIHHI', b'BM', 14 + 40 + len(data), 0, 0, 14 + 40)
    info = struct.pack('<IiiHHIIiiII', 40, width, height, 1, 24, 0, len(data), 2835, 2835, 0, 0)
    return bytes(header + info + data)


def ico_image(size, pixel):
    """One 32-bit icon image (BITMAPINFOHEADER, XOR bits, AND mask)."""
    xor = bytearray()
    for y in range(size - 1, -1, -1):
        for x in range(size):
            rgba = pixel(x, y)
            xor += bytes((rgba[2], rgba[1], rgba[0], rgba[3]))
    mask_stride = ((size + 31) // 32) * 4
    mask = bytearray()
    for y in range(size - 1, -1, -1):
        row = bytearray(mask_stride)
        for x in range(size):
            if pixel(x, y)[3] == 0:
                row[x // 8] |= 0x80 >> (x % 8)
        mask += row
    info = struct.pack('<IiiHHIIiiII', 40, size, size * 2, 1, 32, 0, len(xor) + len(mask), 0, 0, 0, 0)
    return info + xor + mask


def ico_bytes(images):
    """images: list of (size, pixel) with pixel(x, y) -> (r, g, b, a)."""
    blobs = [ico_image(size, pixel) for size, pixel in images]
    out = struct.pack('<HHH', 0, 1, len(blobs))
    offset = 6 + 16 * len(blobs)
    for (size, _), blob in zip(images, blobs):
        out += struct.pack('<BBBBHHII', size % 256, size % 256, 0, 0, 1, 32, len(blob), offset)
        offset += len(blob)
    for blob in blobs:
        out += blob
    return bytes(out)


def write_png(path, width, height, pixel, scale=1):
    raw = bytearray()
    for y in range(height * scale):
        raw.append(0)
        for x in range(width * scale):
            raw += bytes(pixel(x // scale, y // scale)[:3])

    def chunk(kind, body):
        return struct.pack('>I', len(body)) + kind + body + struct.pack('>I', zlib.crc32(kind + body) & 0xFFFFFFFF)

    ihdr = struct.pack('>IIBBBBB', width * scale, height * scale, 8, 2, 0, 0, 0)
    with open(path, 'wb') as f:
        f.write(b'\x89PNG\r\n\x1a\n' + chunk(b'IHDR', ihdr) + chunk(b'IDAT', zlib.compress(bytes(raw), 9))
                + chunk(b'IEND', b''))


STRIP_COUNT = 35


def program_icon_32():
    """The 32x32 program icon, drawn from shapes: a page with a blue title
    band and text lines, and a magnifier over it."""
    k, w, g, b, B = PALETTE['k'], PALETTE['w'], PALETTE['g'], PALETTE['b'], PALETTE['B']
    C, o, O = PALETTE['C'], PALETTE['o'], PALETTE['n']
    img = [[WHITE] * 32 for _ in range(32)]

    def rect(x0, y0, x1, y1, c):
        for y in range(y0, y1 + 1):
            for x in range(x0, x1 + 1):
                img[y][x] = c

    # The page with a folded corner.
    rect(1, 1, 21, 29, k)
    rect(2, 2, 20, 28, w)
    for i in range(6):
        for j in range(i + 1):
            img[1 + j][16 + i] = WHITE if j < i else k
        img[1 + i][15] = k
        img[6][15 + i] = k
    for i in range(5):
        for j in range(i):
            img[2 + j][16 + i] = g if j == i - 1 else PALETTE['l']
    rect(3, 3, 13, 5, b)
    rect(4, 4, 12, 4, B)
    for y, length in ((8, 12), (11, 8), (14, 10), (17, 7), (20, 9), (23, 11), (26, 8)):
        rect(4, y, 4 + length - 1, y, g)

    # The magnifier: a lens ring and a handle.
    cx, cy = 18.5, 16.5
    for y in range(32):
        for x in range(32):
            d = ((x - cx) ** 2 + (y - cy) ** 2) ** 0.5
            if d <= 6.2:
                img[y][x] = C
            elif d <= 8.6:
                img[y][x] = k
    for y, x0, x1 in ((12, 15, 16), (13, 14, 15), (14, 14, 14)):
        rect(x0, y, x1, y, w)
    for step in range(9):
        x, y = 23 + step, 21 + step
        for dx, dy in ((0, 0), (1, 0), (0, 1), (-1, 1), (1, -1)):
            if 0 <= x + dx < 32 and 0 <= y + dy < 32 and img[y + dy][x + dx] != k:
                img[y + dy][x + dx] = o if (dx, dy) in ((0, 0), (1, 0), (0, 1)) else O
    return img


def main(argv):
    icons = [icon_pixels(i) for i in range(STRIP_COUNT)]

    def strip(x, y):
        return icons[x // 16][y][x % 16]

    outputs = {'icons.bmp': bmp_bytes(16 * STRIP_COUNT, 16, strip)}

    program16 = [[PALETTE[c] for c in row] for row in PROGRAM_ICON]

    def app16(x, y):
        c = program16[y][x]
        return c + ((0,) if c == WHITE else (255,))

    program32 = program_icon_32()

    def app32(x, y):
        c = program32[y][x]
        return c + ((0,) if c == WHITE else (255,))

    outputs['torv.ico'] = ico_bytes([(16, app16), (32, app32)])

    if '--check' in argv:
        stale = []
        for name, data in outputs.items():
            with open(os.path.join(HERE, name), 'rb') as f:
                if f.read() != data:
                    stale.append(name)
        if stale:
            print('out of date (run make_images.py):', ' '.join(stale))
            return 1
        return 0
    for name, data in outputs.items():
        with open(os.path.join(HERE, name), 'wb') as f:
            f.write(data)

    if '--png' in argv:
        out_dir = argv[argv.index('--png') + 1]
        os.makedirs(out_dir, exist_ok=True)
        write_png(os.path.join(out_dir, 'icons.png'), 16 * STRIP_COUNT, 16, strip, 4)
        # A grid of 7 x 5 with a 2-pixel gap; transparency shown in pale blue.
        cell = 18

        def grid(x, y):
            i = (y // cell) * 7 + x // cell
            px, py = x % cell - 1, y % cell - 1
            if i >= STRIP_COUNT or not (0 <= px < 16 and 0 <= py < 16):
                return (0x40, 0x40, 0x40)
            c = icons[i][py][px]
            return (0xD8, 0xE8, 0xFF) if c == WHITE else c

        write_png(os.path.join(out_dir, 'grid.png'), 7 * cell, 5 * cell, grid, 8)

        def program(x, y):
            c = program16[y][x]
            return (0xD8, 0xE8, 0xFF) if c == WHITE else c

        write_png(os.path.join(out_dir, 'program.png'), 16, 16, program, 8)

        def program_big(x, y):
            c = program32[y][x]
            return (0xD8, 0xE8, 0xFF) if c == WHITE else c

        write_png(os.path.join(out_dir, 'program32.png'), 32, 32, program_big, 6)
    return 0


if __name__ == '__main__':
    sys.exit(main(sys.argv[1:]))
