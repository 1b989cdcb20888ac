#!/usr/bin/env python3
"""Converts an uncompressed Windows BMP (24 or 32 bits per pixel, as a
BitBlt/GetDIBits capture writes it) to PNG, with the standard library only.

    bmp2png.py INPUT.bmp OUTPUT.png
"""
import struct
import sys
import zlib


def read_bmp(data):
    if len(data) < 54 or data[:2] != b"BM":
        raise ValueError("not a BMP file")
    pixel_offset = struct.unpack_from("<I", data, 10)[0]
    header_size, width, height, planes, bits, compression = struct.unpack_from("<IiiHHI", data, 14)
    if header_size < 40 or planes != 1:
        raise ValueError("unsupported BMP header")
    if bits not in (24, 32) or compression not in (0, 3):
        raise ValueError("only uncompressed 24/32-bit BMP files are supported (got %d bits)" % bits)
    if width <= 0 or height == 0 or width > 32768 or abs(height) > 32768:
        raise ValueError("implausible BMP size %dx%d" % (width, height))
    top_down = height < 0
    height = abs(height)
    step = bits // 8
    stride = (width * step + 3) & ~3
    if pixel_offset + stride * height > len(data):
        raise ValueError("BMP pixel data is truncated")
    rows = []
    for y in range(height):
        source_row = y if top_down else height - 1 - y
        start = pixel_offset + source_row * stride
        line = data[start:start + width * step]
        rgb = bytearray(width * 3)
        # BGR(A) to RGB; a capture's alpha byte is meaningless and dropped.
        rgb[0::3] = line[2::step]
        rgb[1::3] = line[1::step]
        rgb[2::3] = line[0::step]
        rows.append(bytes(rgb))
    return width, height, rows


def png_chunk(kind, payload):
    body = kind + payload
    return struct.pack(">I", len(payload)) + body + struct.pack(">I", zlib.crc32(body) & 0xFFFFFFFF)


def write_png(path, width, height, rows):
    raw = b"".join(b"\x00" + row for row in rows)
    png = b"\x89PNG\r\n\x1a\n"
    png += png_chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 8, 2, 0, 0, 0))
    png += png_chunk(b"IDAT", zlib.compress(raw, 9))
    png += png_chunk(b"IEND", b"")
    with open(path, "wb") as out:
        out.write(png)


def main(argv):
    if len(argv) != 3:
        print("usage: bmp2png.py INPUT.bmp OUTPUT.png", file=sys.stderr)
        return 2
    with open(argv[1], "rb") as source:
        data = source.read()
    try:
        width, height, rows = read_bmp(data)
    except ValueError as error:
        print("bmp2png: %s: %s" % (argv[1], error), file=sys.stderr)
        return 1
    write_png(argv[2], width, height, rows)
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
