#!/usr/bin/env python3
"""Writes the seed inputs of the open fuzzer into a folder: the head of every
corpus file (enough for the headers and the first tables, so that runs stay
fast) plus crafted images that start the fuzzer near the edge cases: PE32 and
PE32+ with every data directory pointing into one section, e_lfanew inside
the DOS header or past the end, huge counts, truncated headers, tiny files.

    make_seeds.py OUT_DIR [CORPUS_DIR]
"""
import os
import struct
import sys

HEAD = 64 * 1024
PE32, PE32PLUS = 0x10B, 0x20B


def pe_image(magic=PE32, lfanew=0x80, sections=1, rva_count=16, directories=None, machine=None,
             size_of_optional=None, section_table_pad=0, data_size=0x400, characteristics=0x0102,
             subsystem=2, dll_characteristics=0x8140, section_flags=0x60000020):
    """A small but well-formed image, with optional hostile values."""
    is64 = magic == PE32PLUS
    machine = machine if machine is not None else (0x8664 if is64 else 0x14C)
    optional_fixed = 112 if is64 else 96
    if size_of_optional is None:
        size_of_optional = optional_fixed + 8 * min(rva_count, 16)
    headers_end = lfanew + 24 + size_of_optional + section_table_pad + 40 * max(sections, 0)
    size_of_headers = (max(headers_end, 0x200) + 0x1FF) & ~0x1FF
    raw = size_of_headers
    out = bytearray(size_of_headers + max(sections, 1) * data_size)
    out[0:2] = b"MZ"
    struct.pack_into("<H", out, 2, 0x90)
    struct.pack_into("<I", out, 0x3C, lfanew)
    stub = b"This program cannot be run in DOS mode.\r\r\n$"
    if 0x4E + len(stub) <= lfanew:
        out[0x4E:0x4E + len(stub)] = stub
    if lfanew + 24 > len(out):
        return bytes(out)
    out[lfanew:lfanew + 4] = b"PE\0\0"
    struct.pack_into("<HHIIIHH", out, lfanew + 4, machine, sections & 0xFFFF, 0x5C7E4DD5, 0, 0,
                     size_of_optional & 0xFFFF, characteristics)
    opt = lfanew + 24
    fields = bytearray(optional_fixed)
    struct.pack_into("<HBBIIIII", fields, 0, magic, 14, 29, data_size, data_size, 0, 0x1000, 0x1000)
    if is64:
        struct.pack_into("<Q", fields, 24, 0x140000000)
    else:
        struct.pack_into("<II", fields, 24, 0x1000, 0x400000)
    struct.pack_into("<IIHHHHHHIIII", fields, 32, 0x1000, 0x200, 6, 0, 0, 0, 6, 0, 0,
                     0x1000 * (max(sections, 0) + 1), size_of_headers, 0)
    struct.pack_into("<HH", fields, 68, subsystem, dll_characteristics)
    if is64:
        struct.pack_into("<QQQQII", fields, 72, 0x100000, 0x1000, 0x100000, 0x1000, 0, rva_count)
    else:
        struct.pack_into("<IIIIII", fields, 72, 0x100000, 0x1000, 0x100000, 0x1000, 0, rva_count)
    end = min(len(out), opt + len(fields))
    out[opt:end] = fields[:end - opt]
    dirs = opt + optional_fixed
    for index, (rva, size) in (directories or {}).items():
        where = dirs + 8 * index
        if where + 8 <= len(out):
            struct.pack_into("<II", out, where, rva & 0xFFFFFFFF, size & 0xFFFFFFFF)
    table = opt + size_of_optional + section_table_pad
    for i in range(max(sections, 0)):
        at = table + 40 * i
        if at + 40 > len(out):
            break
        name = (b".text", b".rdata", b".data", b".rsrc", b".reloc")[i % 5]
        struct.pack_into("<8sIIIIIIHHI", out, at, name, data_size, 0x1000 * (i + 1), data_size,
                         raw + data_size * i if raw + data_size * i < len(out) else 0, 0, 0, 0, 0, section_flags)
    # With e_lfanew inside the DOS header the NT headers overlap it (as packers
    # do): e_lfanew wins over the optional header field at the same place.
    struct.pack_into("<I", out, 0x3C, lfanew)
    return bytes(out)


def directory_soup(magic):
    """Every directory points into the one section, with plausible sizes."""
    return pe_image(magic, directories={i: (0x1000 + 0x40 * i, 0x40) for i in range(16)})

def load_config_image(magic):
    """A load configuration whose every child node has something to show: the
    guard tables (stride 5), SafeSEH, the dynamic value relocations, the
    enclave configuration and the volatile metadata with both tables."""
    is64 = magic == PE32PLUS
    lc_size = 0x140 if is64 else 0xC0
    out = bytearray(pe_image(magic, directories={10: (0x1000, lc_size)}))
    raw = struct.unpack_from("<I", out, 0x80 + 24 + (112 if is64 else 96) + 8 * 16 + 20)[0]
    base = 0x140000000 if is64 else 0x400000
    ptr = "<Q" if is64 else "<I"
    width = 8 if is64 else 4

    def put(fmt, offset, *values):
        struct.pack_into(fmt, out, raw + offset, *values)

    def field(off32, off64, value, fmt=None):
        put(fmt or ptr, off64 if is64 else off32, value)

    put("<I", 0, lc_size)
    field(0x58, 0x90, 0x10417500, "<I")
    tables = [((0x40, 0x60), (0x44, 0x68), 0x200), ((0x50, 0x80), (0x54, 0x88), 0x220),
              ((0x68, 0xA0), (0x6C, 0xA8), 0x240), ((0x70, 0xB0), (0x74, 0xB8), 0x260),
              ((0xA4, 0x108), (0xA8, 0x110), 0x280)]
    for (table32, table64), (count32, count64), at in tables:
        field(table32, table64, base + 0x1000 + at)
        field(count32, count64, 3)
        for i in range(3):
            put("<IB", at + 5 * i, 0x1000 + 0x10 * i, i + 1)
    field(0x88, 0xE0, 0x360, "<I")
    field(0x8C, 0xE4, 1, "<H")
    put("<II" + ("QI" if is64 else "II"), 0x360, 1, width + 4 + 8, 3, 8)
    put("<II", 0x360 + 8 + width + 4, 0x1000, 8)
    field(0x9C, 0xF8, base + 0x1000 + 0x2A0)
    put("<IIIIII", 0x2A0, 0x50, 0x4C, 1, 2, 0x1300, 0x50)
    field(0xA0, 0x100, base + 0x1000 + 0x300)
    put("<IHHIIII", 0x300, 0x18, 1, 2, 0x1320, 8, 0x1330, 16)
    put("<II", 0x320, 0x1000, 0x1008)
    put("<IIII", 0x330, 0x1000, 0x10, 0x1100, 0x20)
    return bytes(out)


def exception_handlers_image():
    """An x64 DLL whose unwind records name their handlers: exports
    __C_specific_handler, __GSHandlerCheck and __GSHandlerCheck_SEH, and a
    jmp [rip+disp32] thunk through the import of __CxxFrameHandler4, each with
    its handler data (scope tables, GS data, a FuncInfo4)."""
    out = bytearray(pe_image(PE32PLUS, sections=2, data_size=0x800, characteristics=0x2022,
                             directories={0: (0x2300, 0x100), 1: (0x2600, 40), 3: (0x2000, 48)}))
    headers = len(out) - 2 * 0x800

    def put(rva, data):  # section i lies at RVA 0x1000 * (i + 1), 0x800 bytes of raw data each
        at = headers + 0x800 * ((rva >> 12) - 1) + (rva & 0xFFF)
        out[at:at + len(data)] = data

    put(0x1100, b"\xFF\x25" + struct.pack("<i", 0x26E0 - (0x1100 + 6)))
    entries = [(0x1200, 0x2100), (0x1240, 0x2140), (0x1280, 0x2180), (0x12C0, 0x21C0)]
    put(0x2000, b"".join(struct.pack("<III", begin, begin + 0x40, unwind) for begin, unwind in entries))
    scopes = struct.pack("<9I", 2, 0x1200, 0x1210, 1, 0x1220, 0x1220, 0x1230, 0x1238, 0)
    records = [(0x2100, 1, 0x1180, scopes), (0x2140, 3, 0x1188, scopes + struct.pack("<III", 0x4D, 0x20, 0x40)),
               (0x2180, 2, 0x1184, struct.pack("<I", 0x48)), (0x21C0, 3, 0x1100, struct.pack("<I", 0x2400))]
    for rva, flags, handler, data in records:
        put(rva, bytes([1 | flags << 3, 4, 1, 0, 4, 0x42, 0, 0]) + struct.pack("<I", handler) + data)
    put(0x2300, struct.pack("<IIHHIIIIIII", 0, 0, 0, 0, 0, 1, 3, 3, 0x2340, 0x2350, 0x2360))
    put(0x2340, struct.pack("<3I", 0x1180, 0x1184, 0x1188))
    put(0x2350, struct.pack("<3I", 0x2370, 0x2390, 0x23B0))
    put(0x2360, struct.pack("<3H", 0, 1, 2))
    put(0x2370, b"__C_specific_handler\0")
    put(0x2390, b"__GSHandlerCheck\0")
    put(0x23B0, b"__GSHandlerCheck_SEH\0")
    put(0x2400, bytes([0x38]) + struct.pack("<III", 0x2440, 0x2460, 0x2480))
    put(0x2440, bytes([0x06, 0x0A, 0x00, 0x12, 0, 0, 0x50, 0x36, 0x10, 0x12, 0, 0, 0x28]))
    put(0x2460, bytes([0x02, 0x00, 0x00, 0x02]) + struct.pack("<I", 0x24A0))
    put(0x2480, bytes([0x06, 0x00, 0x00, 0x0A, 0x02, 0x01, 0x08, 0x06]))
    put(0x24A0, bytes([0x02, 0x27, 0x10]) + struct.pack("<I", 0x24C0) + bytes([0xE1, 0x00])
        + struct.pack("<I", 0x1230) + bytes([0x60, 0x80]))
    put(0x24D0, b".?AVexception@std@@\0")
    put(0x2600, struct.pack("<5I", 0x2680, 0, 0, 0x26C0, 0x26E0))
    put(0x2680, struct.pack("<QQ", 0x2700, 0))
    put(0x26C0, b"VCRUNTIME140_1.dll\0")
    put(0x26E0, struct.pack("<QQ", 0x2700, 0))
    put(0x2700, b"\0\0__CxxFrameHandler4\0")
    return bytes(out)


def crafted():
    seeds = {
        "empty": b"",
        "one_byte": b"M",
        "mz_only": b"MZ",
        "dos_63": b"MZ" + bytes(61),
        "dos_64": b"MZ" + bytes(62),
        "zm_magic": b"ZM" + bytes(0x3A) + struct.pack("<I", 0x40) + b"PE\0\0" + bytes(300),
        "lfanew_zero": b"MZ" + bytes(0x200),
        "pe32": pe_image(PE32),
        "pe32plus": pe_image(PE32PLUS),
        "pe32_dirs": directory_soup(PE32),
        "pe32plus_dirs": directory_soup(PE32PLUS),
        "pe32_load_config": load_config_image(PE32),
        "pe32plus_load_config": load_config_image(PE32PLUS),
        "lfanew_inside_dos": pe_image(PE32, lfanew=0x10),
        "lfanew_past_end": bytes(pe_image(PE32))[:0x3C] + struct.pack("<I", 0x7FFFFFF0) + bytes(pe_image(PE32))[0x40:],
        "lfanew_negative": bytes(pe_image(PE32))[:0x3C] + struct.pack("<I", 0x80000000) + bytes(pe_image(PE32))[0x40:],
        "many_sections": pe_image(PE32, sections=0xFFFF, data_size=0x200)[:0x4000],
        "zero_sections": pe_image(PE32PLUS, sections=0),
        "rva_count_huge": pe_image(PE32, rva_count=0xFFFFFFFF, size_of_optional=224),
        "rva_count_10": pe_image(PE32, rva_count=10),
        "optional_328": pe_image(PE32, size_of_optional=328),
        "optional_zero": pe_image(PE32PLUS, size_of_optional=0),
        "truncated_nt": pe_image(PE32PLUS)[:0x80 + 100],
        "arm64_dll": pe_image(PE32PLUS, machine=0xAA64, characteristics=0x2022),
        "driver": pe_image(PE32PLUS, subsystem=1),
        "dirs_past_end": pe_image(PE32, directories={i: (0x7FFFF000 + i, 0xFFFFFFFF) for i in range(16)}),
        "dirs_in_headers": pe_image(PE32PLUS, directories={i: (0x10 * i, 0x1000) for i in range(16)}),
        "dirs_wrapping": pe_image(PE32, directories={i: (0xFFFFFFF0, 0x20) for i in range(16)}),
        "dotnet_all_tables": dotnet_image(),
        "dotnet_pointer_tables_wide_heaps": dotnet_image(b"#-", heap_sizes=0x07),
        "exception_handlers": exception_handlers_image(),
    }
    return seeds


# Columns of the metadata tables 0x00..0x2C: h/i fixed 2/4 bytes, s/g/b a
# #Strings/#GUID/#Blob index, x an index into a table or a coded index (2
# bytes while every table is small).
METADATA_COLUMNS = [
    "hsggg", "xss", "issxxx", "x", "hsb", "x", "ihhsbx", "x", "hhs", "xx", "xsb", "hxb", "xxb", "xb", "hxb",
    "hix", "ix", "b", "xx", "x", "hsx", "xx", "x", "hsb", "hxx", "xxx", "s", "b", "hxsx", "ix", "ii", "i",
    "ihhhhibss", "i", "iii", "hhhhibssb", "ix", "iiix", "isb", "iissx", "iisx", "xx", "hhxs", "xb", "xx"]


def dotnet_image(table_stream_name=b"#~", heap_sizes=0):
    """A PE32 assembly with every metadata table 0..0x2C present (two rows
    each), the five streams and a few vtable fixups, 32- and 64-bit."""
    wide = {"s": heap_sizes & 1, "g": heap_sizes & 2, "b": heap_sizes & 4}
    def width(columns):
        return sum(4 if c == "i" or wide.get(c) else 2 for c in columns)
    strings = b"\0Alpha\0Beta\0"
    tables = bytearray(struct.pack("<IBBBBQQ", 0, 2, 0, heap_sizes, 1, (1 << 45) - 1, 0))
    tables += struct.pack("<45I", *([2] * 45))
    for columns in METADATA_COLUMNS:
        for row in range(2):
            tables += bytes([1 + row, 0]) * (width(columns) // 2)
    streams = [(table_stream_name, bytes(tables)), (b"#Strings", strings), (b"#US", b"\0\0\0\0"),
               (b"#GUID", b"\x11" * 16), (b"#Blob", b"\0\x02ab")]
    version = b"v4.0.30319\0\0"
    root = bytearray(struct.pack("<IHHII", 0x424A5342, 1, 1, 0, len(version)) + version)
    root += struct.pack("<HH", 0, len(streams))
    headers_size = len(root) + sum(8 + ((len(n) + 4) & ~3) for n, _ in streams)
    offset, body = headers_size, b""
    for name, data in streams:
        data = data + b"\0" * (-len(data) % 4)
        root += struct.pack("<II", offset, len(data)) + name + b"\0" * (4 - len(name) % 4)
        offset += len(data)
        body += data
    metadata = bytes(root) + body
    image = bytearray(pe_image(PE32, directories={14: (0x1000, 72)}, data_size=0x1000))
    raw = 0x200
    fixups = struct.pack("<IHHIHH", 0x1080, 2, 1, 0x1090, 2, 2)
    cor = struct.pack("<IHHIIII", 72, 2, 5, 0x1100, len(metadata), 0x11, 0x06000001)
    cor += struct.pack("<12I", 0, 0, 0, 0, 0, 0, 0x1060, len(fixups), 0, 0, 0, 0)
    image[raw:raw + len(cor)] = cor
    image[raw + 0x60:raw + 0x60 + len(fixups)] = fixups
    image[raw + 0x80:raw + 0x90] = struct.pack("<IIQ", 0x06000001, 0x06000002, 0x06000003)
    image[raw + 0x100:raw + 0x100 + len(metadata)] = metadata
    return bytes(image)


def main(argv):
    if len(argv) not in (2, 3):
        print(__doc__.strip().splitlines()[-1].strip(), file=sys.stderr)
        return 2
    out = argv[1]
    os.makedirs(out, exist_ok=True)
    count = 0
    for name, data in crafted().items():
        with open(os.path.join(out, "crafted_" + name), "wb") as f:
            f.write(data)
        count += 1
    if len(argv) == 3 and os.path.isdir(argv[2]):
        for name in sorted(os.listdir(argv[2])):
            path = os.path.join(argv[2], name)
            if not os.path.isfile(path) or name in ("SHA256SUMS", "MANIFEST.md"):
                continue
            with open(path, "rb") as f:
                head = f.read(HEAD)
            with open(os.path.join(out, "corpus_" + name), "wb") as f:
                f.write(head)
            count += 1
    print("%d seeds in %s" % (count, out))
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
