#!/usr/bin/python3
"""The .NET views against mono-utils' pedump and monodis, for every corpus file.

pedump gives the runtime header (size, runtime version, metadata and the other
directories, entry-point token), the metadata version text, each stream's
offset and size, and per table its row count, row width and the file offset
of its first row. monodis (which numbers rows from 1) gives the decoded rows
of the main tables: TypeDef (flags, extends, field and method lists, names),
TypeRef (names), Method (parameter list), MemberRef (parent and name) and
AssemblyRef (version, flags, name). The vtable fixups (mixed-mode files) are
read here from the file with pefile's address conversion.

torv-cli is asked for the COM descriptor, the "MetaData" node, every table
node's rows and, for a sample of rows per table, the row's columns (whose
hidden column gives each field's offset and width, so their sum is the row
width). A file without a COM descriptor must show no "MetaData" node.

Environment: TORV_CLI (torv-cli), TORV_CORPUS_DIR (the corpus). Exit 77 when
either (or pedump/monodis) is missing, 1 on any disagreement, 0 otherwise.
"""
import re
import shutil
import struct
import subprocess

import oracle

STREAM_NAMES = {"Tables (#~)": "#~", "Tables (#-)": "#-", "Strings": "#Strings", "Blob": "#Blob",
                "User string": "#US", "GUID": "#GUID"}
DIRECTORIES = [(6, "Resources at"), (7, "Strong Name at"), (8, "Code Manager at"), (9, "VTableFixups at"),
               (10, "EAT jumps at")]
SAMPLE_ROWS = 3


def run(*command):
    out = subprocess.run(command, capture_output=True, timeout=300)
    return out.stdout.decode("utf-8", "replace")


def pedump_facts(path):
    text = run("pedump", path)
    facts = {"streams": {}, "tables": []}
    m = re.search(r"CLI header size: (\d+)", text)
    if not m:
        return None
    facts["cb"] = int(m.group(1))
    m = re.search(r"Runtime required: (\d+)\.(\d+)", text)
    facts["runtime"] = (int(m.group(1)), int(m.group(2)))
    m = re.search(r"Metadata: 0x([0-9a-f]+) \[0x([0-9a-f]+)\]", text)
    facts["metadata"] = (int(m.group(1), 16), int(m.group(2), 16))
    m = re.search(r"Entry Point Token: 0x([0-9a-f]+)", text)
    facts["entry"] = int(m.group(1), 16)
    facts["directories"] = {}
    for row, label in DIRECTORIES:
        m = re.search(re.escape(label) + r": 0x([0-9a-f]+) \[0x([0-9a-f]+)\]", text)
        facts["directories"][row] = (int(m.group(1), 16), int(m.group(2), 16))
    m = re.search(r"Version string: (.*)", text)
    facts["version"] = m.group(1).strip() if m else None
    for m in re.finditer(r"^\s*(.+?): 0x([0-9a-f]+) - 0x[0-9a-f]+ \[\d+ == 0x([0-9a-f]+)\]", text, re.M):
        facts["streams"][STREAM_NAMES.get(m.group(1).strip(), m.group(1).strip())] = (int(m.group(2), 16),
                                                                                     int(m.group(3), 16))
    for m in re.finditer(r"^Table (\w+): (\d+) records \((\d+) bytes, at ([0-9a-f]+)\)", text, re.M):
        facts["tables"].append((m.group(1), int(m.group(2)), int(m.group(3)), int(m.group(4), 16)))
    return facts


def check_descriptor(ctx, entry, facts, report):
    name = entry.name
    rows = oracle.rows_by_index(ctx.node(entry.path, "DIRECTORY_ENTRY_COM_DESCRIPTOR"))
    value = lambda i, c=2: int(oracle.cell(rows[i], c), 16)
    report.expect(name, "cb", value(0), facts["cb"])
    report.expect(name, "runtime version", (value(1), value(2)), facts["runtime"])
    report.expect(name, "MetaData", (value(3), value(3, 3)), facts["metadata"])
    report.expect(name, "EntryPointToken", value(5), facts["entry"])
    for row, label in DIRECTORIES:
        report.expect(name, label, (value(row), value(row, 3)), facts["directories"][row])


def check_metadata(ctx, entry, facts, report):
    name = entry.name
    result = ctx.node(entry.path, "MetaData")
    rows = oracle.rows_by_index(result)
    report.expect(name, "VersionString", oracle.cell(rows[5], 2), facts["version"])
    count = int(oracle.cell(rows[8], 2), 16)
    streams = {}
    for k in range(count):
        row = rows.get(10 + k)
        if row is None:
            report.fail(name, "stream row %d missing" % k)
            continue
        streams[oracle.cell(row, 1)] = (int(oracle.cell(row, 2), 16), int(oracle.cell(row, 3), 16))
    report.expect(name, "streams (offset, size)", streams, facts["streams"])
    labels = [label for label in oracle.labels(result) if re.fullmatch(r"[A-Za-z]+\(\d+\)", label)]
    return labels


def member_rows(ctx, path, label, row):
    lower = ctx.node(path, label, row=row).get("lower") or {}
    return lower.get("rows", [])


def check_tables(ctx, entry, facts, labels, report):
    """Row counts, widths and first-row offsets of every table, in table order."""
    name = entry.name
    report.expect(name, "table count", len(labels), len(facts["tables"]))
    decoded = {}
    for label, (pedump_name, records, width, at) in zip(labels, facts["tables"]):
        table, count = re.fullmatch(r"([A-Za-z]+)\((\d+)\)", label).groups()
        report.expect(name, "%s row count" % table, int(count), records)
        upper = oracle.rows(ctx.node(entry.path, label))
        report.expect(name, "%s rows listed" % table, len(upper), records)
        decoded[table] = {"label": label, "names": [oracle.cell(r, 2) for r in upper], "members": {}}
        samples = sorted({0, 1, records // 2, records - 1} | set(range(min(SAMPLE_ROWS, records))))
        for r in [s for s in samples if 0 <= s < records]:
            members = member_rows(ctx, entry.path, label, r)
            if table == "FieldPtr":
                report.expect(name, "FieldPtr %d members" % r, len(members), 0)
                continue
            fields = [(oracle.cell(m, 1), oracle.cell(m, 2), oracle.cell(m, 3), oracle.cell(m, 4)) for m in members]
            decoded[table]["members"][r] = {f[0]: (int(f[2], 16), f[3]) for f in fields}
            if not fields:
                report.fail(name, "%s %d: no members" % (table, r))
                continue
            offsets = [int(f[1].split(":")[0], 16) for f in fields]
            bits = [int(f[1].split(":")[1]) for f in fields]
            report.expect(name, "%s %d first field offset" % (table, r), offsets[0], at + r * width)
            report.expect(name, "%s row width" % table, sum(bits) // 8, width)
            for f, b in zip(fields, bits):
                if len(f[2]) != b // 4:
                    report.fail(name, "%s %d %s: value %r for a %d-bit field" % (table, r, f[0], f[2], b))
    return decoded


def monodis(path, option):
    return run("monodis", "--" + option, path)


def check_typedefs(entry, decoded, report):
    table = decoded.get("TypeDef")
    if not table:
        return
    lines = re.findall(r"^(\d+): (.*) \(flist=(\d+), mlist=(\d+), flags=0x([0-9a-f]+), extends=0x([0-9a-f]+)\)$",
                       monodis(entry.path, "typedef"), re.M)
    report.expect(entry.name, "TypeDef rows (monodis)", len(lines), len(table["names"]))
    for number, full, flist, mlist, flags, extends in lines:
        r = int(number) - 1
        if r >= len(table["names"]) or full == "(null)":
            continue
        if not table["names"][r] or not full.endswith(table["names"][r]):
            report.fail(entry.name, "TypeDef %d: name %r, monodis %r" % (r, table["names"][r], full))
        members = table["members"].get(r)
        if members:
            got = (members["Flags"][0], members["Extends"][0], members["FieldList"][0], members["MethodList"][0])
            report.expect(entry.name, "TypeDef %d columns" % r, got,
                          (int(flags, 16), int(extends, 16), int(flist), int(mlist)))
            namespace = members["Namespace"][1]
            if "/" not in full:
                report.expect(entry.name, "TypeDef %d full name" % r,
                              (namespace + "." if namespace else "") + members["Name"][1], full)


def check_typerefs(entry, decoded, report):
    table = decoded.get("TypeRef")
    if not table:
        return
    lines = re.findall(r"^(\d+): (?:\[[^\]]*\])?(.*)$", monodis(entry.path, "typeref"), re.M)
    report.expect(entry.name, "TypeRef rows (monodis)", len(lines), len(table["names"]))
    for number, full in lines:
        r = int(number) - 1
        if r < len(table["names"]) and full.split("/")[-1].rsplit(".", 1)[-1] != table["names"][r].rsplit(".", 1)[-1]:
            report.fail(entry.name, "TypeRef %d: name %r, monodis %r" % (r, table["names"][r], full))
        members = table["members"].get(r)
        if members and "/" not in full:
            namespace = members["Namespace"][1]
            report.expect(entry.name, "TypeRef %d full name" % r,
                          (namespace + "." if namespace else "") + members["Name"][1], full)


def check_methods(entry, decoded, report):
    table = decoded.get("Method")
    if not table:
        return
    text = monodis(entry.path, "method")
    # Rows whose signature monodis cannot resolve (a missing referenced
    # assembly) lack the parameter list; the row count is in the title.
    lines = re.findall(r"^(\d+): .*\(param: (\d+) impl_flags", text, re.M)
    title = re.search(r"^Method Table \(1\.\.(\d+)\)", text, re.M)
    report.expect(entry.name, "Method rows (monodis)", int(title.group(1)) if title else None, len(table["names"]))
    for number, param in lines:
        members = table["members"].get(int(number) - 1)
        if members:
            report.expect(entry.name, "Method %s ParamList" % number, members["ParamList"][0], int(param))


def check_memberrefs(entry, decoded, report):
    table = decoded.get("MemberRef")
    if not table:
        return
    tags = {"TypeDef": 0, "TypeRef": 1, "ModuleRef": 2, "MethodDef": 3, "TypeSpec": 4}
    lines = re.findall(r"^(\d+): (\w+)\[(\d+)\] (.*)$", monodis(entry.path, "memberref"), re.M)
    report.expect(entry.name, "MemberRef rows (monodis)", len(lines), len(table["names"]))
    for number, kind, index, member in lines:
        r = int(number) - 1
        if r < len(table["names"]):
            report.expect(entry.name, "MemberRef %d name" % r, table["names"][r], member)
        members = table["members"].get(r)
        if members and kind in tags:
            report.expect(entry.name, "MemberRef %d Class" % r, members["Class"][0], (int(index) << 3) | tags[kind])


def check_assemblyrefs(entry, decoded, report):
    table = decoded.get("AssemblyRef")
    if not table:
        return
    blocks = re.findall(r"^(\d+): Version=(\d+)\.(\d+)\.(\d+)\.(\d+)\n\tName=(.*)\n\tFlags=0x([0-9a-fA-F]+)",
                        monodis(entry.path, "assemblyref"), re.M)
    report.expect(entry.name, "AssemblyRef rows (monodis)", len(blocks), len(table["names"]))
    for number, major, minor, build, revision, ref_name, flags in blocks:
        r = int(number) - 1
        if r < len(table["names"]):
            report.expect(entry.name, "AssemblyRef %d name" % r, table["names"][r], ref_name)
        members = table["members"].get(r)
        if members:
            got = tuple(members[k][0] for k in ("MajorVersion", "MinorVersion", "BuildNumber", "RevisionNumber", "Flags"))
            report.expect(entry.name, "AssemblyRef %d version and flags" % r, got,
                          (int(major), int(minor), int(build), int(revision), int(flags, 16)))


def check_vtable_fixups(ctx, entry, facts, report):
    """Entries and slots read here from the file, slots 8 bytes apart for 64-bit entries."""
    rva, size = facts["directories"][9]
    labels = oracle.labels(ctx.node(entry.path, "DIRECTORY_ENTRY_COM_DESCRIPTOR"))
    if rva == 0 or size == 0:
        report.expect(entry.name, "VTableFixups node", "VTableFixups" in labels, False)
        return
    pe, _ = ctx.pe(entry)
    data = entry.data
    at = pe.get_offset_from_rva(rva)
    entries = [struct.unpack_from("<IHH", data, at + 8 * e) for e in range(size // 8)]
    rows = oracle.rows(ctx.node(entry.path, "VTableFixups"))
    got = [(int(oracle.cell(r, 1), 16), int(oracle.cell(r, 2), 16), int(oracle.cell(r, 3), 16)) for r in rows]
    report.expect(entry.name, "vtable fixup entries", got, entries)
    for e in sorted({0, len(entries) // 2, len(entries) - 1}):
        slot_rva, count, kind = entries[e]
        step = 8 if kind & 0x02 else 4
        base = pe.get_offset_from_rva(slot_rva)
        want = [struct.unpack_from("<Q" if step == 8 else "<I", data, base + step * s)[0] for s in range(count)]
        lower = (ctx.node(entry.path, "VTableFixups", row=e).get("lower") or {}).get("rows", [])
        report.expect(entry.name, "vtable fixup %d slots" % e, [int(oracle.cell(r, 1), 16) for r in lower], want)


def check_file(ctx, entry, report):
    labels = oracle.labels(ctx.tree(entry.path))
    if "DIRECTORY_ENTRY_COM_DESCRIPTOR" not in labels:
        if "MetaData" in oracle.labels(ctx.node(entry.path, "DOS Header")):
            report.fail(entry.name, "a MetaData node without a COM descriptor")
        return
    facts = pedump_facts(entry.path)
    if facts is None:
        report.note(entry.name, "pedump shows no CLI header")
        return
    check_descriptor(ctx, entry, facts, report)
    check_vtable_fixups(ctx, entry, facts, report)
    table_labels = check_metadata(ctx, entry, facts, report)
    decoded = check_tables(ctx, entry, facts, table_labels, report)
    check_typedefs(entry, decoded, report)
    check_typerefs(entry, decoded, report)
    check_methods(entry, decoded, report)
    check_memberrefs(entry, decoded, report)
    check_assemblyrefs(entry, decoded, report)
    report.note(entry.name, "%d tables checked" % len(table_labels))


if __name__ == "__main__":
    if not shutil.which("pedump") or not shutil.which("monodis"):
        oracle.skip("pedump and monodis (mono-utils) are missing")
    oracle.main(check_file, needs_pefile=True)
