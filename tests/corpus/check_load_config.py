#!/usr/bin/python3
"""Load configuration view and its guard tables against llvm-readobj-14,
pefile and a small struct-based reader, for every corpus file.

For each file with a load configuration:
- every field row (name, value, grey mark) against a struct read at the
  offsets of IMAGE_LOAD_CONFIG_DIRECTORY32/64, against pefile's load-config
  struct and against llvm-readobj-14 --coff-load-config;
- the rows stop where the structure's own Size ends;
- the "GuardFlags:" block and the child nodes that follow from the fields;
- the SafeSEH and guard-function tables against llvm-readobj-14 and the
  reader; the address-taken IAT, long-jump and EH-continuation tables against
  the reader only, because llvm-readobj 14 walks them with a fixed stride (4,
  and 5 for EH continuation) whatever GuardFlags says.

Deliberate differences from pefile: pefile 2023.2.7 defines the PE32
structure with one 32-bit field too few after Reserved2 (it merges
GuardRFVerifyStackPointerFunctionPointer and HotPatchTableOffset), so its
PE32 fields are compared only where its offset agrees with winnt.h; and it
ends its structure at EnclaveConfigurationPointer.

Environment: TORV_CLI (torv-cli), TORV_CORPUS_DIR (the corpus). Exit 77 when
either is missing, 1 on any disagreement, 0 otherwise.
"""
import re
import struct
import subprocess

import oracle

# name, PE32 offset, width, PE32+ offset, width (winnt.h); PE32 and PE32+
# list the heap flags and the affinity mask in their own order.
FIELDS32 = [
    ("Size", 0x00, 4), ("TimeDateStamp", 0x04, 4), ("MajorVersion", 0x08, 2), ("MinorVersion", 0x0A, 2),
    ("GlobalFlagsClear", 0x0C, 4), ("GlobalFlagsSet", 0x10, 4), ("CriticalSectionDefaultTimeout", 0x14, 4),
    ("DeCommitFreeBlockThreshold", 0x18, 4), ("DeCommitTotalFreeThreshold", 0x1C, 4), ("LockPrefixTable", 0x20, 4),
    ("MaximumAllocationSize", 0x24, 4), ("VirtualMemoryThreshold", 0x28, 4), ("ProcessHeapFlags", 0x2C, 4),
    ("ProcessAffinityMask", 0x30, 4), ("CSDVersion", 0x34, 2), ("DependentLoadFlag", 0x36, 2), ("EditList", 0x38, 4),
    ("SecurityCookie", 0x3C, 4), ("SEHandlerTable", 0x40, 4), ("SEHandlerCount", 0x44, 4),
    ("GuardCFCheckFunctionPointer", 0x48, 4), ("GuardCFDispatchFunctionPointer", 0x4C, 4),
    ("GuardCFFunctionTable", 0x50, 4), ("GuardCFFunctionCount", 0x54, 4), ("GuardFlags", 0x58, 4),
    ("CodeIntegrityFlags", 0x5C, 2), ("CodeIntegrityCatalog", 0x5E, 2), ("CodeIntegrityCatalogOffset", 0x60, 4),
    ("CodeIntegrityReserved", 0x64, 4), ("GuardAddressTakenIatEntryTable", 0x68, 4),
    ("GuardAddressTakenIatEntryCount", 0x6C, 4), ("GuardLongJumpTargetTable", 0x70, 4),
    ("GuardLongJumpTargetCount", 0x74, 4), ("DynamicValueRelocTable", 0x78, 4), ("CHPEMetadataPointer", 0x7C, 4),
    ("GuardRFFailureRoutine", 0x80, 4), ("GuardRFFailureRoutineFunctionPointer", 0x84, 4),
    ("DynamicValueRelocTableOffset", 0x88, 4), ("DynamicValueRelocTableSection", 0x8C, 2), ("Reserved2", 0x8E, 2),
    ("GuardRFVerifyStackPointerFunctionPointer", 0x90, 4), ("HotPatchTableOffset", 0x94, 4), ("Reserved3", 0x98, 4),
    ("EnclaveConfigurationPointer", 0x9C, 4), ("VolatileMetadataPointer", 0xA0, 4),
    ("GuardEHContinuationTable", 0xA4, 4), ("GuardEHContinuationCount", 0xA8, 4),
    ("GuardXFGCheckFunctionPointer", 0xAC, 4), ("GuardXFGDispatchFunctionPointer", 0xB0, 4),
    ("GuardXFGTableDispatchFunctionPointer", 0xB4, 4), ("CastGuardOsDeterminedFailureMode", 0xB8, 4),
    ("GuardMemcpyFunctionPointer", 0xBC, 4),
]
FIELDS64 = [
    ("Size", 0x00, 4), ("TimeDateStamp", 0x04, 4), ("MajorVersion", 0x08, 2), ("MinorVersion", 0x0A, 2),
    ("GlobalFlagsClear", 0x0C, 4), ("GlobalFlagsSet", 0x10, 4), ("CriticalSectionDefaultTimeout", 0x14, 4),
    ("DeCommitFreeBlockThreshold", 0x18, 8), ("DeCommitTotalFreeThreshold", 0x20, 8), ("LockPrefixTable", 0x28, 8),
    ("MaximumAllocationSize", 0x30, 8), ("VirtualMemoryThreshold", 0x38, 8), ("ProcessAffinityMask", 0x40, 8),
    ("ProcessHeapFlags", 0x48, 4), ("CSDVersion", 0x4C, 2), ("DependentLoadFlag", 0x4E, 2), ("EditList", 0x50, 8),
    ("SecurityCookie", 0x58, 8), ("SEHandlerTable", 0x60, 8), ("SEHandlerCount", 0x68, 8),
    ("GuardCFCheckFunctionPointer", 0x70, 8), ("GuardCFDispatchFunctionPointer", 0x78, 8),
    ("GuardCFFunctionTable", 0x80, 8), ("GuardCFFunctionCount", 0x88, 8), ("GuardFlags", 0x90, 4),
    ("CodeIntegrityFlags", 0x94, 2), ("CodeIntegrityCatalog", 0x96, 2), ("CodeIntegrityCatalogOffset", 0x98, 4),
    ("CodeIntegrityReserved", 0x9C, 4), ("GuardAddressTakenIatEntryTable", 0xA0, 8),
    ("GuardAddressTakenIatEntryCount", 0xA8, 8), ("GuardLongJumpTargetTable", 0xB0, 8),
    ("GuardLongJumpTargetCount", 0xB8, 8), ("DynamicValueRelocTable", 0xC0, 8), ("CHPEMetadataPointer", 0xC8, 8),
    ("GuardRFFailureRoutine", 0xD0, 8), ("GuardRFFailureRoutineFunctionPointer", 0xD8, 8),
    ("DynamicValueRelocTableOffset", 0xE0, 4), ("DynamicValueRelocTableSection", 0xE4, 2), ("Reserved2", 0xE6, 2),
    ("GuardRFVerifyStackPointerFunctionPointer", 0xE8, 8), ("HotPatchTableOffset", 0xF0, 4), ("Reserved3", 0xF4, 4),
    ("EnclaveConfigurationPointer", 0xF8, 8), ("VolatileMetadataPointer", 0x100, 8),
    ("GuardEHContinuationTable", 0x108, 8), ("GuardEHContinuationCount", 0x110, 8),
    ("GuardXFGCheckFunctionPointer", 0x118, 8), ("GuardXFGDispatchFunctionPointer", 0x120, 8),
    ("GuardXFGTableDispatchFunctionPointer", 0x128, 8), ("CastGuardOsDeterminedFailureMode", 0x130, 8),
    ("GuardMemcpyFunctionPointer", 0x138, 8),
]

# llvm-readobj-14's names where they differ.
LLVM_NAMES = {"GuardCFCheckFunction": "GuardCFCheckFunctionPointer",
              "GuardCFCheckDispatch": "GuardCFDispatchFunctionPointer",
              "DependentLoadFlags": "DependentLoadFlag"}

GUARD_FLAG_TEXTS = [
    (0x00000100, "CF integrity check"), (0x00000200, "CF and write integrity check"),
    (0x00800000, "eXtended Flow Guard (XFG) enabled using /guard:xfg"),
    (0x00000400, "Contains control flow target metadata"), (0x00000800, "Not using /GS"),
    (0x00001000, "Read only (Protected) delayload IAT"), (0x00002000, "Delayload IAT in its own section"),
    (0x00004000, "Contains suppressed export information"), (0x00010000, "Contains longjmp target information"),
    (0x00400000, "Contains EH continuation target information"), (0x00020000, "Return flow protection check"),
    (0x00040000, "Return flow protection check enabled"),
    (0x00080000, "Return flow protection check enabled in strict mode"),
    (0x00100000, "Built with retpoline support"), (0x01000000, "CastGuard protection check"),
    (0x02000000, "Guarded Memcpy protection check"),
]

# Child node: (label, the field that decides it, table field, count field, guard table).
CHILDREN = [
    ("Safe SEH", "SEHandlerCount", "SEHandlerTable", "SEHandlerCount", False),
    ("Guard Function (GFIDS)", "GuardCFFunctionCount", "GuardCFFunctionTable", "GuardCFFunctionCount", True),
    ("Guarded Taken IAT", "GuardAddressTakenIatEntryCount", "GuardAddressTakenIatEntryTable",
     "GuardAddressTakenIatEntryCount", True),
    ("Guarded Long Jump", "GuardLongJumpTargetCount", "GuardLongJumpTargetTable", "GuardLongJumpTargetCount", True),
    ("Dynamic Value Reloc Table", "DynamicValueRelocTableOffset", None, None, False),
    ("Enclave Configuration", "EnclaveConfigurationPointer", None, None, False),
    ("Volatile Metadata", "VolatileMetadataPointer", None, None, False),
    ("Guarded EH Continuation", "GuardEHContinuationTable", "GuardEHContinuationTable", "GuardEHContinuationCount",
     True),
]
SYMBOL_COMMENTS = {"SecurityCookie": "___security_cookie", "SEHandlerTable": "___safe_se_handler_table",
                   "GuardCFCheckFunctionPointer": "___guard_check_icall_fptr",
                   "GuardCFFunctionTable": "___guard_fids_table"}
MAX_TABLE_ROWS_CHECKED = 100000


def readobj_load_config(path):
    """{"fields": {name: value}, "tables": {table name: [(va, flags or None)]}} or None."""
    try:
        out = subprocess.run(["llvm-readobj-14", "--coff-load-config", path], capture_output=True, timeout=120)
    except FileNotFoundError:
        return None
    if out.returncode != 0:
        return None
    fields, tables, block = {}, {}, None
    for line in out.stdout.decode("utf-8", "replace").splitlines():
        line = line.strip()
        m = re.match(r"^(\w+) \[$", line)
        if m:
            block = m.group(1)
            if block != "LoadConfig":
                tables[block] = []
            continue
        if line == "]":
            block = None
            continue
        if block == "LoadConfig":
            m = re.match(r"^(\w+): (.*)$", line)
            if m:
                value = m.group(2)
                inner = re.search(r"\((0x[0-9A-Fa-f]+)\)$", value)
                fields[LLVM_NAMES.get(m.group(1), m.group(1))] = int(inner.group(1) if inner else value, 0)
        elif block is not None:
            m = re.match(r"^(0x[0-9A-Fa-f]+)(?: flags (\w+))?", line)
            if m:
                tables[block].append((int(m.group(1), 16), m.group(2)))
    return {"fields": fields, "tables": tables}


class Image:
    """The struct-based reader: the file's bytes and pefile's address mapping."""

    def __init__(self, pe, data):
        self.pe = pe
        self.data = data
        self.is64 = pe.OPTIONAL_HEADER.Magic == 0x20B
        self.base = pe.OPTIONAL_HEADER.ImageBase

    def read(self, offset, width):
        if offset is None or offset < 0 or offset + width > len(self.data):
            return None
        return int.from_bytes(self.data[offset:offset + width], "little")

    def offset_of_va(self, va):
        rva = ((va & 0xFFFFFFFF) - (self.base & 0xFFFFFFFF)) & 0xFFFFFFFF
        try:
            return self.pe.get_offset_from_rva(rva)
        except Exception:
            return None

    def va_text(self, rva):
        va = rva + self.base
        return "%016X" % va if self.is64 else "%08X" % (va & 0xFFFFFFFF)


def reference_fields(image, offset):
    """[(row, name, offset in structure, width, value)] as far as Size and the file reach."""
    size = image.read(offset, 4)
    out = []
    if size is None:
        return out
    for row, (name, field_offset, width) in enumerate(FIELDS64 if image.is64 else FIELDS32):
        if field_offset >= size:
            break
        value = image.read(offset + field_offset, width)
        if value is None:
            break
        out.append((row, name, field_offset, width, value))
    return out


def expected_comment(name, value, image):
    if name == "CriticalSectionDefaultTimeout":
        return str(value - (1 << 32) if value & 0x80000000 else value)
    if name == "DynamicValueRelocTableSection":
        sections = image.pe.sections
        return sections[value - 1].Name.split(b"\0")[0].decode("latin-1") if 1 <= value <= len(sections) else ""
    return SYMBOL_COMMENTS.get(name, "")


def check_fields(ctx, entry, report, image, offset, pe_struct, llvm):
    view = ctx.node(entry.path, "DIRECTORY_ENTRY_LOAD_CONFIG")
    report.expect(entry.name, "nodeId", view.get("nodeId"), 0x111)
    rows = oracle.rows_by_index(view)
    fields = reference_fields(image, offset)
    values = {name: value for _, name, _, _, value in fields}
    pefile_offsets = {}
    if pe_struct is not None:
        base = pe_struct.get_file_offset()
        for keys in pe_struct.__keys__:
            for key in keys:
                pefile_offsets[key] = pe_struct.get_field_absolute_offset(key) - base
    for row, name, field_offset, width, value in fields:
        got = rows.get(row)
        if got is None:
            report.fail(entry.name, "row %d (%s) missing" % (row, name))
            continue
        what = "row %d %s" % (row, name)
        report.expect(entry.name, what + " Member", oracle.cell(got, 1), name)
        report.expect(entry.name, what + " Value", oracle.cell(got, 2), oracle.hex_width(value, width))
        report.expect(entry.name, what + " Comment", oracle.cell(got, 3), expected_comment(name, value, image))
        want_mark = None
        if name == "DynamicValueRelocTableSection" and value > len(image.pe.sections):
            want_mark = oracle.RED
        elif value == 0 and row != 0:
            want_mark = oracle.GREY
        report.expect(entry.name, what + " mark", oracle.marks(got).get(2), want_mark)
        if pefile_offsets.get(name) == field_offset:
            report.expect(entry.name, what + " against pefile", value, getattr(pe_struct, name))
        if llvm is not None and name in llvm["fields"]:
            report.expect(entry.name, what + " against llvm-readobj", value, llvm["fields"][name])
    flags = values.get("GuardFlags", 0)
    block = ["", "GuardFlags:"] + ["   " + text for bit, text in GUARD_FLAG_TEXTS if flags & bit] if flags else []
    shown = [oracle.cell(rows[i], 1) for i in sorted(rows) if i >= len(fields)]
    report.expect(entry.name, "rows after the fields", shown, block)
    report.expect(entry.name, "row count", len(rows), len(fields) + len(block))
    return values


def reference_entries(image, table_va, count, stride, with_info):
    """[(va text, info text or None)] read with the given stride, ending at the first unreadable entry."""
    out = []
    if not table_va:
        return out
    start = image.offset_of_va(table_va)
    for i in range(min(count, MAX_TABLE_ROWS_CHECKED)):
        rva = image.read(None if start is None else start + i * stride, 4)
        info = image.read(start + i * stride + 4, 1) if with_info and rva is not None else None
        if rva is None or (with_info and info is None):
            break
        out.append((image.va_text(rva), "%X" % info if with_info else None))
    return out


def check_table(ctx, entry, report, image, values, child, llvm):
    label, _, table_field, count_field, guard = child
    flags = values.get("GuardFlags", 0)
    stride = ((flags >> 28) + 4) if guard else 4
    with_info = stride > 4
    view = ctx.node(entry.path, label)
    columns = view["upper"]["columns"]
    want_columns = ["Indx", "CFG call targets" if label.startswith("Guard Function") else "Table Handler"]
    report.expect(entry.name, label + " columns", columns, want_columns + (["Info"] if with_info else []))
    if guard and flags == 0:
        want = []
    else:
        want = reference_entries(image, values.get(table_field, 0), values.get(count_field, 0), stride, with_info)
    got = [(oracle.cell(r, 1), oracle.cell(r, 2) if with_info else None) for r in oracle.rows(view)]
    report.expect(entry.name, label + " entry count", len(got), len(want))
    for i, (g, w) in enumerate(zip(got, want)):
        if not report.expect(entry.name, "%s entry %d" % (label, i), g, w):
            break
    # llvm-readobj reads these two tables with the stride GuardFlags gives.
    llvm_table = {"Safe SEH": "SEHTable", "Guard Function (GFIDS)": "GuardFidTable"}.get(label)
    if llvm is not None and llvm_table in llvm["tables"]:
        theirs = llvm["tables"][llvm_table]
        mine = [int(va, 16) for va, _ in got]
        report.expect(entry.name, label + " against llvm-readobj", mine, [va for va, _ in theirs][:len(mine)])
        report.expect(entry.name, label + " length against llvm-readobj", len(mine), len(theirs))
        if with_info and all(flag is not None for _, flag in theirs):
            report.expect(entry.name, label + " flags against llvm-readobj", [info for _, info in got],
                          ["%X" % int(flag, 0) for _, flag in theirs][:len(got)])


def check_file(ctx, entry, report):
    pe, _ = ctx.pe(entry)
    if pe is None:
        return
    try:
        pe.parse_data_directories(directories=[10])
    except Exception:
        pass
    directories = pe.OPTIONAL_HEADER.DATA_DIRECTORY
    directory = directories[10] if len(directories) > 10 else None
    labels = oracle.labels(ctx.tree(entry.path))
    if directory is None or (directory.VirtualAddress == 0 and directory.Size == 0):
        report.expect(entry.name, "load-config node", "DIRECTORY_ENTRY_LOAD_CONFIG" in labels, False)
        return
    image = Image(pe, entry.data)
    offset = pe.get_offset_from_rva(directory.VirtualAddress)
    lc = getattr(pe, "DIRECTORY_ENTRY_LOAD_CONFIG", None)
    llvm = readobj_load_config(entry.path)
    values = check_fields(ctx, entry, report, image, offset, lc.struct if lc else None, llvm)

    # The children appear once the load-configuration node is shown, as in the window.
    want_children = [child[0] for child in CHILDREN if values.get(child[1], 0) != 0]
    node_labels = oracle.labels(ctx.node(entry.path, "DIRECTORY_ENTRY_LOAD_CONFIG"))
    shown_children = [label for label in node_labels if label in {c[0] for c in CHILDREN}]
    report.expect(entry.name, "child nodes", shown_children, want_children)
    for child in CHILDREN:
        if child[0] in want_children and child[2] is not None:
            check_table(ctx, entry, report, image, values, child, llvm)


if __name__ == "__main__":
    oracle.main(check_file, needs_pefile=True)
