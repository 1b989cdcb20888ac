#!/usr/bin/python3
"""Exception view against objdump -p, pefile, llvm-readobj-14 and a reference
FuncInfo decoder, for every corpus file with an exception directory.

x64 files:
  - upper list: every function-table row against objdump's "Function Table"
    and pefile's exception entries (begin, end, unwind address, the section
    of each address, the length text and the red mark of an empty function);
  - lower list: unwind records against objdump's unwind dump (version, flags,
    prologue size, code count, frame register, every unwind code, handler,
    chained entry) and, for version 1 records, against pefile's decoded
    codes (which tell the near and far save forms apart); for records with
    both handler flags, the FuncInfo rows against the small reference decoder
    below (struct unpacking of the compiler's tables).
  llvm-readobj-14 --unwind is not used for x64: it aborts on version 2 records.
ARM64 files: every 8-byte entry and a sample of the details against
llvm-readobj-14 --unwind (function start and length, packed fields, record
header, epilog scopes, handler).

A lower list costs one torv-cli run, so files with many unwind records are
sampled (records with C++ tables first, then evenly spread);
TORV_EXCEPTION_DETAILS=0 checks every record, any other number sets the
sample size per file.

Deliberate differences from the oracles, per the view's rules: version 2
epilog codes (operation 6) take one slot and show no row (objdump prints
them on one "v2 epilog" line; pefile counts the first one as two slots, so
pefile's codes are compared for version 1 records only); "EH Handler Data"
is decoded as a FuncInfo whatever the handler is, so the reference decoder
does the same.
"""
import os
import re
import struct
import subprocess

import oracle

LABEL = "DIRECTORY_ENTRY_EXCEPTION"
DETAILS = int(os.environ.get("TORV_EXCEPTION_DETAILS", "120"))
REGISTERS = ["RAX", "RCX", "RDX", "RBX", "RSP", "RBP", "RSI", "RDI",
             "R8", "R9", "R10", "R11", "R12", "R13", "R14", "R15"]
FLAG_NAMES = {"UNW_FLAG_EHANDLER": 1, "UNW_FLAG_UHANDLER": 2, "UNW_FLAG_CHAININFO": 4}
MAGIC_WITH_MAPS = 0x19930522
RED_END = {2: oracle.RED}


def hx(value):
    return "%X" % value


def h8(value):
    return "%08X" % (value & 0xFFFFFFFF)


def s32(value):
    return value - (1 << 32) if value & 0x80000000 else value


# ---- objdump -p --------------------------------------------------------------

def objdump(path):
    """(function table rows [(begin, end, unwind) VAs], unwind records [dict])."""
    try:
        out = subprocess.run(["objdump", "-p", path], capture_output=True, timeout=300)
    except FileNotFoundError:
        return None, None
    text = out.stdout.decode("utf-8", "replace")
    table, records, record, in_table = [], [], None, False
    for line in text.splitlines():
        if line.startswith("The Function Table"):
            in_table = True
            continue
        if in_table:
            m = re.match(r"^\s*[0-9a-f]{16}:\s+([0-9a-f]{16}) ([0-9a-f]{16}) ([0-9a-f]{16})\s*$", line)
            if m:
                table.append(tuple(int(g, 16) for g in m.groups()))
                continue
            if table and not line.strip():
                in_table = False
        m = re.match(r"^ ([0-9a-f]{16}) \(rva: ([0-9a-f]{8})\): ([0-9a-f]{16}) - ([0-9a-f]{16})$", line)
        if m:
            record = {"rva": int(m.group(2), 16), "begin": int(m.group(3), 16), "codes": [], "unknown": []}
            records.append(record)
            continue
        if record is None or not line.startswith("\t") and not line.startswith(" unwind data"):
            if record is not None and line.strip() and not line.startswith(" "):
                record = None
            continue
        parse_record_line(record, line.strip())
    return table, records


def parse_record_line(record, line):
    m = re.match(r"^Version: (\d+), Flags: (.*)$", line)
    if m:
        record["version"] = int(m.group(1))
        record["flags"] = sum(FLAG_NAMES.get(name.strip(), 0) for name in m.group(2).split("|"))
        return
    m = re.match(r"^Nbr codes: (\d+), Prologue size: 0x([0-9a-f]+), Frame offset: 0x([0-9a-f]+), Frame reg: (\w+)$", line)
    if m:
        record["count"] = int(m.group(1))
        record["prolog"] = int(m.group(2), 16)
        record["frame_offset"] = int(m.group(3), 16)
        record["frame_reg"] = m.group(4)
        return
    m = re.match(r"^pc\+0x([0-9a-f]+): (.*)$", line)
    if m:
        record["codes"].append((int(m.group(1), 16), m.group(2)))
        return
    m = re.match(r"^Handler: ([0-9a-f]{16})\.$", line)
    if m:
        record["handler"] = int(m.group(1), 16)
        return
    m = re.match(r"^Chain: start: ([0-9a-f]{16}), end: ([0-9a-f]{16})$", line)
    if m:
        record["chain"] = [int(m.group(1), 16), int(m.group(2), 16)]
        return
    m = re.match(r"^unwind data: ([0-9a-f]{16})\.$", line)
    if m and "chain" in record:
        record["chain"].append(int(m.group(1), 16))
        return
    if line.startswith("v2 epilog") or line.startswith("User data") or re.match(r"^[0-9a-f]{3,}:", line):
        return
    record["unknown"].append(line)


def objdump_code(text):
    """The (Value, Comment) choices for one objdump code line, or None."""
    m = re.match(r"^push (\w+)$", text)
    if m:
        reg = m.group(1).upper()
        return [("UWOP_PUSH_NONVOL, register=" + reg, ".PUSHREG " + reg)]
    m = re.match(r"^alloc (small|large) area: rsp = rsp - 0x([0-9a-f]+)$", text)
    if m:
        size = hx(int(m.group(2), 16))
        return [("UWOP_ALLOC_%s, size=%s" % (m.group(1).upper(), size), ".ALLOCSTACK %sh" % size)]
    m = re.match(r"^FPReg: (\w+) = rsp \+ 0x([0-9a-f]+) \(info = 0x[0-9a-f]+\)$", text)
    if m:
        reg, off = m.group(1).upper(), "%02X" % int(m.group(2), 16)
        return [("UWOP_SET_FPREG, register=%s, offset=0x%s" % (reg, off), ".SETFRAME %s, %sh" % (reg, off))]
    m = re.match(r"^save (\w+) at rsp \+ 0x([0-9a-f]+)$", text)
    if m:
        reg, off = m.group(1).upper(), hx(int(m.group(2), 16))
        if reg.startswith("XMM") or reg.startswith("MM"):
            reg = "XMM" + reg.lstrip("XM")
            return [("UWOP_SAVE_XMM128%s, register=%s, offset=0x%s" % (far, reg, off), ".SAVEXMM128 %s, %sh" % (reg, off))
                    for far in ("", "_FAR ")]
        return [("UWOP_SAVE_NONVOL%s, register=%s, offset=0x%s" % (far, reg, off), ".SAVEREG %s, %sh" % (reg, off))
                for far in ("", "_FAR")]
    return None


# ---- pefile ----------------------------------------------------------------------

def pefile_entries(ctx, entry):
    pe, _ = ctx.pe(entry)
    if pe is None:
        return None, None
    try:
        pe.parse_data_directories(directories=[ctx.pefile.DIRECTORY_ENTRY["IMAGE_DIRECTORY_ENTRY_EXCEPTION"]])
    except Exception:  # pefile gives up on some hostile files
        return pe, None
    return pe, getattr(pe, "DIRECTORY_ENTRY_EXCEPTION", None)


def pefile_code_rows(pefile, unwindinfo):
    """Rows of pefile's decoded codes (version 1 records)."""
    rows = []
    for code in unwindinfo.UnwindCodes:
        s = code.struct
        member = "    %02X" % s.CodeOffset
        if isinstance(code, pefile.PrologEpilogOpPushReg):
            reg = REGISTERS[s.Reg]
            rows.append((member, "UWOP_PUSH_NONVOL, register=" + reg, ".PUSHREG " + reg))
        elif isinstance(code, (pefile.PrologEpilogOpAllocLarge, pefile.PrologEpilogOpAllocSmall)):
            kind = "LARGE" if isinstance(code, pefile.PrologEpilogOpAllocLarge) else "SMALL"
            size = hx(code.get_alloc_size())
            rows.append((member, "UWOP_ALLOC_%s, size=%s" % (kind, size), ".ALLOCSTACK %sh" % size))
        elif isinstance(code, pefile.PrologEpilogOpSetFP):
            reg, off = REGISTERS[unwindinfo.FrameRegister], "%02X" % (unwindinfo.FrameOffset * 16)
            rows.append((member, "UWOP_SET_FPREG, register=%s, offset=0x%s" % (reg, off), ".SETFRAME %s, %sh" % (reg, off)))
        elif isinstance(code, (pefile.PrologEpilogOpSaveReg, pefile.PrologEpilogOpSaveRegFar)):
            far = "_FAR" if isinstance(code, pefile.PrologEpilogOpSaveRegFar) else ""
            reg, off = REGISTERS[s.Reg], hx(code.get_offset())
            rows.append((member, "UWOP_SAVE_NONVOL%s, register=%s, offset=0x%s" % (far, reg, off),
                         ".SAVEREG %s, %sh" % (reg, off)))
        elif isinstance(code, (pefile.PrologEpilogOpSaveXMM, pefile.PrologEpilogOpSaveXMMFar)):
            far = "_FAR " if isinstance(code, pefile.PrologEpilogOpSaveXMMFar) else ""
            reg, off = "XMM%d" % s.Reg, hx(code.get_offset())
            rows.append((member, "UWOP_SAVE_XMM128%s, register=%s, offset=0x%s" % (far, reg, off),
                         ".SAVEXMM128 %s, %sh" % (reg, off)))
        elif isinstance(code, pefile.PrologEpilogOpPushFrame):
            rows.append((member, "UWOP_PUSH_MACHFRAME %s error code" % ("with" if s.OpInfo else "without"), ".PUSHFRAME"))
    return rows


# ---- reference FuncInfo decoder -----------------------------------------------------

class Image:
    """Reads by RVA through pefile's address mapping; None outside the file."""

    def __init__(self, pe):
        self.pe = pe

    def words(self, rva, count):
        try:
            offset = self.pe.get_offset_from_rva(rva)
        except Exception:
            return None
        data = self.pe.__data__
        if offset is None or offset + 4 * count > len(data):
            return None
        return struct.unpack_from("<%dI" % count, data, offset)


def funcinfo_rows(image, rva):
    """The FuncInfo rows the view must show for handler data `rva`."""
    names = ["Max State", "UnwindMap RVA", "Num of TryBlocks", "TryBlockMap RVA", "Num of IPMapEntries",
             "IPtoStateMap RVA", "Unwind Helper Offset", "ESTypeList RVA", "EH Flags"]
    f = image.words(rva, 10)
    if f is None:
        return None
    magic, max_state, unwind_map, tries, try_map, ips, ip_map, _, _, eh_flags = f
    rows = [("Magic Number", h8(magic & 0x1FFFFFFF), ""), ("BBT Flags", h8(magic >> 29), "")]
    for name, value in zip(names, f[1:]):
        comment = ""
        if name == "EH Flags":
            comment = "/EHs" if value & 1 else "noexcept" if value & 4 else "DYNSTKALIGN" if value & 2 else ""
        rows.append((name, h8(value), comment))
    if magic & 0x1FFFFFFF != MAGIC_WITH_MAPS:
        return rows
    if ips > 0 and ip_map != 0:
        rows += [("", "", ""), ("IP to State Map:", "", "")]
        for i in range(ips):
            ip, state = image.words(ip_map + 8 * i, 2)
            rows.append(("    %08X" % ip, str(s32(state)), ""))
    if s32(max_state) > 0:
        rows += [("", "", ""), ("Unwind Map:", "", "")]
        for i in range(s32(max_state)):
            to_state, action = image.words(unwind_map + 8 * i, 2)
            rows.append(("    %d" % i, str(s32(to_state)), h8(action)))
    if tries > 0:
        rows.append(("", "", ""))
        for j in range(tries):
            low, high, catch_high, catches, handlers = image.words(try_map + 20 * j, 5)
            rows += [("TryBlock (%d):" % j, "", ""), ("    TryLow", str(s32(low)), ""), ("    TryHigh", h8(high), ""),
                     ("    CatchHigh", h8(catch_high), ""), ("    Catch Handlers (RVA)", h8(handlers), ""), ("", "", "")]
            for k in range(catches):
                adjectives, type_rva, catch_object, handler, frame = image.words(handlers + 20 * k, 5)
                rows += [("    Catch Handler (%d):" % k, "", ""),
                         ("        Type Adjectives", h8(adjectives), ""),
                         ("        Type Descriptor RVA", h8(type_rva), ""),
                         ("        Offset of Catch Object", h8(catch_object), ""),
                         ("        Catch Handler RVA", h8(handler), ""),
                         ("        Offset of Handler to Parent Frame", h8(frame), "")]
    return rows


# ---- x64 -------------------------------------------------------------------------------

def section_name(pe, rva):
    section = pe.get_section_by_rva(rva)
    return section.Name.rstrip(b"\0").decode("latin-1") if section else None


def check_x64_table(ctx, entry, report, view, pe, base, table, pe_entries):
    rows = oracle.rows(view)
    report.expect(entry.name, "function-table rows", len(rows), len(table))
    for i, (row, (begin, end, unwind)) in enumerate(zip(rows, table)):
        begin, end, unwind = begin - base, end - base, unwind - base
        what = "row %d" % i
        report.expect(entry.name, what + " Indx", row["index"], i)
        for column, rva in ((1, begin), (3, unwind)):
            text = oracle.cell(row, column)
            report.expect(entry.name, what + " column %d address" % column, text.split("  -  ")[0], hx(rva))
            name = section_name(pe, rva)
            if name is not None and not text.split("  -  ", 1)[-1].startswith(name):
                report.fail(entry.name, "%s column %d: %r does not name section %r" % (what, column, text, name))
        report.expect(entry.name, what + " EndAddress", oracle.cell(row, 2), hx(end))
        length = end - begin
        want = "Function length: %X (%d)" % (length, length) if end > begin else ""
        report.expect(entry.name, what + " Comment", oracle.cell(row, 4), want)
        report.expect(entry.name, what + " marks", oracle.marks(row), {} if end > begin else RED_END)
        if pe_entries is not None and i < len(pe_entries):
            s = pe_entries[i].struct
            report.expect(entry.name, what + " vs pefile", (begin, end, unwind), (s.BeginAddress, s.EndAddress, s.UnwindData))


def expected_record_rows(record, base, image, info_rva):
    """The lower rows from objdump's record plus the file's handler data; code
    rows hold a list of allowed (Value, Comment) pairs."""
    flags, count = record["flags"], record["count"]
    rows = [("Version", "%02X" % record["version"], ""),
            ("Flags", "%02X" % flags, "None" if flags == 0 else "".join(
                " " + name for bit, name in ((1, "EHANDLER"), (2, "UHANDLER"), (4, "CHAININFO")) if flags & bit)),
            ("SizeOfProlog", "%02X" % record["prolog"], ""),
            ("CountOfCodes", "%02X" % count, "")]
    if record["frame_reg"] != "none":
        reg, off = record["frame_reg"].upper(), hx(record["frame_offset"] * 16)
        rows += [("FrameRegister", reg, ""), ("FrameOffset", off, ".SETFRAME %s, %sh" % (reg, off))]
    if count > 0:
        rows.append(("UnwindCode:", "", ""))
    for pc, text in record["codes"]:
        choices = objdump_code(text)
        if choices is None:
            return None
        rows.append(("    %02X" % pc, choices))
    if flags & 3:
        rows.append(("Handler", h8(record["handler"] - base), ""))
        if flags & 3 == 3:
            trailer = info_rva + 4 + 2 * ((count + 1) & ~1)
            data = image.words(trailer + 4, 1)
            if data is None:
                return None
            rows += [("", "", ""), ("EH Handler Data", h8(data[0]), "")]
            funcinfo = funcinfo_rows(image, data[0])
            if funcinfo is None:
                return None
            rows += funcinfo
    elif flags & 4:
        rows.append(("Chained:", "", ""))
        # objdump prints the chained entry as VAs or, on some files, as RVAs.
        rows += [("   %08X" % (va - base if va >= base else va), "", "") for va in record["chain"]]
    return rows


def expected_pefile_rows(pefile, ui, image, info_rva):
    """The lower rows from pefile's record (files objdump does not dump)."""
    flags, count = ui.Flags, ui.CountOfCodes
    rows = [("Version", "%02X" % ui.Version, ""),
            ("Flags", "%02X" % flags, "None" if flags == 0 else "".join(
                " " + name for bit, name in ((1, "EHANDLER"), (2, "UHANDLER"), (4, "CHAININFO")) if flags & bit)),
            ("SizeOfProlog", "%02X" % ui.SizeOfProlog, ""),
            ("CountOfCodes", "%02X" % count, "")]
    if ui.FrameRegister:
        reg, off = REGISTERS[ui.FrameRegister], hx(ui.FrameOffset * 16)
        rows += [("FrameRegister", reg, ""), ("FrameOffset", off, ".SETFRAME %s, %sh" % (reg, off))]
    if count > 0:
        rows.append(("UnwindCode:", "", ""))
    rows += pefile_code_rows(pefile, ui)
    if flags & 3:
        rows.append(("Handler", h8(ui.ExceptionHandler), ""))
        if flags & 3 == 3:
            data = image.words(info_rva + 4 + 2 * ((count + 1) & ~1) + 4, 1)
            funcinfo = funcinfo_rows(image, data[0]) if data else None
            if funcinfo is None:
                return None
            rows += [("", "", ""), ("EH Handler Data", h8(data[0]), "")] + funcinfo
    elif flags & 4:
        chained = image.words(info_rva + 4 + 2 * ((count + 1) & ~1), 3)
        rows += [("Chained:", "", "")] + [("   %08X" % v, "", "") for v in chained]
    return rows


def check_pefile_records(ctx, entry, report, pe, pe_entries):
    """Every unwind record against pefile alone (objdump prints no table)."""
    image = Image(pe)
    seen = set()
    work = []
    for i, e in enumerate(pe_entries):
        if e.unwindinfo is not None and e.struct.UnwindData not in seen and e.unwindinfo.Version == 1:
            seen.add(e.struct.UnwindData)
            work.append((i, e))
    for i, e in pick(work, DETAILS, lambda item: False):
        view = ctx.node(entry.path, LABEL, row=i, filter_text=hx(e.struct.BeginAddress) + "  -  ")
        got = [tuple(oracle.cell(r, c) for c in (1, 2, 3)) for r in oracle.rows(view, "lower")]
        want = expected_pefile_rows(ctx.pefile, e.unwindinfo, image, e.struct.UnwindData)
        if want is not None and not rows_agree(got, want):
            report.fail(entry.name, "entry %d vs pefile: %s" % (i, first_difference(got, want)))


def rows_agree(got, want):
    if len(got) != len(want):
        return False
    for g, w in zip(got, want):
        if isinstance(w[1], list):
            if g[0] != w[0] or (g[1], g[2]) not in w[1]:
                return False
        elif g != w:
            return False
    return True


def first_difference(got, want):
    for i, (g, w) in enumerate(zip(got, want)):
        if not rows_agree([g], [w]):
            return "row %d: torv %r, expected %r" % (i, g, w)
    return "torv has %d rows, expected %d (torv tail %r, expected tail %r)" % (
        len(got), len(want), got[len(want):len(want) + 2], want[len(got):len(got) + 2])


def pick(items, budget, first):
    """Up to `budget` items: those `first` says come first, then the rest,
    each group evenly spread; all when budget is 0 or enough."""
    if budget <= 0 or len(items) <= budget:
        return items
    preferred = [x for x in items if first(x)]
    others = [x for x in items if not first(x)]

    def spread(group, n):
        if n <= 0 or not group:
            return []
        if len(group) <= n:
            return group
        step = len(group) / n
        return [group[int(i * step)] for i in range(n)]

    chosen = spread(preferred, budget // 2)
    return chosen + spread(others, budget - len(chosen))


def has_cxx_tables(image, record, info_rva):
    if record.get("flags", 0) & 3 != 3:
        return False
    data = image.words(info_rva + 4 + 2 * ((record["count"] + 1) & ~1) + 4, 1)
    magic = image.words(data[0], 1) if data else None
    return bool(magic) and magic[0] & 0x1FFFFFFF == MAGIC_WITH_MAPS


def check_x64_records(ctx, entry, report, pe, base, table, records, pe_entries):
    image = Image(pe)
    # objdump prints the record of each entry whose unwind address differs
    # from the previous entry's, in table order.
    positions, previous = [], None
    for i, (_, _, unwind) in enumerate(table):
        if unwind != previous:
            positions.append(i)
        previous = unwind
    if not report.expect(entry.name, "unwind records printed by objdump", len(records), len(positions)):
        return
    work = [(i, r) for i, r in zip(positions, records) if "version" in r]
    chosen = pick(work, DETAILS, lambda item: has_cxx_tables(image, item[1], item[1]["rva"]))
    if len(chosen) < len(work):
        report.note(entry.name, "%d of %d unwind records compared (TORV_EXCEPTION_DETAILS=0 for all)"
                    % (len(chosen), len(work)))
    cxx = 0
    for i, record in chosen:
        what = "entry %d (unwind %08X)" % (i, record["rva"])
        if record["begin"] - base != table[i][0] - base or record["rva"] != table[i][2] - base:
            report.fail(entry.name, what + ": objdump's record does not belong to this entry")
            continue
        if record["unknown"]:
            report.note(entry.name, "%s: objdump lines not compared: %r" % (what, record["unknown"]))
            continue
        view = ctx.node(entry.path, LABEL, row=i, filter_text=hx(table[i][0] - base) + "  -  ")
        got = [tuple(oracle.cell(r, c) for c in (1, 2, 3)) for r in oracle.rows(view, "lower")]
        want = expected_record_rows(record, base, image, record["rva"])
        if want is None:
            report.note(entry.name, what + ": record not decodable by the oracles, not compared")
            continue
        if not rows_agree(got, want):
            report.fail(entry.name, "%s vs objdump/reference: %s" % (what, first_difference(got, want)))
            continue
        if any(w[0] == "Magic Number" and w[1] == h8(MAGIC_WITH_MAPS) for w in want):
            cxx += 1
        ui = pe_entries[i].unwindinfo if pe_entries is not None and i < len(pe_entries) else None
        if ui is not None and record["version"] == 1:
            codes = [g for g in got if g[0].startswith("    ") and g[1].startswith("UWOP_")]
            report.expect(entry.name, what + " codes vs pefile", codes, pefile_code_rows(ctx.pefile, ui))
            if hasattr(ui, "ExceptionHandler"):
                report.expect(entry.name, what + " handler vs pefile", dict((g[0], g[1]) for g in got).get("Handler"),
                              h8(ui.ExceptionHandler))
    if cxx:
        report.note(entry.name, "%d FuncInfo tables with maps agree with the reference decoder" % cxx)


# ---- ARM64 ------------------------------------------------------------------------------

def readobj_arm64(path):
    try:
        out = subprocess.run(["llvm-readobj-14", "--unwind", path], capture_output=True, timeout=300)
    except FileNotFoundError:
        return None
    if out.returncode != 0:
        return None
    functions, current, scope = [], None, None
    for line in out.stdout.decode("utf-8", "replace").splitlines():
        line = line.strip()
        if line == "RuntimeFunction {":
            current = {"scopes": []}
            functions.append(current)
            continue
        if current is None:
            continue
        if line == "EpilogueScope {":
            scope = {}
            current["scopes"].append(scope)
            continue
        m = re.match(r"^(\w+): (.*)$", line)
        if m:
            key, value = m.groups()
            if scope is not None and key in ("StartOffset", "EpilogueStartIndex"):
                scope[key] = value
                if key == "EpilogueStartIndex":
                    scope = None
            else:
                current.setdefault(key, value)
    return functions


def arm64_lower_want(fn, base):
    yes = lambda key: "1" if fn.get(key) == "Yes" else "0"  # noqa: E731
    if "ExceptionRecord" not in fn:
        return [("    FunctionLength", hx(int(fn["FunctionLength"])), "bytes"),
                ("    RegF", fn["RegF"]), ("    RegI", fn["RegI"]), ("    H", yes("HomedParameters")),
                ("    CR", fn["CR"]), ("    FrameSize", hx(int(fn["FrameSize"])), "bytes")]
    rows = [("    FunctionLength", hx(int(fn["FunctionLength"])), "bytes"), ("    Version", fn["Version"]),
            ("    X", yes("ExceptionData")), ("    E", yes("EpiloguePacked"))]
    if fn.get("EpiloguePacked") == "Yes":
        rows.append(("    Epilog Code Index", hx(int(fn["EpilogueOffset"]))))
    else:
        rows.append(("    Epilog Count", hx(int(fn["EpilogueScopes"]))))
    rows.append(("    Code Words", hx(int(fn["ByteCodeLength"]) // 4)))
    for k, scope in enumerate(fn["scopes"] if fn.get("EpiloguePacked") != "Yes" else []):
        rows.append(("    Epilog (%d)" % k, "offset %X" % (int(scope["StartOffset"]) * 4),
                     "start index %s" % scope["EpilogueStartIndex"]))
    if "Routine" in fn:
        rows.append(("Handler", h8(int(fn["Routine"], 16) - base)))
        rows.append(("Handler Data", h8(int(fn["Parameter"], 16))))
    return rows


def check_arm64(ctx, entry, report, view, base):
    functions = readobj_arm64(entry.path)
    if functions is None:
        report.note(entry.name, "llvm-readobj-14 --unwind gives nothing: ARM64 table not compared")
        return
    rows = oracle.rows(view)
    report.expect(entry.name, "ARM64 function-table rows", len(rows), len(functions))
    for i, (row, fn) in enumerate(zip(rows, functions)):
        what = "row %d" % i
        report.expect(entry.name, what + " begin", oracle.cell(row, 1).split("  -  ")[0], hx(int(fn["Function"], 16) - base))
        if "ExceptionRecord" in fn:
            report.expect(entry.name, what + " unwind word", oracle.cell(row, 2), h8(int(fn["ExceptionRecord"], 16) - base))
        kind = ("Unwind record" if "ExceptionRecord" in fn else
                "Packed unwind data of a fragment" if fn.get("Fragment") == "Yes" else "Packed unwind data")
        length = int(fn["FunctionLength"])
        comment = oracle.cell(row, 3)
        if not (comment.startswith(kind) and comment.endswith("Function length: %X (%d)" % (length, length))):
            report.fail(entry.name, "%s comment %r: expected %s and length %d" % (what, comment, kind, length))
    for i in [i for i, _ in pick(list(enumerate(functions)), DETAILS, lambda item: "Routine" in item[1])]:
        fn = functions[i]
        detail = ctx.node(entry.path, LABEL, row=i, filter_text=hx(int(fn["Function"], 16) - base) + "  -  ")
        got = [tuple(oracle.cell(r, c) for c in (1, 2, 3)) for r in oracle.rows(detail, "lower")]
        # Compare the decoded fields; the code bytes are shown raw.
        fields = [g for g in got if g[0].startswith("    ") and not g[0].strip().isdigit()] + \
                 [g for g in got if g[0] in ("Handler", "Handler Data")]
        want = arm64_lower_want(fn, base)
        normalised = [(g[0], g[1]) + ((g[2],) if w[2:] else ()) for g, w in zip(fields, want)]
        report.expect(entry.name, "entry %d detail vs llvm-readobj" % i, normalised, want)


# ---- driver ----------------------------------------------------------------------------

def check_file(ctx, entry, report):
    if LABEL not in oracle.labels(ctx.tree(entry.path)):
        return
    view = ctx.node(entry.path, LABEL)
    pe, pe_entries = pefile_entries(ctx, entry)
    if pe is None:
        report.note(entry.name, "pefile rejects the file; %d rows shown" % len(oracle.rows(view)))
        return
    base = pe.OPTIONAL_HEADER.ImageBase
    machine = pe.FILE_HEADER.Machine
    if machine == 0xAA64:
        check_arm64(ctx, entry, report, view, base)
        return
    if machine != 0x8664:
        report.note(entry.name, "machine %04X: %d rows, not compared" % (machine, len(oracle.rows(view))))
        return
    table, records = objdump(entry.path)
    if table is None:
        oracle.skip("objdump is missing")
    if not table and pe_entries:
        report.note(entry.name, "objdump prints no function table: compared with pefile only")
        table = [(e.struct.BeginAddress + base, e.struct.EndAddress + base, e.struct.UnwindData + base)
                 for e in pe_entries]
        check_x64_table(ctx, entry, report, view, pe, base, table, pe_entries)
        check_pefile_records(ctx, entry, report, pe, pe_entries)
        return
    check_x64_table(ctx, entry, report, view, pe, base, table, pe_entries)
    check_x64_records(ctx, entry, report, pe, base, table, records, pe_entries)


if __name__ == "__main__":
    oracle.main(check_file, needs_pefile=True)
