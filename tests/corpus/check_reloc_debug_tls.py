#!/usr/bin/python3
"""Relocation, debug and TLS views against pefile and llvm-readobj-14, for every corpus file.

Relocations: every block's page RVA, size and item count (pefile), and the
entries (offset, type, type name) of the first, a middle and the last block.
Debug: every entry's eight fields, and for CodeView records the signature,
GUID, age and PDB path (pefile; llvm-readobj-14 --coff-debug-directory for the
PDB path and age where it reads the file). TLS: the six directory fields
(pefile and llvm-readobj-14 --coff-tls-directory) and the callback table,
read here from the file up to its zero entry.

Environment: TORV_CLI (torv-cli), TORV_CORPUS_DIR (the corpus). Exit 77 when
either is missing, 1 on any disagreement, 0 otherwise.
"""
import re
import struct
import subprocess
import warnings

import oracle

TYPE_NAMES = {0: "ABSOLUTE", 1: "HIGH", 2: "LOW", 3: "HIGHLOW", 4: "HIGHADJ", 5: "JMPADDR", 9: "IMM64", 10: "DIR64"}


def readobj(path, option):
    try:
        out = subprocess.run(["llvm-readobj-14", option, path], capture_output=True, timeout=120)
    except FileNotFoundError:
        return None
    return out.stdout.decode("utf-8", "replace") if out.returncode == 0 else None


def check_relocations(ctx, entry, report, pe):
    blocks = getattr(pe, "DIRECTORY_ENTRY_BASERELOC", None)
    if not blocks:
        return
    view = ctx.node(entry.path, "DIRECTORY_ENTRY_BASERELOC")
    rows = oracle.rows_by_index(view)
    report.expect(entry.name, "relocation block count", len(rows), len(blocks))
    for i, block in enumerate(blocks):
        row = rows.get(i)
        items = ((block.struct.SizeOfBlock - 8) & 0xFFFFFFFF) // 2
        want = ("%08X" % block.struct.VirtualAddress, "%08X" % block.struct.SizeOfBlock, str(items))
        got = row and (oracle.cell(row, 1), oracle.cell(row, 2), oracle.cell(row, 3))
        if not report.expect(entry.name, "relocation block %d" % i, got, want):
            break
    for i in sorted({0, len(blocks) // 2, len(blocks) - 1}):
        detail = oracle.rows_by_index(ctx.node(entry.path, "DIRECTORY_ENTRY_BASERELOC", row=i), "lower")
        want = [("%03X" % (e.struct.Data & 0xFFF), "%X" % (e.struct.Data >> 12),
                 TYPE_NAMES.get(e.struct.Data >> 12, "UNKNOWN")) for e in blocks[i].entries]
        got = [(oracle.cell(r, 1), oracle.cell(r, 2), oracle.cell(r, 3)) for _, r in sorted(detail.items())]
        report.expect(entry.name, "relocation block %d entries" % i, got, want)


def readobj_debug(path):
    """[(PDBAge, PDBFileName)] per debug entry with CodeView data, from llvm-readobj."""
    text = readobj(path, "--coff-debug-directory")
    if text is None:
        return None
    ages = re.findall(r"PDBAge: (\d+)", text)
    names = re.findall(r"PDBFileName: (.*)", text)
    return list(zip((int(a) for a in ages), (n.strip() for n in names)))


def codeview_rows(data, pointer):
    """The rows a CodeView record gives, decoded here from the file."""
    record = data[pointer:]
    if len(record) < 4:
        return None
    rows = [("DebugSignature", record[:4].split(b"\x00")[0].decode("latin-1"), "")]

    def path(start):
        out = bytearray()
        for b in record[start:start + 4095]:
            if b <= 0x1F:
                break
            out.append(b)
        return out.decode("latin-1")
    if record[:4] == b"NB10" and len(record) > 16:
        signature, age = struct.unpack_from("<II", record, 8)
        rows += [("Signature", "%X" % signature, ""), ("Age", "%X" % age, ""), ("PDB Path", "", path(16))]
    elif record[:4] == b"RSDS" and len(record) > 24:
        d1, d2, d3 = struct.unpack_from("<IHH", record, 4)
        d4 = record[12:20]
        guid = "{%08X-%04X-%04X-%02X%02X-%s}" % (d1, d2, d3, d4[0], d4[1], "".join("%02X" % b for b in d4[2:]))
        age = struct.unpack_from("<I", record, 20)[0]
        rows += [("GUID", "", guid), ("Age", "%8X" % age, ""), ("PDB Path", "", path(24))]
    return rows


def check_debug(ctx, entry, report, pe):
    entries = getattr(pe, "DIRECTORY_ENTRY_DEBUG", None)
    if not entries:
        return
    view = ctx.node(entry.path, "DIRECTORY_ENTRY_DEBUG")
    shown = [(oracle.cell(r, 1), oracle.cell(r, 2), oracle.cell(r, 3)) for r in oracle.rows(view)]
    position = 0
    codeview_paths = []
    for j, debug in enumerate(entries):
        s = debug.struct
        fields = [("Characteristics", s.Characteristics, 4), ("TimeDateStamp", s.TimeDateStamp, 4),
                  ("MajorVersion", s.MajorVersion, 2), ("MinorVersion", s.MinorVersion, 2), ("Type", s.Type, 4),
                  ("SizeOfData", s.SizeOfData, 4), ("AddressOfRawData", s.AddressOfRawData, 4),
                  ("PointerToRawData", s.PointerToRawData, 4)]
        got = [row[:2] for row in shown[position:position + 8]]
        if not report.expect(entry.name, "debug entry %d fields" % j, got,
                             [(name, oracle.hex_width(value, width)) for name, value, width in fields]):
            return
        position += 8
        if s.Type == 2:
            want = codeview_rows(entry.data, s.PointerToRawData)
            if want is None:
                return
            report.expect(entry.name, "debug entry %d CodeView" % j, shown[position:position + len(want)], want)
            # pefile's own decoding of the same record.
            cv = getattr(debug, "entry", None)
            if cv is not None and hasattr(cv, "PdbFileName"):
                name = cv.PdbFileName.split(b"\x00")[0].decode("latin-1")
                report.expect(entry.name, "debug entry %d PDB path (pefile)" % j, want[-1][2], name)
                codeview_paths.append((cv.Age, name))
            position += len(want)
        elif s.Type == 16 and s.PointerToRawData:
            length = struct.unpack_from("<I", entry.data, s.PointerToRawData)[0]
            hash_bytes = entry.data[s.PointerToRawData + 4:s.PointerToRawData + 4 + min(length, 100)]
            want = [("Size", "%08X" % length, "")]
            if length:
                want.append(("Reproducible build hash", " ".join("%02X" % b for b in hash_bytes), ""))
            report.expect(entry.name, "debug entry %d reproducible hash" % j, shown[position:position + len(want)],
                          want)
            position += len(want)
        elif s.Type == 12:
            counts = struct.unpack_from("<5I", entry.data, s.PointerToRawData)
            names = ["Pre-VC++11 count", "C/C++ object count", "Guard Stack count", "SDL count", "/GuardN count"]
            report.expect(entry.name, "debug entry %d features" % j, shown[position:position + 5],
                          [(n, str(c), "") for n, c in zip(names, counts)])
            position += 5
        elif s.Type == 10:
            report.expect(entry.name, "debug entry %d type row" % j, shown[position][:2], ("Type", "A"))
            position += 2
        elif s.Type == 4:
            position += 1 if struct.unpack_from("<I", entry.data, s.PointerToRawData)[0] == 1 else 0
        report.expect(entry.name, "debug entry %d blank row" % j, shown[position:position + 1], [("", "", "")])
        position += 1
    report.expect(entry.name, "debug rows", len(shown), position)
    from_readobj = readobj_debug(entry.path)
    if from_readobj is not None and codeview_paths:
        report.expect(entry.name, "CodeView age and path (llvm-readobj)", codeview_paths, from_readobj)


def check_tls(ctx, entry, report, pe):
    tls = getattr(pe, "DIRECTORY_ENTRY_TLS", None)
    if tls is None:
        return
    wide = pe.PE_TYPE == 0x20B
    s = tls.struct
    fields = [("StartAddressOfRawData", s.StartAddressOfRawData, 8 if wide else 4),
              ("EndAddressOfRawData", s.EndAddressOfRawData, 8 if wide else 4),
              ("AddressOfIndex", s.AddressOfIndex, 8 if wide else 4),
              ("AddressOfCallBacks", s.AddressOfCallBacks, 8 if wide else 4),
              ("SizeOfZeroFill", s.SizeOfZeroFill, 4), ("Characteristics", s.Characteristics, 4)]
    view = ctx.node(entry.path, "DIRECTORY_ENTRY_TLS")
    got = [(oracle.cell(r, 1), oracle.cell(r, 2)) for r in oracle.rows(view)]
    report.expect(entry.name, "TLS fields", got, [(n, oracle.hex_width(v, w)) for n, v, w in fields])
    text = readobj(entry.path, "--coff-tls-directory")
    if text:
        m = re.search(r"AddressOfCallBacks: (0x[0-9A-Fa-f]+)", text)
        if m:
            report.expect(entry.name, "AddressOfCallBacks (llvm-readobj)", int(m.group(1), 16), s.AddressOfCallBacks)
    rva = (s.AddressOfCallBacks - pe.OPTIONAL_HEADER.ImageBase) & 0xFFFFFFFF
    offset = pe.get_offset_from_rva(rva)
    want = []
    width = 8 if wide else 4
    while offset is not None and offset + width <= len(entry.data):
        va = struct.unpack_from("<Q" if wide else "<I", entry.data, offset)[0]
        if va == 0:
            want.append(("0" * (2 * width), "Last item"))
            break
        want.append((oracle.hex_width(va, width), None))
        offset += width
    lower = [(oracle.cell(r, 1), oracle.cell(r, 2)) for r in oracle.rows(view, "lower")]
    report.expect(entry.name, "TLS callbacks", [(c, m if m == "Last item" else None) for c, m in lower], want)


def check_file(ctx, entry, report):
    pe, _ = ctx.pe(entry)
    if pe is None:
        return
    with warnings.catch_warnings():
        warnings.simplefilter("ignore")
        pe.parse_data_directories(directories=[5, 6, 9])
    check_relocations(ctx, entry, report, pe)
    check_debug(ctx, entry, report, pe)
    check_tls(ctx, entry, report, pe)


if __name__ == "__main__":
    oracle.main(check_file, needs_pefile=True)
