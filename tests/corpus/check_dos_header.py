#!/usr/bin/python3
"""The "DOS Header" and "NT Header" views against pefile and the raw bytes,
for every corpus file: the 31 DOS header rows (Member, Value in its width,
the e_magic Comment), their marks (red on a bad e_magic or a zero e_lfanew,
grey on zero words 1..29, nothing else), a filtered list that keeps each
row's Indx and marks, and the NT signature row.

Environment: TORV_CLI, TORV_CORPUS_DIR; exit 77 when missing, 1 on any
disagreement.
"""
import struct

import oracle

WORD_FIELDS = (["e_magic", "e_cblp", "e_cp", "e_crlc", "e_cparhdr", "e_minalloc", "e_maxalloc", "e_ss", "e_sp",
                "e_csum", "e_ip", "e_cs", "e_lfarlc", "e_ovno"]
               + ["e_res[%d]" % i for i in range(4)] + ["e_oemid", "e_oeminfo"]
               + ["e_res2[%d]" % i for i in range(10)])
MEMBER, VALUE, COMMENT = 1, 2, 3


def raw_dos_fields(data):
    """(member, value, width in bytes) of the 31 fields from the bytes."""
    words = struct.unpack_from("<30H", data, 0)
    fields = [(name, words[i], 2) for i, name in enumerate(WORD_FIELDS)]
    fields.append(("e_lfanew", struct.unpack_from("<I", data, 0x3C)[0], 4))
    return fields


def pefile_dos_fields(pe):
    """The same 31 fields as pefile reads them (arrays split into words)."""
    header = pe.DOS_HEADER
    values = []
    for name in WORD_FIELDS:
        if name.startswith("e_res2["):
            values.append(struct.unpack_from("<H", header.e_res2, 2 * int(name[7:-1]))[0])
        elif name.startswith("e_res["):
            values.append(struct.unpack_from("<H", header.e_res, 2 * int(name[6:-1]))[0])
        else:
            values.append(getattr(header, name))
    values.append(header.e_lfanew)
    return values


def comment_text(raw):
    """The view's Comment: bytes as characters up to the first zero byte."""
    end = raw.find(b"\0")
    return (raw if end < 0 else raw[:end]).decode("latin-1")


def expected_marks(index, value):
    if index == 0:
        return {VALUE: oracle.RED} if value != 0x5A4D else {}
    if index == 30:
        return {VALUE: oracle.RED} if value == 0 else {}
    return {VALUE: oracle.GREY} if value == 0 else {}


def check_dos_rows(entry, result, fields, report, subset=None):
    rows = oracle.rows(result)
    indexes = list(range(31)) if subset is None else subset
    report.expect(entry.name, "DOS Header Indx order" + (" (filtered)" if subset else ""),
                  [row["index"] for row in rows], indexes)
    for row in rows:
        index = row["index"]
        if not 0 <= index < len(fields):
            continue
        member, value, width = fields[index]
        where = "DOS Header row %d" % index
        report.expect(entry.name, where + " Member", oracle.cell(row, MEMBER), member)
        report.expect(entry.name, where + " Value", oracle.cell(row, VALUE), oracle.hex_width(value, width))
        want_comment = comment_text(entry.data[0:2]) if index == 0 else ""
        report.expect(entry.name, where + " Comment", oracle.cell(row, COMMENT), want_comment)
        report.expect(entry.name, where + " marks", oracle.marks(row), expected_marks(index, value))


def check_file(ctx, entry, report):
    data = entry.data
    if len(data) < 64:
        report.fail(entry.name, "a corpus file shorter than a DOS header")
        return
    fields = raw_dos_fields(data)

    pe, problems = ctx.pe(entry)
    if pe is None:
        report.note(entry.name, "pefile refuses the file (%s); compared with the raw bytes only" % problems[0])
    else:
        if problems:
            report.note(entry.name, "pefile warns: %s" % problems[0])
        pe_values = pefile_dos_fields(pe)
        raw_values = [value for _, value, _ in fields]
        report.expect(entry.name, "raw DOS fields vs pefile", raw_values, pe_values)

    result = ctx.node(entry.path, "DOS Header")
    tree = oracle.labels(result)
    report.expect(entry.name, "first tree node", tree[:1], ["DOS Header"])
    report.expect(entry.name, "NodeId of DOS Header", result.get("nodeId"), 0x100)
    report.expect(entry.name, "lower list of DOS Header", "lower" in result, False)
    check_dos_rows(entry, result, fields, report)

    # The filter hides rows but keeps each row's Indx, cells and marks.
    filtered = ctx.node(entry.path, "DOS Header", filter_text="e_res2")
    check_dos_rows(entry, filtered, fields, report, subset=list(range(20, 30)))

    lfanew = fields[30][1]
    is_mz = data[0:2] == b"MZ"
    if not is_mz:
        report.expect(entry.name, "NT Header node without MZ", "NT Header" in tree, False)
        return
    if not report.expect(entry.name, "NT Header node present", "NT Header" in tree, True):
        return
    if lfanew + 4 > len(data):
        report.note(entry.name, "e_lfanew %08X points past the end of the file" % lfanew)
        return
    signature_bytes = data[lfanew:lfanew + 4]
    signature = struct.unpack("<I", signature_bytes)[0]
    if pe is not None:
        report.expect(entry.name, "raw NT signature vs pefile", signature, pe.NT_HEADERS.Signature)
    nt = ctx.node(entry.path, "NT Header")
    report.expect(entry.name, "NodeId of NT Header", nt.get("nodeId"), 0x102)
    nt_rows = oracle.rows(nt)
    want_row = {
        "index": 0,
        "cells": ["Signature", oracle.hex_width(signature, 4), comment_text(signature_bytes)],
    }
    if signature_bytes != b"PE\0\0":
        want_row["marks"] = {str(VALUE): oracle.RED}
    report.expect(entry.name, "NT Header rows", nt_rows, [want_row])
    if lfanew < 0x40:
        report.note(entry.name, "e_lfanew %08X lies inside the DOS header" % lfanew)


if __name__ == "__main__":
    oracle.main(check_file, needs_pefile=True)
