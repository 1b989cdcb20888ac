#!/usr/bin/python3
"""Rich header view against pefile's parse_rich_header(), for every corpus file.

For each file: the XOR key, every entry (product id, build, count), the MD5
row over the block from "DanS" to the key, the decoded start marker, the
"Build %d" comments, and whether the key is the checksum the linker computes
(reported; the view does not judge it). A file without a Rich block must give
an empty view, or no node when e_lfanew is 0x80 or less.

Environment: TORV_CLI (torv-cli), TORV_CORPUS_DIR (the corpus). Exit 77 when
either is missing, 1 on any disagreement, 0 otherwise.
"""
import hashlib
import struct

import oracle

RICH = b"Rich"
DANS = 0x536E6144


def rol(value, shift):
    shift &= 31
    value &= 0xFFFFFFFF
    return ((value << shift) | (value >> (32 - shift))) & 0xFFFFFFFF if shift else value


def linker_checksum(data, start, entries):
    """The key the linker writes: start offset, the bytes before "DanS" (without
    e_lfanew) rotated by their offset, and each comp.id rotated by its count."""
    total = start
    for i in range(start):
        if 0x3C <= i < 0x40:
            continue
        total += rol(data[i], i)
    for compid, count in entries:
        total += rol(compid, count)
    return total & 0xFFFFFFFF


def view_entries(rows, name, report):
    """(product, build, count) per entry from rows 3 + 4k .. 6 + 4k."""
    by_index = {r["index"]: r["cells"] for r in rows}
    entries = []
    k = 0
    while 4 + 4 * k in by_index:
        product_row = by_index[4 + 4 * k]
        build_row = by_index.get(5 + 4 * k)
        count_row = by_index.get(6 + 4 * k)
        if by_index.get(3 + 4 * k) != ["", "", ""] or build_row is None or count_row is None:
            report.fail(name, f"entry {k}: rows malformed")
            break
        if product_row[0] != f"Product ID [{k}]" or build_row[0] != f"Minor Compiler Version [{k}]" \
                or count_row[0] != f"Count [{k}]":
            report.fail(name, f"entry {k}: members {product_row[0]!r} {build_row[0]!r} {count_row[0]!r}")
        product, build, count = int(product_row[1], 16), int(build_row[1], 16), int(count_row[1], 16)
        named = product_row[2] != ""
        if build_row[2] != (f"Build {build}" if named else ""):
            report.fail(name, f"entry {k}: build comment {build_row[2]!r} for name {product_row[2]!r}")
        entries.append((product, build, count))
        k += 1
    return entries


def check_file(ctx, entry, report):
    name, data = entry.name, entry.data
    pe, errors = ctx.pe(entry)
    if pe is None:
        report.note(name, f"pefile rejects the file ({errors[0] if errors else ''})")
    labels = oracle.labels(ctx.tree(entry.path))
    lfanew = struct.unpack_from("<i", data, 0x3C)[0] if len(data) >= 0x40 else 0
    rich = pe.parse_rich_header() if pe is not None else None
    if "Rich Header" not in labels:
        if lfanew > 0x80 and "NT Header" in labels:
            report.fail(name, "no Rich Header node although e_lfanew > 0x80")
        if rich is not None:
            report.fail(name, "no Rich Header node, pefile finds a Rich header")
        else:
            report.note(name, "no Rich Header node, no Rich header")
        return
    rows = oracle.rows(ctx.node(entry.path, "Rich Header"))
    if rich is None:
        if rows and RICH not in data[:lfanew + 4]:
            report.fail(name, "rows shown without a Rich marker")
        elif rows:
            report.note(name, "pefile finds no valid block; the view decodes what is there")
        else:
            report.note(name, "no Rich header: empty view")
        return
    by_index = {r["index"]: r["cells"] for r in rows}
    key = rich["checksum"]
    if by_index.get(0) != ["CheckSum(XOR key)", f"{key:08X}", ""]:
        report.fail(name, f"key row {by_index.get(0)} != {key:08X}")
    if by_index.get(1) != ["DanS sign", f"{DANS:08X}", "DanS"]:
        report.fail(name, f"start row {by_index.get(1)}")
    values = rich["values"]
    want = [(v >> 16, v & 0xFFFF, c) for v, c in zip(values[0::2], values[1::2])]
    got = view_entries(rows, name, report)
    if got != want:
        report.fail(name, f"entries {got} != pefile {want}")
    # pefile reads the block from 0x80, where it requires "DanS".
    start = 0x80
    end = data.find(RICH, start) + 8
    want_md5 = hashlib.md5(data[start:end]).hexdigest().upper()
    if by_index.get(2) != ["MD5", want_md5, ""]:
        report.fail(name, f"MD5 row {by_index.get(2)} != {want_md5}")
    computed = linker_checksum(data, start, [((p << 16) | b, c) for p, b, c in want])
    report.note(name, f"{len(want)} entries, key {key:08X} "
                      f"{'verifies' if computed == key else f'does not verify (computed {computed:08X})'}")


if __name__ == "__main__":
    oracle.main(check_file, needs_pefile=True)
