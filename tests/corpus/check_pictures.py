#!/usr/bin/python3
"""The picture nodes and resource images against independent readers, for every corpus file.

- "Entropy": every row (offset, size, entropy with two decimals, location)
  against a computation written here with the same block rule (the file size
  divided by 4,096, rounded up to a multiple of 256, at least 256), Shannon
  entropy in double precision, and locations from pefile's section table and
  certificate directory.
- "File map": the section spans on disk and in memory and every data
  directory's span against pefile's section headers and data directories; the
  overlay against the end of the last section's raw data.
- Resource images: every icon, cursor, bitmap, icon and cursor group, and
  every PNG, GIF or JPEG entry (a few per type) is saved with --save-image
  and must open with Pillow at the width and height its "+ Image" row states;
  saved icons and cursors must load every image of their directory through
  Pillow's ICO reader.

Deliberate differences: section raw pointers are compared as the loader
rounds them (down to 0x200 when FileAlignment is at least 0x200), where
pefile's PointerToRawData is the field as written; a directory's disk span is
compared with pefile's get_offset_from_rva only where pefile finds one.

Environment: TORV_CLI (torv-cli), TORV_CORPUS_DIR (the corpus). Exit 77 when
either is missing, 1 on any disagreement, 0 otherwise.
"""
import io
import math
import os
import re
import subprocess
import tempfile
import warnings
from collections import Counter

import oracle

ENTRIES_PER_TYPE = 6
IMAGE_TYPES = {1: "cursor", 2: "bitmap", 3: "icon", 12: "cursor group", 14: "icon group"}
SIGNATURES = (b"\x89PNG\r\n\x1a\n", b"GIF87a", b"GIF89a", b"\xff\xd8\xff")
DIRECTORY_NAMES = ["EXPORT", "IMPORT", "RESOURCE", "EXCEPTION", "SECURITY", "BASERELOC", "DEBUG", "ARCHITECTURE",
                   "GLOBALPTR", "TLS", "LOAD_CONFIG", "BOUND_IMPORT", "IAT", "DELAY_IMPORT", "COM_DESCRIPTOR",
                   "Reserved"]
# "Entropy" columns: Offset, Size, Entropy, Location; "File map": Start, End, Size, Kind, Name, Where, Comment.
E_OFFSET, E_SIZE, E_VALUE, E_WHERE = 1, 2, 3, 4
M_START, M_END, M_SIZE, M_KIND, M_NAME, M_WHERE, M_COMMENT = 1, 2, 3, 4, 5, 6, 7


def block_size(file_size):
    share = -(-file_size // 4096)
    return max(256, -(-share // 256) * 256)


def entropy(data):
    if not data:
        return 0.0
    n = len(data)
    return -sum(c / n * math.log2(c / n) for c in Counter(data).values())


def raw_start(pointer, file_alignment, several):
    if file_alignment >= 0x200:
        return pointer & ~0x1FF
    return 0 if several and pointer < 0x200 else pointer


def sections_of(pe):
    """(name, disk start, disk end or None, memory start, memory end or None) per section."""
    out = []
    several = len(pe.sections) > 1
    for s in pe.sections:
        name = s.Name.split(b"\0", 1)[0].decode("latin-1")
        start = raw_start(s.PointerToRawData, pe.OPTIONAL_HEADER.FileAlignment, several)
        disk = (start, start + s.SizeOfRawData) if s.SizeOfRawData else None
        size = s.Misc_VirtualSize or s.SizeOfRawData
        memory = (s.VirtualAddress, s.VirtualAddress + size) if size else None
        out.append((name, disk, memory))
    return out


def place_of(offset, sections, certificate, headers_end, overlay_start):
    if certificate and certificate[0] <= offset < certificate[1]:
        return "Certificate table"
    # The section that starts first (the longer one, then the first in the table, at equal starts).
    holding = [(disk[0], -disk[1], index, name) for index, (name, disk, _) in enumerate(sections)
               if disk and disk[0] <= offset < disk[1]]
    if holding:
        return min(holding)[3] or "Section"
    if offset < headers_end:
        return "Headers"
    if overlay_start is not None and offset >= overlay_start:
        return "Overlay"
    return "Gap"


def check_entropy(ctx, entry, report, pe):
    data = entry.data
    view = ctx.node(entry.path, "Entropy")
    rows = oracle.rows(view)
    size = block_size(len(data))
    want_count = -(-len(data) // size)
    if not report.expect(entry.name, "Entropy row count", len(rows), want_count):
        return
    layout = None
    if pe is not None and pe.sections is not None:
        sections = sections_of(pe)
        security = pe.OPTIONAL_HEADER.DATA_DIRECTORY[4] if len(pe.OPTIONAL_HEADER.DATA_DIRECTORY) > 4 else None
        certificate = None
        if security is not None and security.VirtualAddress and security.Size:
            certificate = (security.VirtualAddress, security.VirtualAddress + security.Size)
        ends = [disk[1] for _, disk, _ in sections if disk]
        headers_end = pe.OPTIONAL_HEADER.SizeOfHeaders
        last = min(max(ends + [headers_end]), len(data))
        layout = (sections, certificate, headers_end, last if last < len(data) else None)
    for i, row in enumerate(rows):
        offset = i * size
        block = data[offset:offset + size]
        what = "Entropy row %d" % i
        report.expect(entry.name, what + " offset", oracle.cell(row, E_OFFSET), "%08X" % offset)
        report.expect(entry.name, what + " size", oracle.cell(row, E_SIZE), "%08X" % len(block))
        want = entropy(block)
        got = float(oracle.cell(row, E_VALUE))
        if abs(got - want) > 0.005 + 1e-9:
            report.fail(entry.name, "%s entropy: torv %s, expected %.4f" % (what, oracle.cell(row, E_VALUE), want))
        if (oracle.marks(row).get(E_VALUE) == oracle.RED) != (got >= 7.2):
            report.fail(entry.name, "%s: red mark %r with entropy %s" % (what, oracle.marks(row), got))
        if layout is not None:
            report.expect(entry.name, what + " location", oracle.cell(row, E_WHERE), place_of(offset, *layout))


def map_rows(view):
    spans = {}
    for row in oracle.rows(view):
        key = (oracle.cell(row, M_WHERE), oracle.cell(row, M_KIND), oracle.cell(row, M_NAME))
        spans.setdefault(key, []).append((int(oracle.cell(row, M_START), 16), int(oracle.cell(row, M_END), 16)))
    return spans


def check_file_map(ctx, entry, report, pe):
    view = ctx.node(entry.path, "File map")
    spans = map_rows(view)
    starts = [(oracle.cell(r, M_WHERE), int(oracle.cell(r, M_START), 16)) for r in oracle.rows(view)]
    report.expect(entry.name, "File map order", starts,
                  sorted(starts, key=lambda s: (s[0] != "disk", s[1])))
    for name, disk, memory in sections_of(pe):
        label = name
        for where, span in (("disk", disk), ("memory", memory)):
            if span is None:
                continue
            got = spans.get((where, "Section", label), [])
            if span not in got:
                report.fail(entry.name, "section %r %s span %X..%X not among %s" %
                            (name, where, span[0], span[1], [("%X" % a, "%X" % b) for a, b in got]))
    directories = pe.OPTIONAL_HEADER.DATA_DIRECTORY[:min(16, pe.OPTIONAL_HEADER.NumberOfRvaAndSizes)]
    for index, directory in enumerate(directories):
        rva, size = directory.VirtualAddress, directory.Size
        if not rva or not size:
            continue
        name = DIRECTORY_NAMES[index]
        if index == 4:
            report.expect(entry.name, "SECURITY disk span", spans.get(("disk", "Directory", name)), [(rva, rva + size)])
            continue
        report.expect(entry.name, name + " memory span", spans.get(("memory", "Directory", name)), [(rva, rva + size)])
        with warnings.catch_warnings():
            warnings.simplefilter("ignore")
            try:
                offset = pe.get_offset_from_rva(rva)
            except Exception:
                offset = None
        got = spans.get(("disk", "Directory", name))
        if offset is not None and got is not None and offset < len(entry.data):
            report.expect(entry.name, name + " disk span", got, [(offset, offset + size)])


def resource_rows(ctx, entry):
    """(type label, type ID or None, entry count) of each resource type node."""
    view = ctx.node(entry.path, "DIRECTORY_ENTRY_RESOURCE")
    out = []
    for label in oracle.labels(view):
        m = re.match(r"^(\d+)\) (.*)$", label)
        if not m:
            continue
        text = m.group(2)
        type_id = None
        if text.startswith("ID: "):
            type_id = int(text[4:])
        else:
            for number, name in ((1, "RT_CURSOR"), (2, "RT_BITMAP"), (3, "RT_ICON"), (12, "RT_CURSOR_GROUP"),
                                 (14, "RT_ICON_GROUP")):
                if text == name:
                    type_id = number
        out.append((label, type_id))
    return out


def image_row(view):
    for row in oracle.rows(view, "lower"):
        if oracle.cell(row, 1) == "+ Image":
            return oracle.cell(row, 2), oracle.cell(row, 3)
    return None


def check_saved_image(ctx, entry, report, label, index, value, comment, folder):
    from PIL import Image, IcoImagePlugin  # noqa: F401 (Debian's python3-pil)
    what = "%s row %d" % (label, index)
    target = os.path.join(folder, "image")
    out = subprocess.run([ctx.torv.cli, entry.path, "--node", label, "--row", str(index), "--save-image", target],
                         capture_output=True, timeout=180)
    m = re.match(r"^(\d+) x (\d+), (\d+) bits?$", value)
    if m is None:
        # The row states why the image cannot be shown: nothing is saved.
        report.expect(entry.name, what + " save of a bad image fails", out.returncode != 0, True)
        return
    if not report.expect(entry.name, what + " --save-image exit", out.returncode, 0):
        return
    width, height = int(m.group(1)), int(m.group(2))
    with open(target, "rb") as f:
        saved = f.read()
    with warnings.catch_warnings():
        warnings.simplefilter("ignore")
        try:
            image = Image.open(io.BytesIO(saved))
            image.load()
        except Exception as error:
            report.fail(entry.name, "%s (%s): Pillow cannot open the saved image: %s" % (what, comment, error))
            return
        report.expect(entry.name, what + " size by Pillow", image.size, (width, height))
        if saved[:4] in (b"\0\0\1\0", b"\0\0\2\0"):
            check_icon_directory(entry, report, what, saved)


def check_icon_directory(entry, report, what, saved):
    """Every image of a saved .ico or .cur loads through Pillow's ICO reader."""
    from PIL import IcoImagePlugin
    # A cursor's directory differs only in its type word and hot spots.
    icon = IcoImagePlugin.IcoFile(io.BytesIO(saved[:2] + b"\1\0" + saved[4:]))
    for index in range(len(icon.entry)):
        try:
            icon.frame(index).load()
        except Exception as error:
            report.fail(entry.name, "%s: image %d of the directory: %s" % (what, index, error))


def check_images(ctx, entry, report, pe):
    if not hasattr(pe, "DIRECTORY_ENTRY_RESOURCE") and len(pe.OPTIONAL_HEADER.DATA_DIRECTORY) > 2:
        if not pe.OPTIONAL_HEADER.DATA_DIRECTORY[2].VirtualAddress:
            return
    with tempfile.TemporaryDirectory() as folder:
        for label, type_id in resource_rows(ctx, entry):
            listing = oracle.rows(ctx.node(entry.path, label))
            checked = 0
            for row in listing:
                if checked >= ENTRIES_PER_TYPE:
                    break
                detected = oracle.cell(row, 3)
                if type_id not in IMAGE_TYPES and detected not in ("PNG Image", "GIF Image", "JPEG"):
                    continue
                view = ctx.node(entry.path, label, row=row["index"])
                stated = image_row(view)
                if stated is None:
                    if type_id in IMAGE_TYPES:
                        report.fail(entry.name, "%s row %d: no \"+ Image\" row" % (label, row["index"]))
                    continue
                check_saved_image(ctx, entry, report, label, row["index"], stated[0], stated[1], folder)
                checked += 1


def check_file(ctx, entry, report):
    pe, _ = ctx.pe(entry)
    check_entropy(ctx, entry, report, pe)
    if pe is None:
        return
    check_file_map(ctx, entry, report, pe)
    check_images(ctx, entry, report, pe)


if __name__ == "__main__":
    oracle.main(check_file, needs_pefile=True)
