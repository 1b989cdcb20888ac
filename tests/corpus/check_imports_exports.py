#!/usr/bin/python3
"""Import, delay-import and export views against pefile and objdump -p, for every corpus file.

One `torv-cli FILE --all --json` per file gives every node with its lists and
the lower list of every upper row. Compared:
  - import descriptors (all five fields and the library name) and, per
    descriptor, every thunk: OFT and FT values, hint, name or ordinal;
  - delay-load descriptors (raw fields, the address cells' rule for the two
    forms) and their functions' hints, names and ordinals;
  - the export directory's eleven fields and every exported function: ordinal,
    RVA, name, forwarder text (also against objdump -p);
  - demangled names against llvm-undname-14 (LLVM's Microsoft demangler).
Where the view deliberately differs from pefile it says so below:
  - pefile names ordinal imports from its own built-in tables; the view names
    them from the export table of the library on the running system, so only
    the ordinal number is compared;
  - names are cut as the view cuts them (import list: at the first byte that
    is 0x1F or less when read as signed; delay list and pefile: at 0).
"""
import re
import subprocess

import oracle

LIBRARY_NAME_CAPACITY = 4095

# Files where pefile reads the import descriptors differently from the view;
# the descriptors are then held against the small reference walk below
# instead (it converts addresses by the loader's rule):
#  - clam-upack.exe: pefile drops the descriptor whose Name RVA (2) lies in
#    the headers; the view reads it (KERNEL32.DLL: LoadLibraryA, GetProcAddress).
PEFILE_DESCRIPTORS_DIFFER = {"deb_clamav-testfiles_clam-upack.exe"}


def u16(data, at):
    return int.from_bytes(data[at:at + 2], "little") if 0 <= at and at + 2 <= len(data) else None


def u32(data, at):
    return int.from_bytes(data[at:at + 4], "little") if 0 <= at and at + 4 <= len(data) else None


def rva_to_offset(data, rva):
    """The loader's conversion as the views make it: header offsets below
    0x1000; else the section whose address interval holds rva (or the last),
    its raw pointer rounded down to 0x200 when FileAlignment is 0x200 or more,
    else below 512 taken as 0 among several sections."""
    if rva < 0x1000:
        return rva
    nt = u32(data, 0x3C)
    count = u16(data, nt + 6)
    table = nt + 0x18 + u16(data, nt + 0x14)
    last = (count - 1) & 0xFFFF
    index = last
    for i in range(last):
        va, next_va = u32(data, table + i * 40 + 12), u32(data, table + (i + 1) * 40 + 12)
        if va is None or next_va is None:
            return None
        if va <= rva < next_va:
            index = i
            break
    va, raw = u32(data, table + index * 40 + 12), u32(data, table + index * 40 + 20)
    file_alignment = u32(data, nt + 0x3C)
    if file_alignment is not None and file_alignment >= 0x200:
        raw &= ~0x1FF
    elif last != 0 and raw < 0x200:
        raw = 0
    return (raw - va + rva) & 0xFFFFFFFF


def reference_descriptors(data):
    """[(Name, library, OFT, stamp, chain, FT)] by the walk the view makes."""
    nt = u32(data, 0x3C)
    magic = u16(data, nt + 0x18)
    directory = nt + (0x88 if magic == 0x20B else 0x78) + 8
    at = rva_to_offset(data, u32(data, directory))
    padded = data + bytes(-len(data) % 4096)
    result = []
    while at is not None and at + 20 <= len(padded) and u32(padded, at + 16) != 0:
        name_at = rva_to_offset(data, u32(padded, at + 12))
        if name_at is None or name_at + 2 > len(padded):
            break
        end = name_at
        while end < len(padded) and padded[end] > 0x1F:
            end += 1
        result.append(["%08X" % u32(padded, at + 12), padded[name_at:end].decode("latin-1"), "%08X" % u32(padded, at),
                       "%08X" % u32(padded, at + 4), "%08X" % u32(padded, at + 8), "%08X" % u32(padded, at + 16)])
        at += 20
    return result


def cut(raw, signed=False):
    out = []
    for b in raw:
        if b <= 0x1F or (signed and b >= 0x80):
            break
        out.append(chr(b))
    return "".join(out)


def node(all_nodes, label):
    for n in all_nodes.get("nodes", []):
        if n["label"] == label:
            return n
    return None


def details(n):
    return {d["index"]: d["lower"]["rows"] for d in n.get("details", [])}


def undname(names):
    """llvm-undname-14's text for each name (None where it fails)."""
    if not names:
        return {}
    try:
        out = subprocess.run(["llvm-undname-14"], input="\n".join(names) + "\n", capture_output=True, text=True,
                             timeout=120, errors="replace")
    except FileNotFoundError:
        return {}
    lines = out.stdout.splitlines()
    result, i = {}, 0
    # Output: the mangled name, then the demangled text (or an error line), then a blank line.
    for name in names:
        while i < len(lines) and lines[i] != name:
            i += 1
        if i + 1 < len(lines) and not lines[i + 1].startswith("error"):
            result[name] = lines[i + 1]
        i += 1
    return result


def objdump_forwarders(path):
    try:
        out = subprocess.run(["objdump", "-p", path], capture_output=True, timeout=120)
    except FileNotFoundError:
        return None
    if out.returncode != 0:
        return None
    result = {}
    for line in out.stdout.decode("latin-1").splitlines():
        m = re.match(r"^\s*\[\s*\d+\] \+base\[\s*(\d+)\]\s+[0-9a-f]+ Forwarder RVA -- (.*)$", line)
        if m:
            result[int(m.group(1))] = m.group(2)
    return result


def thunk_text(value, is64):
    return "%016X" % value if is64 else "%08X" % value


def check_imports(pe, n, is64, report, name, demangled, data):
    upper = n["upper"]["rows"]
    if name in PEFILE_DESCRIPTORS_DIFFER:
        report.expect(name, "import descriptors (reference walk)", [r["cells"][:6] for r in upper],
                      reference_descriptors(data))
        return
    entries = getattr(pe, "DIRECTORY_ENTRY_IMPORT", [])
    report.expect(name, "import descriptor count", len(upper), len(entries))
    lower = details(n)
    width = 8 if is64 else 4
    for i, (row, entry) in enumerate(zip(upper, entries)):
        s = entry.struct
        want = ["%08X" % s.Name, cut(entry.dll or b"")[:LIBRARY_NAME_CAPACITY], "%08X" % s.OriginalFirstThunk,
                "%08X" % s.TimeDateStamp, "%08X" % s.ForwarderChain, "%08X" % s.FirstThunk]
        report.expect(name, "import descriptor %d" % i, row["cells"][:6], want)
        rows = lower.get(row["index"], [])
        report.expect(name, "import %d function count" % i, len(rows), len(entry.imports))
        for j, (r, imp) in enumerate(zip(rows, entry.imports)):
            where = "import %d function %d" % (i, j)
            cells = r["cells"]
            ft = pe.get_qword_at_rva(s.FirstThunk + j * width) if is64 else pe.get_dword_at_rva(s.FirstThunk + j * width)
            report.expect(name, where + " FT", cells[1], thunk_text(ft, is64))
            if s.OriginalFirstThunk:
                report.expect(name, where + " OFT", cells[0], thunk_text(imp.struct_table.AddressOfData, is64))
            else:
                report.expect(name, where + " OFT", cells[0], "N/A")
            if imp.import_by_ordinal:
                report.expect(name, where + " ordinal", cells[5].split(" ")[0], thunk_text(imp.ordinal, is64))
                report.expect(name, where + " hint/name", cells[2:5], ["N/A", "N/A", "N/A"])
            else:
                report.expect(name, where + " hint", cells[2], "%04X" % imp.hint)
                report.expect(name, where + " name", cells[3], cut(imp.name or b"", signed=True))
                if "@@" in cells[3] and cells[3] in demangled:
                    report.expect(name, where + " demangled", cells[4] if len(cells) > 4 else "", demangled[cells[3]])


def check_delay(pe, n, is64, report, name):
    entries = getattr(pe, "DIRECTORY_ENTRY_DELAY_IMPORT", [])
    upper = n["upper"]["rows"]
    report.expect(name, "delay descriptor count", len(upper), len(entries))
    base = pe.OPTIONAL_HEADER.ImageBase
    lower = details(n)
    rva_form = bool(entries and entries[0].struct.grAttrs & 1)
    for i, (row, entry) in enumerate(zip(upper, entries)):
        s = entry.struct

        def address(field, zero_plain):
            if not rva_form:
                return "%X" % field
            if is64:
                return "0" if zero_plain and field == 0 else "%016X" % (field + base)
            return "%X" % field if zero_plain else "%X" % ((field + base) & 0xFFFFFFFF)
        want = ["%X" % s.grAttrs, "%X" % s.szName, cut(entry.dll or b"")[:255],
                address(s.phmod, False), address(s.pIAT, False), address(s.pINT, False),
                address(s.pBoundIAT, True), address(s.pUnloadIAT, True), "%X" % s.dwTimeStamp]
        report.expect(name, "delay descriptor %d" % i, row["cells"][:9], want)
        rows = lower.get(row["index"], [])
        report.expect(name, "delay %d function count" % i, len(rows), len(entry.imports))
        for j, (r, imp) in enumerate(zip(rows, entry.imports)):
            where = "delay %d function %d" % (i, j)
            cells = r["cells"]
            if imp.import_by_ordinal:
                report.expect(name, where + " ordinal", cells[4].split(" ")[0], "%08X" % imp.ordinal)
            else:
                report.expect(name, where + " hint", cells[1], "%04X" % imp.hint)
                report.expect(name, where + " name", cells[2], (imp.name or b"").decode("latin-1")[:255])


def check_exports(pe, n, report, name, path, demangled):
    exports = getattr(pe, "DIRECTORY_ENTRY_EXPORT", None)
    if exports is None:
        report.expect(name, "export node", n, None)
        return
    s = exports.struct
    values = [s.Characteristics, s.TimeDateStamp, s.MajorVersion, s.MinorVersion, s.Name, s.Base,
              s.NumberOfFunctions, s.NumberOfNames, s.AddressOfFunctions, s.AddressOfNames, s.AddressOfNameOrdinals]
    widths = [4, 4, 2, 2, 4, 4, 4, 4, 4, 4, 4]
    got = [r["cells"][1] for r in n["upper"]["rows"]]
    report.expect(name, "export directory", got, [oracle.hex_width(v, w) for v, w in zip(values, widths)])
    rows = (n.get("lower") or {}).get("rows", [])
    named = {}
    ordinal_only = set()
    for r in rows:
        cells = r["cells"]
        if len(cells) > 3 and cells[2] != "":
            named.setdefault(cells[3], r)
        else:
            ordinal_only.add(int(cells[0], 16))
    forwarders = objdump_forwarders(path)
    want_ordinal_only = set()
    for sym in exports.symbols:
        if sym.name is None:
            if sym.address:
                want_ordinal_only.add(sym.ordinal)
            continue
        sym_name = cut(sym.name)
        r = named.get(sym_name)
        if r is None:
            report.fail(name, "export %r missing" % sym_name)
            continue
        cells = r["cells"]
        report.expect(name, "export %s ordinal" % sym_name, int(cells[0], 16), sym.ordinal)
        report.expect(name, "export %s RVA" % sym_name, int(cells[1][:8], 16), sym.address)
        forwarder = cut(sym.forwarder) if sym.forwarder else ""
        report.expect(name, "export %s forwarder" % sym_name, cells[5] if len(cells) > 5 else "", forwarder)
        if forwarders is not None and sym.forwarder:
            report.expect(name, "export %s forwarder (objdump)" % sym_name, cells[5], forwarders.get(sym.ordinal))
        if "@@" in sym_name and not sym.forwarder and sym_name in demangled:
            report.expect(name, "export %s demangled" % sym_name, cells[4], demangled[sym_name])
    report.expect(name, "export ordinal-only functions", ordinal_only, want_ordinal_only)


def decorated_names(all_nodes):
    names = set()
    for label, column in (("DIRECTORY_ENTRY_IMPORT", 4), ("DIRECTORY_ENTRY_EXPORT", 4)):
        n = node(all_nodes, label)
        if n is None:
            continue
        lists = [d["lower"]["rows"] for d in n.get("details", [])] + [(n.get("lower") or {}).get("rows", [])]
        for rows in lists:
            for r in rows:
                cells = r["cells"]
                if len(cells) >= column and "@@" in cells[column - 1]:
                    names.add(cells[column - 1])
    return sorted(names)


def check_file(ctx, entry, report):
    pe, problems = ctx.pe(entry)
    if pe is None:
        report.note(entry.name, "pefile refuses the file: %s" % problems[:1])
        return
    pe.parse_data_directories(directories=[0, 1, 13])
    try:
        all_nodes = ctx.torv.run(entry.path, "--all")
    except oracle.TorvError as error:
        report.fail(entry.name, str(error))
        return
    is64 = pe.OPTIONAL_HEADER.Magic == 0x20B
    demangled = undname(decorated_names(all_nodes))
    for label, check in (("DIRECTORY_ENTRY_IMPORT", lambda n: check_imports(pe, n, is64, report, entry.name, demangled, entry.data)),
                         ("DIRECTORY_ENTRY_DELAY_IMPORT", lambda n: check_delay(pe, n, is64, report, entry.name)),
                         ("DIRECTORY_ENTRY_EXPORT",
                          lambda n: check_exports(pe, n, report, entry.name, entry.path, demangled))):
        n = node(all_nodes, label)
        if n is None:
            attr = {"DIRECTORY_ENTRY_IMPORT": "DIRECTORY_ENTRY_IMPORT", "DIRECTORY_ENTRY_DELAY_IMPORT":
                    "DIRECTORY_ENTRY_DELAY_IMPORT", "DIRECTORY_ENTRY_EXPORT": "DIRECTORY_ENTRY_EXPORT"}[label]
            if getattr(pe, attr, None) and entry.name not in PEFILE_DESCRIPTORS_DIFFER:
                report.fail(entry.name, "no %s node, but pefile reads the directory" % label)
            continue
        check(n)


if __name__ == "__main__":
    oracle.main(check_file, needs_pefile=True)
