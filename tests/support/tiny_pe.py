#!/usr/bin/python3
"""Writes a small valid PE32 file: DOS header, PE headers, one ".text"
section whose raw data starts with PAYLOAD (at file offset 0x200).

    tiny_pe.py OUT PAYLOAD
"""
import struct
import sys

out, payload = sys.argv[1], sys.argv[2].encode("latin-1")
dos = bytearray(0x80)
dos[0:2] = b"MZ"
struct.pack_into("<I", dos, 0x3C, 0x80)
file_header = struct.pack("<HHIIIHH", 0x14C, 1, 0, 0, 0, 0xE0, 0x0102)
optional = bytearray(0xE0)
struct.pack_into("<HBB", optional, 0, 0x10B, 14, 0)
struct.pack_into("<IIIIII", optional, 4, 0x200, 0, 0, 0x1000, 0x1000, 0x2000)
struct.pack_into("<III", optional, 28, 0x400000, 0x1000, 0x200)
struct.pack_into("<HH", optional, 48, 6, 0)
struct.pack_into("<II", optional, 56, 0x2000, 0x200)
struct.pack_into("<HH", optional, 68, 3, 0x8140)
struct.pack_into("<I", optional, 92, 16)
section = struct.pack("<8sIIIIIIHHI", b".text", 0x200, 0x1000, 0x200, 0x200, 0, 0, 0, 0, 0x60000020)
headers = bytes(dos) + b"PE\0\0" + file_header + bytes(optional) + section
data = payload[:0x200].ljust(0x200, b"\0")
with open(out, "wb") as f:
    f.write(headers.ljust(0x200, b"\0") + data)
