#!/usr/bin/env python3
"""Writes the seed inputs of every subsystem fuzz target, one folder per
target (OUT_ROOT/torv_<name>_fuzz): small crafted structures, and, when a
folder of real PE files is given, each file's directories cut out with the
section that holds them (the section keeps its RVA, so the RVAs inside still
land on their targets). Real files are only read here, never copied into the
repository: the committed regression corpus grows from the crafted seeds.

The directory targets read a 12-byte prologue before the payload (see
fuzz/harness/directory_image.h): flags (bit 0 PE32+, bits 1-2 machine,
bits 3-7 which directory), the section's page (3 bytes), the directory's
offset in the payload and its Size field.

    make_target_seeds.py OUT_ROOT [CORPUS_DIR]
"""
import os
import struct
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import make_seeds  # noqa: E402

MAX_PAYLOAD = 16 * 1024
HEAD = 16 * 1024
PAGE = 0x1000

# Target name -> the directories it points at, in the order of its choice bits.
DIRECTORY_TARGETS = {
    "imports": [1, 13, 11, 12, 0],
    "resources": [2],
    "exceptions": [3],
    "certificates": [4],
    "relocs_debug_tls": [5, 6, 9],
    "load_config": [10],
    "dotnet": [14],
}
MACHINES32 = [0x14C, 0x1C4, 0x1C0, 0x1C2]
MACHINES64 = [0x8664, 0xAA64, 0xA641, 0x200]


def prologue(is64, machine, choice, section_rva, offset, size):
    machines = MACHINES64 if is64 else MACHINES32
    variant = machines.index(machine) if machine in machines else 0
    flags = (1 if is64 else 0) | variant << 1 | (choice & 31) << 3
    page = max(section_rva // PAGE, 1)
    return bytes([flags]) + struct.pack("<I", page)[:3] + struct.pack("<II", offset, size & 0xFFFFFFFF)


class Pe:
    """Just enough of a PE reader to cut directories out (no checks beyond bounds)."""

    def __init__(self, data):
        self.data = data
        lfanew = struct.unpack_from("<I", data, 0x3C)[0]
        self.machine, count = struct.unpack_from("<HH", data, lfanew + 4)
        optional_size = struct.unpack_from("<H", data, lfanew + 20)[0]
        opt = lfanew + 24
        self.is64 = struct.unpack_from("<H", data, opt)[0] == 0x20B
        dirs = opt + (112 if self.is64 else 96)
        n = min(struct.unpack_from("<I", data, dirs - 4)[0], 16)
        self.directories = [struct.unpack_from("<II", data, dirs + 8 * i) for i in range(n)]
        table = opt + optional_size
        self.sections = []
        for i in range(count):
            if table + 40 * (i + 1) > len(data):
                break
            vsize, va, raw_size, raw = struct.unpack_from("<IIII", data, table + 40 * i + 8)
            self.sections.append((va, max(vsize, raw_size), raw, raw_size))

    def cut(self, index):
        """(section_rva, payload, offset, size) for directory `index`, or None."""
        if index >= len(self.directories):
            return None
        rva, size = self.directories[index]
        if rva == 0:
            return None
        if index == 4:  # a file offset
            return 0, self.data[rva:rva + MAX_PAYLOAD], 0, size
        for va, span, raw, raw_size in self.sections:
            if va <= rva < va + span:
                start = va if rva - va < MAX_PAYLOAD // 2 else (rva & ~(PAGE - 1))
                begin = raw + (start - va)
                payload = self.data[begin:min(begin + MAX_PAYLOAD, raw + raw_size)]
                return start, payload, rva - start, size
        return None


def directory_seeds(name, data):
    """Seeds for one directory target cut from one image."""
    try:
        pe = Pe(data)
    except struct.error:
        return []
    out = []
    for choice, index in enumerate(DIRECTORY_TARGETS[name]):
        try:
            cut = pe.cut(index)
        except struct.error:
            cut = None
        if cut and cut[1]:
            start, payload, offset, size = cut
            out.append(prologue(pe.is64, pe.machine, choice, start, offset, size) + payload)
    return out


def crafted_directory_payloads():
    """Small structures built by hand, as (target, choice, is64, machine variant, payload, size)."""
    base = 0x1000
    seeds = []
    # Imports: one descriptor, its name, a two-entry lookup table (name and ordinal).
    names = b"KERNEL32.dll\0\0" + struct.pack("<H", 7) + b"ExitProcess\0"
    thunks = struct.pack("<III", base + 0x40 + 14, 0x80000010, 0)
    imports = struct.pack("<IIIII", base + 0x80, 0, 0, base + 0x40, base + 0x80) + bytes(20)
    payload = imports.ljust(0x40, b"\0") + names.ljust(0x40, b"\0") + thunks
    seeds.append(("imports", 0, False, 0, payload, 40))
    thunks64 = struct.pack("<QQQ", base + 0x40 + 14, 0x8000000000000010, 0)
    seeds.append(("imports", 0, True, 0, imports.ljust(0x40, b"\0") + names.ljust(0x40, b"\0") + thunks64, 40))
    # Delay imports: attributes 1, name, module handle, IAT, INT.
    delay = struct.pack("<8I", 1, base + 0x40, base + 0x100, base + 0x80, base + 0x80, 0, 0, 0) + bytes(32)
    seeds.append(("imports", 1, False, 0, delay.ljust(0x40, b"\0") + names.ljust(0x40, b"\0") + thunks, 64))
    # Bound imports: one descriptor with one forwarder reference, then the names.
    bound = struct.pack("<IHH", 0x5C7E4DD5, 0x20, 1) + struct.pack("<IHH", 0x5C7E4DD5, 0x2D, 0) + bytes(8)
    seeds.append(("imports", 2, False, 0, bound + b"KERNEL32.dll\0\0\0\0ntdll.dll\0", 24))
    # Exports: a directory, two functions (one forwarded), two names.
    exports = struct.pack("<IIHHIIIIIII", 0, 0x5C7E4DD5, 0, 0, base + 0x60, 1, 2, 2, base + 0x40, base + 0x48,
                          base + 0x50)
    table = struct.pack("<II", base + 0x100, base + 0x70) + struct.pack("<II", base + 0x68, base + 0x6E)
    table += struct.pack("<HH", 0, 1)
    strings = b"a.dll\0".ljust(8, b"\0") + b"f\0g\0\0\0" + b"b.c\0\0\0\0\0"
    seeds.append(("imports", 4, False, 0, exports.ljust(0x40, b"\0") + table.ljust(0x20, b"\0") + strings, 40))
    # Resources: root -> type 24 (manifest) -> id 1 -> language 1033 -> data.
    manifest = b'<assembly xmlns="urn:schemas-microsoft-com:asm.v1" manifestVersion="1.0"/>'
    def directory(entries):
        return struct.pack("<IIHHHH", 0, 0, 0, 0, 0, 1) + struct.pack("<II", *entries)
    res = directory((24, 0x80000018)) + directory((1, 0x80000030)) + directory((1033, 0x48))
    res += struct.pack("<IIII", base + 0x60, len(manifest), 0, 0).ljust(0x18, b"\0") + manifest
    seeds.append(("resources", 0, False, 0, res, len(res)))
    # Exceptions: x64 entries with unwind info (push, alloc, chained), ARM64 packed and unpacked.
    unwind = bytes([1, 4, 2, 0, 4, 0x32, 1, 0x30])
    chained = bytes([0x21, 0, 0, 0]) + struct.pack("<III", base + 0x10, base + 0x20, base + 0x40)
    x64 = struct.pack("<9I", base + 0x10, base + 0x20, base + 0x40, base + 0x20, base + 0x30, base + 0x50,
                      0, 0, 0).ljust(0x40, b"\0") + unwind.ljust(0x10, b"\0") + chained
    seeds.append(("exceptions", 0, True, 0, x64, 24))
    arm64 = struct.pack("<IIII", base + 0x10, 0x0040_0011 | (3 << 2), base + 0x20, base + 0x30)
    arm64 = arm64.ljust(0x30, b"\0") + struct.pack("<I", 0x08000010) + bytes([0xE1, 0xE4, 0xE3, 0xE4])
    seeds.append(("exceptions", 0, True, 1, arm64, 16))
    armnt = struct.pack("<IIII", base + 0x11, 0x00200001 | 0x14, base + 0x21, base + 0x30)
    armnt = armnt.ljust(0x30, b"\0") + struct.pack("<I", 0x08000010) + bytes([0xFB, 0xFF, 0, 0])
    seeds.append(("exceptions", 0, False, 1, armnt, 16))
    # Certificates: a WIN_CERTIFICATE holding the start of a PKCS#7 SignedData.
    der = bytes.fromhex("3082000906092a864886f70d010702a0") + bytes(16)
    cert = struct.pack("<IHH", 8 + len(der), 0x0200, 2) + der
    seeds.append(("certificates", 0, False, 0, cert, len(cert)))
    # Relocations: two blocks (HIGHLOW and DIR64, ARM MOV32, padding).
    relocs = struct.pack("<II4H", base, 16, 0x3000, 0x3004, 0xA008, 0x0000)
    relocs += struct.pack("<II4H", base + 0x1000, 16, 0x5010, 0x7000, 0x3FFF, 0x0000)
    seeds.append(("relocs_debug_tls", 0, False, 0, relocs, len(relocs)))
    # Debug: CodeView RSDS, a POGO and a REPRO entry, each pointing at its data.
    entries = b"".join(struct.pack("<IIHHIIII", 0, 0x5C7E4DD5, 0, 0, kind, size, base + at, at)
                       for kind, size, at in ((2, 0x30, 0x80), (13, 0x18, 0xC0), (16, 0x24, 0xE0)))
    rsds = b"RSDS" + bytes(range(16)) + struct.pack("<I", 1) + b"C:\\x\\a.pdb\0"
    pogo = b"LTCG" + struct.pack("<II", base, 0x10) + b".text\0\0\0"
    debug = entries.ljust(0x80, b"\0") + rsds.ljust(0x40, b"\0") + pogo.ljust(0x20, b"\0") + struct.pack("<I", 32)
    debug += bytes(range(32))
    seeds.append(("relocs_debug_tls", 1, False, 0, debug + bytes(0x200 - len(debug)), 3 * 28))
    # TLS: raw data range, index, callbacks (two, then the end).
    image = 0x400000
    tls = struct.pack("<IIIIII", image + base + 0x40, image + base + 0x48, image + base + 0x50,
                      image + base + 0x60, 0, 0).ljust(0x40, b"\0") + b"TLSDATA\0".ljust(0x20, b"\0")
    tls += struct.pack("<III", image + base, image + base + 4, 0)
    seeds.append(("relocs_debug_tls", 2, False, 0, tls, 24))
    tls64 = struct.pack("<QQQQII", 0x140000000 + base + 0x40, 0x140000000 + base + 0x48,
                        0x140000000 + base + 0x50, 0x140000000 + base + 0x60, 0, 0).ljust(0x40, b"\0")
    tls64 += b"TLSDATA\0".ljust(0x20, b"\0") + struct.pack("<QQ", 0x140000000 + base, 0)
    seeds.append(("relocs_debug_tls", 2, True, 0, tls64, 40))
    return seeds


def exception_handler_payloads():
    """Unwind records whose handler data the view decodes without naming the
    handler: a compressed FuncInfo4 (plain, and a separated catch funclet), a
    classic FuncInfo with maps, and an ARM64 record with every kind of
    unwind code and FuncInfo4 data. As (is64, machine variant, payload, size)."""
    base = 0x1000
    fh4 = bytes([0x38]) + struct.pack("<III", base + 0xA0, base + 0xC0, base + 0xE0)
    unwind_map = bytes([0x06, 0x0A, 0x00, 0x18, 0, 0, 0x50, 0x36, 0x10, 0x18, 0, 0, 0x28])
    try_map = bytes([0x02, 0x00, 0x00, 0x02]) + struct.pack("<I", base + 0x100)
    catches = bytes([0x02, 0x27, 0x10]) + struct.pack("<I", base + 0x140) + bytes([0xE1, 0x00])
    catches += struct.pack("<I", base + 0x200) + bytes([0x60, 0x80])
    ip_map = bytes([0x06, 0x00, 0x00, 0x0A, 0x02, 0x01, 0x08, 0x06])
    funclet = bytes([0x0F, 0x0A]) + struct.pack("<II", base + 0xA0, base + 0x180) + bytes([0x80])
    segments = bytes([0x04]) + struct.pack("<IIII", base + 0x200, base + 0xE0, base + 0x220, base + 0xE0)

    def layout(parts):
        out = bytearray(0x200)
        for at, data in parts:
            out[at:at + len(data)] = data
        return bytes(out)

    def record(data_rva):
        return bytes([0x19, 4, 1, 0, 4, 0x42, 0, 0]) + struct.pack("<II", base + 0x300, data_rva)

    common = [(0xA0, unwind_map), (0xC0, try_map), (0xE0, ip_map), (0x100, catches),
              (0x150, b".?AVexception@std@@\0")]
    x64 = layout([(0, struct.pack("<6I", base + 0x200, base + 0x240, base + 0x40, base + 0x240, base + 0x280,
                                  base + 0x60)),
                  (0x40, record(base + 0x80)), (0x60, record(base + 0x1C0)), (0x80, fh4), (0x1C0, funclet),
                  (0x180, segments)] + common)
    classic = struct.pack("<10I", 0x19930522, 2, base + 0xA0, 1, base + 0xC0, 2, base + 0xE0, 0x48, 0, 1)
    x64_classic = layout([(0, struct.pack("<3I", base + 0x200, base + 0x240, base + 0x40)),
                          (0x40, record(base + 0x80)), (0x80, classic),
                          (0xA0, struct.pack("<4I", 0xFFFFFFFF, 0, 0, base + 0x200)),
                          (0xC0, struct.pack("<5I", 0, 0, 1, 1, base + 0x100)),
                          (0xE0, struct.pack("<4I", base + 0x200, 0xFFFFFFFF, base + 0x210, 0)),
                          (0x100, struct.pack("<5I", 8, base + 0x140, 0x28, base + 0x220, 0x38))])
    codes = bytes([0x1F, 0x24, 0x41, 0x87, 0xC1, 0x02, 0xC8, 0x82, 0xCC, 0x41, 0xD0, 0x83, 0xD4, 0x21, 0xD6, 0x42,
                   0xD8, 0x03, 0xDA, 0x41, 0xDC, 0x02, 0xDE, 0x21, 0xE0, 0x00, 0x01, 0x00, 0xE1, 0xE2, 0x02, 0xE3,
                   0xE6, 0xE9, 0xFC, 0xE4, 0xDF, 0x02, 0xE4, 0xE0])
    header = 0x10 | 1 << 20 | 1 << 22 | 10 << 27
    arm64_record = struct.pack("<II", header, 4 | 36 << 22) + codes + struct.pack("<II", base + 0x300, base + 0x80)
    arm64 = layout([(0, struct.pack("<2I", base + 0x200, base + 0x30)), (0x30, arm64_record), (0x80, fh4)] + common)
    return [(True, 0, x64, 24), (True, 0, x64_classic, 12), (True, 1, arm64, 8)]


def crafted_directory_seeds():
    seeds = {name: [] for name in DIRECTORY_TARGETS}
    for name, choice, is64, variant, payload, size in crafted_directory_payloads():
        machine = (MACHINES64 if is64 else MACHINES32)[variant]
        seeds[name].append(prologue(is64, machine, choice, 0x1000, 0, size) + payload)
    # The images of the open fuzzer's seeds, cut the same way.
    images = [make_seeds.load_config_image(make_seeds.PE32), make_seeds.load_config_image(make_seeds.PE32PLUS),
              make_seeds.dotnet_image(), make_seeds.dotnet_image(b"#-", heap_sizes=0x07),
              make_seeds.directory_soup(make_seeds.PE32), make_seeds.directory_soup(make_seeds.PE32PLUS)]
    for image in images:
        for name in DIRECTORY_TARGETS:
            seeds[name].extend(directory_seeds(name, image))
    for is64, variant, payload, size in exception_handler_payloads():
        machine = (MACHINES64 if is64 else MACHINES32)[variant]
        seeds["exceptions"].append(prologue(is64, machine, 0, 0x1000, 0, size) + payload)
    return seeds


def crafted_file_seeds():
    return {name: data for name, data in make_seeds.crafted().items()}


def edit_seeds():
    """Edit sequences: template, then (node, where, column, text length, text..., refresh?) steps."""
    out = []
    for template in range(4):
        steps = b""
        for node in range(12):
            steps += bytes([node, 0x80 | node, node % 5, 4]) + b"\x01\x02\x0A\x0F" + bytes([0xFF if node % 3 == 0 else 0])
        out.append(bytes([template]) + steps)
    out.append(bytes([1, 5, 0, 1, 17]) + bytes([15] * 17) + b"\0")
    return out


def hex_seeds():
    return [bytes([0x10, 0x0, 0x40, 0, 0, 0, 8, 0, 3, 1, 0x41, 1, 0x42, 2, 3, 0, 0, 0, 5, 4, 0, 0, 0, 9]),
            bytes([0xFF, 0xF, 0xFF, 0, 0, 1, 0, 8, 40, 16, 0, 1, 0, 6, 0, 0, 0, 30, 0, 0, 0, 2, 7, 6, b"0"[0],
                   b"x"[0], b"1"[0], b"0"[0], b"0"[0], b"0"[0], 1])]


def write(folder, name, data):
    os.makedirs(folder, exist_ok=True)
    with open(os.path.join(folder, name), "wb") as f:
        f.write(data)


def main(argv):
    if len(argv) not in (2, 3):
        print(__doc__.strip().splitlines()[-1].strip(), file=sys.stderr)
        return 2
    root = argv[1]
    folder = lambda name: os.path.join(root, "torv_%s_fuzz" % name)  # noqa: E731
    for name, seeds in crafted_directory_seeds().items():
        for i, data in enumerate(seeds):
            write(folder(name), "crafted_%02d" % i, data)
    for name, data in crafted_file_seeds().items():
        for target, limit in (("headers", 4096), ("strings", HEAD)):
            write(folder(target), "crafted_" + name, data[:limit])
    # The identification target takes files, and directory images for the COM
    # descriptor (choice 0, as the .NET target's seeds are made).
    for i, data in enumerate(crafted_directory_seeds()["dotnet"]):
        write(folder("identification"), "crafted_dotnet_%02d" % i, data)
    for name, data in crafted_file_seeds().items():
        write(folder("identification"), "crafted_" + name, data[:HEAD])
    for i, data in enumerate(edit_seeds()):
        write(folder("cell_edit"), "crafted_%02d" % i, data)
    for i, data in enumerate(hex_seeds()):
        write(folder("hex_model"), "crafted_%02d" % i, data)
    if len(argv) == 3 and os.path.isdir(argv[2]):
        for entry in sorted(os.listdir(argv[2])):
            path = os.path.join(argv[2], entry)
            if not os.path.isfile(path) or entry in ("SHA256SUMS", "MANIFEST.md"):
                continue
            with open(path, "rb") as f:
                data = f.read()
            for name in DIRECTORY_TARGETS:
                for i, seed in enumerate(directory_seeds(name, data)):
                    write(folder(name), "corpus_%s_%d" % (entry, i), seed)
            write(folder("headers"), "corpus_" + entry, data[:4096])
            write(folder("strings"), "corpus_" + entry, data[:HEAD])
            write(folder("identification"), "corpus_" + entry, data[:HEAD])
    for entry in sorted(os.listdir(root)):
        print("%s: %d seeds" % (entry, len(os.listdir(os.path.join(root, entry)))))
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
