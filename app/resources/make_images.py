#!/usr/bin/env python3
"""Writes icons.bmp (the 35-icon strip, 560x16, 24-bit, white = transparent)
and torv.ico (the program icon, 16x16 and 32x32) from the character maps in
this file. Standard library only. Run from any directory:

    python3 app/resources/make_images.py [--png DIR]

--png also writes enlarged PNG previews for looking at the pictures.
"""
import os
import struct
import sys
import zlib

HERE = os.path.dirname(os.path.abspath(__file__))
WHITE = (255, 255, 255)

# One character per pixel. '.' is transparent (white in the strip).
PALETTE = {
    '.': WHITE,
    'k': (0x20, 0x20, 0x20),  # outline
}

ICONS = {}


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


def write_bmp(path, width, height, pixel):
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
    with open(path, 'wb') as f:
        f.write(header + info + data)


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


def write_ico(path, images):
    """images: list of (size, pixel) with pixel(x, y) -> (r, g, b, a)."""
    blobs = [ico_image(size, pixel) for size, pixel in images]
    out = struct.pack('<HHH', 0, 1, len(blobs))
    offset = 6 + 16 * len(blobs)
    for (size, _), blob in zip(images, blobs):
        out += struct.pack('<BBBBHHII', size % 256, size % 256, 0, 0, 1, 32, len(blob), offset)
        offset += len(blob)
    for blob in blobs:
        out += blob
    with open(path, 'wb') as f:
        f.write(out)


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


def main(argv):
    icons = [icon_pixels(i) for i in range(STRIP_COUNT)]

    def strip(x, y):
        return icons[x // 16][y][x % 16]

    write_bmp(os.path.join(HERE, 'icons.bmp'), 16 * STRIP_COUNT, 16, strip)

    program16 = icon_pixels(32)

    def app16(x, y):
        c = program16[y][x]
        return c + ((0,) if c == WHITE else (255,))

    def app32(x, y):
        return app16(x // 2, y // 2)

    write_ico(os.path.join(HERE, 'torv.ico'), [(16, app16), (32, app32)])

    if '--png' in argv:
        out_dir = argv[argv.index('--png') + 1]
        os.makedirs(out_dir, exist_ok=True)
        write_png(os.path.join(out_dir, 'icons.png'), 16 * STRIP_COUNT, 16, strip, 4)


if __name__ == '__main__':
    main(sys.argv[1:])
