#!/usr/bin/python3
"""Section headers view against pefile and llvm-readobj-14, for every corpus file.

For each file: every field of every section row (upper list), the orange marks
that follow from the fields, and per section the lower list's full name
(long names from the COFF string table, as llvm-readobj resolves them),
entropy and MD5 (pefile's get_entropy / get_hash_md5 over the same bytes).

Environment: TORV_CLI (torv-cli), TORV_CORPUS_DIR (the corpus). Exit 77 when
either is missing, 1 on any disagreement, 0 otherwise.
"""
import hashlib
import math
import re
import subprocess
from collections import Counter

import oracle

ENTROPY_TOLERANCE = 5e-5  # the view sums in single precision, pefile in double
ZERO_MD5 = "0" * 32
COMMON_NAMES = {".text", ".rdata", ".data", ".rsrc", ".reloc", ".pdata", ".xdata", ".bss", ".idata", ".edata",
                ".tls", ".CRT", ".00cfg", ".gfids", ".didat"}


def readobj_sections(path):
    """Sections as llvm-readobj-14 prints them, or None when it rejects the file."""
    try:
        out = subprocess.run(["llvm-readobj-14", "--sections", path], capture_output=True, timeout=120)
    except FileNotFoundError:
        return None
    if out.returncode != 0:
        return None
    sections, current = [], None
    for line in out.stdout.decode("utf-8", "replace").splitlines():
        line = line.strip()
        if line == "Section {":
            current = {}
            sections.append(current)
        elif current is not None:
            m = re.match(r"^(\w+): (.*)$", line)
            if m:
                current.setdefault(m.group(1), m.group(2))
            m = re.match(r"^Characteristics \[ \((0x[0-9A-Fa-f]+)\)", line)
            if m:
                current["Characteristics"] = m.group(1)
    return sections


def number(text):
    return int(text, 0)


def entropy(data):
    if not data:
        return 0.0
    h = 0.0
    for count in Counter(data).values():
        p = count / len(data)
        h -= p * math.log(p, 2)
    return h


def expected_marks(section, sa, fa):
    """Column -> orange, from the header fields the way the view marks them."""
    mask32 = 0xFFFFFFFF
    marks = set()
    ch = section.Characteristics
    if ch & 0x80000000 and ch & 0x20:
        marks.add(10)
    if section.VirtualAddress & ((sa - 1) & mask32):
        marks.add(2)
    if section.PointerToRawData & ((fa - 1) & mask32):
        marks.add(4)
    if section.SizeOfRawData & ((fa - 1) & mask32):
        marks.add(5)
    rounded = ((section.Misc_VirtualSize + sa - 1) & mask32) & (~(sa - 1) & mask32)
    if section.SizeOfRawData > rounded:
        marks.add(5)
    if rounded < section.Misc_VirtualSize:
        marks.add(3)
    return marks


def check_file(ctx, entry, report):
    name, path, data = entry.name, entry.path, entry.data
    pe, errors = ctx.pe(entry)
    if pe is None:
        report.note(name, f"pefile rejects the file ({errors[0] if errors else ''})")
    labels = oracle.labels(ctx.tree(path))
    if "Section Headers" not in labels:
        if pe is not None and pe.sections:
            report.fail(name, "no Section Headers node, pefile finds sections")
        else:
            report.note(name, "no Section Headers node (no readable section table)")
        return
    rows = oracle.rows(ctx.node(path, "Section Headers"))
    readobj = readobj_sections(path)
    if readobj is None:
        report.note(name, "llvm-readobj-14 rejects the file (or is not installed)")
    size = len(data)

    if pe is not None:
        if len(rows) != len(pe.sections):
            report.fail(name, f"{len(rows)} rows, pefile {len(pe.sections)} sections")
        sa = pe.OPTIONAL_HEADER.SectionAlignment
        fa = pe.OPTIONAL_HEADER.FileAlignment
        for row, section in zip(rows, pe.sections):
            i = row["index"]
            short = section.Name.split(b"\0", 1)[0].decode("latin-1")
            want = [short, f"{section.VirtualAddress:08X}", f"{section.Misc_VirtualSize:08X}",
                    f"{section.PointerToRawData:08X}", f"{section.SizeOfRawData:08X}",
                    f"{section.PointerToRelocations:08X}", f"{section.PointerToLinenumbers:08X}",
                    f"{section.NumberOfRelocations:04X}", f"{section.NumberOfLinenumbers:04X}",
                    f"{section.Characteristics:08X}"]
            if row["cells"] != want:
                report.fail(name, f"section {i}: {row['cells']} != pefile {want}")
            marks = {int(c) for c, colour in row.get("marks", {}).items() if colour == "orange"}
            want_marks = expected_marks(section, sa, fa)
            if marks - {1} != want_marks:
                report.fail(name, f"section {i}: marks {sorted(marks)} != expected {sorted(want_marks)} (+ name)")
            raw_name = section.Name.split(b"\0", 1)[0]
            unprintable = any(b < 0x20 or b > 0x7E for b in raw_name)
            if unprintable and 1 not in marks:
                report.fail(name, f"section {i}: unprintable name without a mark")
            if short in COMMON_NAMES and not unprintable and 1 in marks:
                report.fail(name, f"section {i}: known name {short} marked")

    for row in rows:
        i = row["index"]
        detail = ctx.node(path, "Section Headers", row=i)
        lower = {r["index"]: r["cells"] for r in oracle.rows(detail, "lower")}
        if 0 not in lower or 1 not in lower or 2 not in lower:
            report.fail(name, f"section {i}: lower list rows 0-2 missing")
            continue
        full_name, got_entropy, got_md5 = lower[0][1], lower[1][1], lower[2][1]
        if readobj is not None and i < len(readobj):
            m = re.match(r"^(.*) \(([0-9A-F ]+)\)$", readobj[i].get("Name", ""))
            llvm_name = m.group(1) if m else readobj[i].get("Name", "")
            if full_name != llvm_name:
                report.fail(name, f"section {i}: name {full_name!r} != llvm-readobj {llvm_name!r}")
            for field, cell in (("VirtualSize", 2), ("VirtualAddress", 1), ("RawDataSize", 4),
                                ("PointerToRawData", 3), ("PointerToRelocations", 5),
                                ("PointerToLineNumbers", 6), ("RelocationCount", 7), ("LineNumberCount", 8),
                                ("Characteristics", 9)):
                if field in readobj[i] and number(readobj[i][field]) != int(row["cells"][cell], 16):
                    report.fail(name, f"section {i}: {field} {row['cells'][cell]} != llvm-readobj {readobj[i][field]}")
        # The view measures [PointerToRawData, + SizeOfRawData) cut at the file's end.
        raw = int(row["cells"][3], 16)
        raw_size = int(row["cells"][4], 16)
        region = data[raw:raw + raw_size] if raw < size else b""
        if pe is not None and i < len(pe.sections):
            section = pe.sections[i]
            pe_data = section.get_data()
            if pe_data == region:
                want_entropy, want_md5 = section.get_entropy(), section.get_hash_md5().upper()
            else:
                # pefile rounds a raw pointer down to 0x200 as the loader does; the
                # view shows the bytes at the pointer the header states.
                report.note(name, f"section {i}: pefile reads from {section.get_PointerToRawData_adj():#x}, "
                                  f"the header says {raw:#x}; compared over the header's range")
                want_entropy, want_md5 = entropy(region), hashlib.md5(region).hexdigest().upper()
        else:
            want_entropy, want_md5 = entropy(region), hashlib.md5(region).hexdigest().upper()
        if not region:
            want_md5 = ZERO_MD5
        if abs(float(got_entropy) - want_entropy) > ENTROPY_TOLERANCE or not re.match(r"^\d\.\d{6}$", got_entropy):
            report.fail(name, f"section {i}: entropy {got_entropy} != {want_entropy:.6f}")
        if got_md5 != want_md5:
            report.fail(name, f"section {i}: MD5 {got_md5} != {want_md5}")
        if raw_size and raw + 10 <= size:
            want_first = " ".join(f"{b:02X}" for b in data[raw:raw + 10])
            if 3 not in lower or lower[3][1] != want_first:
                report.fail(name, f"section {i}: first bytes {lower.get(3)} != {want_first}")
        elif 3 in lower:
            report.fail(name, f"section {i}: first bytes shown for a range not in the file")


if __name__ == "__main__":
    oracle.main(check_file, needs_pefile=True)
