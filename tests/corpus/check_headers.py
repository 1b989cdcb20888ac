#!/usr/bin/python3
"""File header, optional header and data directory views against pefile and
llvm-readobj-14, for every corpus file.

For each file: every field row (Value text in its width), the Comments that
derive from a field (machine name as in the status bar, time stamp date or the
reproducible-build text, Magic and Subsystem texts, decimal versions, the
"Correct:" checksum from pefile's generate_checksum, the entry point's section),
the "+ ..." flag rows, the marks, and the data directory rows. Where pefile
cannot parse a file, the fields llvm-readobj-14 --file-headers prints (or
objdump -p) are compared instead. Where llvm-readobj parses a file too, its
fields are compared as a second opinion.

Environment: TORV_CLI (torv-cli), TORV_CORPUS_DIR (the corpus). Exit 77 when
either is missing, 1 on any disagreement, 0 otherwise.
"""
import json
import os
import re
import subprocess
import sys
import time

try:
    import pefile
except ImportError:  # pragma: no cover
    pefile = None

GREY, RED, ORANGE = "grey", "red", "orange"

FILE_FLAGS = [
    (0x0001, "+ Relocation info stripped"),
    (0x0002, "+ File is executable"),
    (0x0004, "+ Line numbers stripped"),
    (0x0008, "+ Local symbols stripped"),
    (0x0010, "+ Agressively trim working set"),
    (0x0020, "+ Can handle >2GB addresses"),
    (0x0080, "+ Bytes of machine word are reversed(Low)"),
    (0x0100, "+ 32 bit word machine"),
    (0x0200, "+ Debugging info stripped from .DBG file"),
    (0x0400, "+ If on a removable media, copy and run from the swap file"),
    (0x0800, "+ If on a Network, copy and run from the swap file"),
    (0x1000, "+ System File"),
    (0x2000, "+ File is a DLL"),
    (0x4000, "+ File should only be run on a UP machine"),
    (0x8000, "+ Bytes of machine word are reversed(High)"),
]

MAGIC_TEXT = {0x10B: "PE32", 0x20B: "PE32+ (PE64)", 0x107: "ROM"}
SUBSYSTEM_TEXT = {1: "No subsystem(Native)", 2: "Windows GUI", 3: "Windows Console", 5: "OS/2 Console",
                  7: "Posix Console", 8: "Win9x driver", 9: "Windows CE", 10: "EFI Application",
                  11: "EFI Boot Driver", 12: "EFI Runtime Driver", 13: "EFI ROM", 14: "XBOX",
                  16: "Windows Boot Application"}

# Row, member, width in bytes for PE32 / PE32+ (0: no such field).
OPTIONAL_FIELDS = [
    (0, "Magic", 2, 2), (1, "MajorLinkerVersion", 1, 1), (2, "MinorLinkerVersion", 1, 1),
    (3, "SizeOfCode", 4, 4), (4, "SizeOfInitializedData", 4, 4), (5, "SizeOfUninitializedData", 4, 4),
    (6, "AddressOfEntryPoint", 4, 4), (7, "BaseOfCode", 4, 4), (8, "BaseOfData", 4, 0), (9, "ImageBase", 4, 8),
    (10, "SectionAlignment", 4, 4), (11, "FileAlignment", 4, 4), (12, "MajorOperatingSystemVersion", 2, 2),
    (13, "MinorOperatingSystemVersion", 2, 2), (14, "MajorImageVersion", 2, 2), (15, "MinorImageVersion", 2, 2),
    (16, "MajorSubsystemVersion", 2, 2), (17, "MinorSubsystemVersion", 2, 2), (18, "Win32VersionValue", 4, 4),
    (19, "SizeOfImage", 4, 4), (20, "SizeOfHeaders", 4, 4), (21, "CheckSum", 4, 4), (22, "Subsystem", 2, 2),
    (23, "DllCharacteristics", 2, 2), (24, "SizeOfStackReserve", 4, 8), (25, "SizeOfStackCommit", 4, 8),
    (26, "SizeOfHeapReserve", 4, 8), (27, "SizeOfHeapCommit", 4, 8), (28, "LoaderFlags", 4, 4),
    (29, "NumberOfRvaAndSizes", 4, 4),
]

PEFILE_NAMES = {"Win32VersionValue": "Reserved1"}

DIRECTORY_NAMES = [
    "DIRECTORY_ENTRY_EXPORT", "DIRECTORY_ENTRY_IMPORT", "DIRECTORY_ENTRY_RESOURCE", "DIRECTORY_ENTRY_EXCEPTION",
    "DIRECTORY_ENTRY_SECURITY", "DIRECTORY_ENTRY_BASERELOC", "DIRECTORY_ENTRY_DEBUG",
    "DIRECTORY_ENTRY_ARCHITECTURE", "DIRECTORY_ENTRY_GLOBALPTR", "DIRECTORY_ENTRY_TLS",
    "DIRECTORY_ENTRY_LOAD_CONFIG", "DIRECTORY_ENTRY_BOUND_IMPORT", "DIRECTORY_ENTRY_IAT",
    "DIRECTORY_ENTRY_DELAY_IMPORT", "DIRECTORY_ENTRY_COM_DESCRIPTOR", "Reserved",
]

# llvm-readobj-14 names of the fields it prints.
READOBJ_FILE_FIELDS = {"SectionCount": "NumberOfSections", "PointerToSymbolTable": "PointerToSymbolTable",
                       "SymbolCount": "NumberOfSymbols", "OptionalHeaderSize": "SizeOfOptionalHeader"}
READOBJ_DIRECTORY_KEYS = ["ExportTable", "ImportTable", "ResourceTable", "ExceptionTable", "CertificateTable",
                          "BaseRelocationTable", "Debug", "Architecture", "GlobalPtr", "TLSTable",
                          "LoadConfigTable", "BoundImport", "IAT", "DelayImportDescriptor", "CLRRuntimeHeader",
                          "Reserved"]


def environment():
    cli = os.environ.get("TORV_CLI", "")
    corpus = os.environ.get("TORV_CORPUS_DIR", "")
    if not cli or not os.access(cli, os.X_OK) or not corpus or not os.path.isdir(corpus) or pefile is None:
        print("skipped: TORV_CLI, TORV_CORPUS_DIR or pefile missing")
        sys.exit(77)
    return cli, corpus


def corpus_files(corpus):
    for name in sorted(os.listdir(corpus)):
        path = os.path.join(corpus, name)
        if os.path.isfile(path) and name not in ("SHA256SUMS", "MANIFEST.md"):
            yield name, path


def torv(cli, path, node):
    out = subprocess.run([cli, path, "--node", node, "--json"], capture_output=True, timeout=120)
    if out.returncode != 0:
        return None
    return json.loads(out.stdout.decode("utf-8"))


def hex_width(value, width):
    return "%0*X" % (2 * width, value & ((1 << (8 * width)) - 1))


class Report:
    def __init__(self):
        self.failures = 0
        self.checked = {}

    def fail(self, name, text):
        self.failures += 1
        print(f"FAIL {name}: {text}")

    def note(self, name, text):
        print(f"note {name}: {text}")

    def count(self, name, n=1):
        self.checked[name] = self.checked.get(name, 0) + n


class Rows:
    """The upper rows of one view by Indx: cells and marks (display column -> colour)."""

    def __init__(self, view):
        self.rows = {}
        for row in (view or {}).get("upper", {}).get("rows", []):
            self.rows[row["index"]] = row

    def cell(self, index, column):
        row = self.rows.get(index)
        if row is None:
            return None
        cells = row["cells"]
        return cells[column - 1] if column - 1 < len(cells) else ""

    def mark(self, index, column=2):
        row = self.rows.get(index)
        return None if row is None else row.get("marks", {}).get(str(column))

    def members_from(self, first):
        return [self.rows[i]["cells"][0] for i in sorted(self.rows) if i >= first]


# ---- expectations derived from the fields ---------------------------------------------------------------------


def section_text(pe, rva):
    """The section holding an RVA by the loader's interval rule, as "name [RWX] (position)"."""
    sections = pe.sections
    if not sections:
        return None

    def describe(section):
        name = section.Name.split(b"\0", 1)[0].decode("latin-1")
        c = section.Characteristics
        letters = ("R" if c & 0x40000000 else "") + ("W" if c & 0x80000000 else "") + ("X" if c & 0x20000000 else "")
        return f"{name} [{letters}]" if letters else name

    if rva < 0x1000:
        return describe(sections[0])
    last = len(sections) - 1
    i = 0
    while i < last and not (sections[i].VirtualAddress <= rva < sections[i + 1].VirtualAddress):
        i += 1
    text = describe(sections[i])
    if i == 0:
        return text + " (First section)"
    if i == last:
        return text + " (Last section)"
    return text + f" (#{i + 1} section)"


def loader_offset(pe, rva):
    """RvaToOffset: the section interval rule; with FileAlignment 0x200 or more
    every raw pointer rounded down to 0x200 (the loader's and pefile's rule),
    else a raw pointer below 512 taken as 0 among several sections."""
    if rva < 0x1000:
        return rva
    sections = pe.sections
    if not sections:
        return None
    last = len(sections) - 1
    i = 0
    while i < last and not (sections[i].VirtualAddress <= rva < sections[i + 1].VirtualAddress):
        i += 1
    s = sections[i]
    raw = s.PointerToRawData
    if pe.OPTIONAL_HEADER.FileAlignment >= 0x200:
        raw &= ~0x1FF
    elif last > 0 and raw < 0x200:
        raw = 0
    return (raw - s.VirtualAddress + rva) & 0xFFFFFFFF


def is_reproducible(pe):
    for entry in getattr(pe, "DIRECTORY_ENTRY_DEBUG", []) or []:
        if entry.struct.Type == 16:
            return True
    return False


def power_of_two(v):
    return v != 0 and v & (v - 1) == 0


def optional_marks(values, is64, correct_checksum, entry_offset, file_size):
    marks = {}

    def zero_grey(row):
        if values[row] == 0:
            marks[row] = GREY

    if values[0] not in MAGIC_TEXT:
        marks[0] = RED
    for row in (1, 2, 3, 4, 5, 7, 12, 13, 14, 15, 17, 23, 24, 26):
        zero_grey(row)
    if not is64:
        zero_grey(8)
    if values[16] == 0:
        marks[16] = RED if is64 else GREY
    if entry_offset is None or entry_offset > file_size:
        marks[6] = RED
    base = values[9]
    if base == 0:
        marks[9] = RED
    elif base & 0xFFFF:
        marks[9] = ORANGE
    sa, fa = values[10], values[11]
    if sa < fa:
        marks[10] = RED
    elif not power_of_two(sa) or sa & ((fa - 1) & 0xFFFFFFFF):
        marks[10] = ORANGE
    if fa == 0:
        marks[11] = RED
    elif not power_of_two(fa):
        marks[11] = ORANGE
    marks[18] = GREY if values[18] == 0 else RED
    for row, alignment in ((19, sa), (20, fa)):
        if values[row] == 0:
            marks[row] = RED
        elif values[row] & ((alignment - 1) & 0xFFFFFFFF):
            marks[row] = ORANGE
    if correct_checksum != values[21]:
        marks[21] = ORANGE
    if values[22] not in SUBSYSTEM_TEXT:
        marks[22] = RED
    for reserve, commit in ((24, 25), (26, 27)):
        if values[commit] == 0:
            marks[commit] = GREY
        elif values[commit] > values[reserve]:
            marks[commit] = ORANGE
    marks[28] = GREY if values[28] == 0 else RED
    if values[29] == 0 or values[29] > 16:
        marks[29] = GREY if is64 else RED
    return marks


def dll_flag_rows(flags, is64):
    rows = [text for bit, text in ((0x20, "+ Handle high entropy VA"), (0x1000, "+ Execute in AppContainer"),
                                   (0x4000, "+ Control Flow Guarded")) if flags & bit]
    either = [(0x40, "+ Can move(ASLR)", "+ Can't move(No ASLR)"),
              (0x80, "+ Forced integrity sign" if is64 else "+ Code integrity", "+ No code integrity"),
              (0x100, "+ NX compatible(DEP)", "+ NX incompatible(No DEP)"),
              (0x200, "+ No isolation", "+ Isolation"),
              (0x400, "+ No SEH", "+ Using SEH"),
              (0x800, "+ No bind", "+ Can be bound"),
              (0x2000, "+ Driver uses WDM model", "+ Not using WDM model"),
              (0x8000, "+ Terminal server aware", "+ Not terminal server aware")]
    return rows + [on if flags & bit else off for bit, on, off in either]


# ---- the three views against pefile ----------------------------------------------------------------------------


def check_file_header(name, pe, view, machine_name, report):
    rows = Rows(view)
    fh = pe.FILE_HEADER
    fields = [("Machine", fh.Machine, 2), ("NumberOfSections", fh.NumberOfSections, 2),
              ("TimeDateStamp", fh.TimeDateStamp, 4), ("PointerToSymbolTable", fh.PointerToSymbolTable, 4),
              ("NumberOfSymbols", fh.NumberOfSymbols, 4), ("SizeOfOptionalHeader", fh.SizeOfOptionalHeader, 2),
              ("Characteristics", fh.Characteristics, 2)]
    for row, (member, value, width) in enumerate(fields):
        got = (rows.cell(row, 1), rows.cell(row, 2))
        if got != (member, hex_width(value, width)):
            report.fail(name, f"file header row {row}: {got} != {(member, hex_width(value, width))}")
        report.count(name)
    if rows.cell(0, 3) != machine_name:
        report.fail(name, f"Machine comment {rows.cell(0, 3)!r} != status bar {machine_name!r}")
    want = {}
    if machine_name == "Unknown":
        want[0] = ORANGE
    if not 3 <= fh.NumberOfSections <= 9:
        want[1] = ORANGE
    stamp = fh.TimeDateStamp
    comment = rows.cell(2, 3)
    if stamp == 0:
        want[2] = GREY
        if comment != "":
            report.fail(name, f"zero time stamp with comment {comment!r}")
    elif is_reproducible(pe):
        if comment != "Reproducible build hash suffix":
            report.fail(name, f"reproducible build stamp comment {comment!r}")
    else:
        date = time.strftime("%a, %d %b %Y %H:%M:%S UTC", time.gmtime(stamp))
        if not comment.startswith(date + " ("):
            report.fail(name, f"time stamp comment {comment!r} does not start with {date!r}")
        if stamp > time.time() + 60:
            want[2] = ORANGE
            if rows.mark(2, 3) != ORANGE or not comment.endswith("(-)"):
                report.fail(name, "future time stamp without orange comment and (-)")
    for row, value in ((3, fh.PointerToSymbolTable), (4, fh.NumberOfSymbols)):
        if value == 0:
            want[row] = GREY
    expected_size = 0xF0 if pe.OPTIONAL_HEADER.Magic == 0x20B else 0xE0
    if fh.SizeOfOptionalHeader == 0:
        want[5] = RED
    elif fh.SizeOfOptionalHeader != expected_size:
        want[5] = ORANGE
    if fh.Characteristics == 0:
        want[6] = ORANGE
    got_marks = {row: rows.mark(row) for row in range(7) if rows.mark(row)}
    if got_marks != want:
        report.fail(name, f"file header marks {got_marks} != {want}")
    flags = [text for bit, text in FILE_FLAGS if fh.Characteristics & bit]
    pefile_flags = [text for bit, text in FILE_FLAGS
                    if getattr(fh, next(k for k, v in pefile.image_characteristics if v == bit), False)]
    if flags != pefile_flags:
        report.fail(name, f"characteristics decode differs from pefile: {flags} vs {pefile_flags}")
    if rows.cell(7, 1) != "" or rows.members_from(8) != flags:
        report.fail(name, f"file header flag rows {rows.members_from(7)} != blank + {flags}")
    report.count(name, len(flags) + 1)


def check_optional_header(name, pe, view, data, report):
    rows = Rows(view)
    oh = pe.OPTIONAL_HEADER
    is64 = oh.Magic == 0x20B
    values = {}
    for row, member, w32, w64 in OPTIONAL_FIELDS:
        width = w64 if is64 else w32
        if width == 0:
            if rows.cell(row, 1) is not None:
                report.fail(name, f"PE32+ file shows row {row}")
            continue
        values[row] = getattr(oh, PEFILE_NAMES.get(member, member))
        want = (member, hex_width(values[row], width))
        got = (rows.cell(row, 1), rows.cell(row, 2))
        if got != want:
            report.fail(name, f"optional header row {row}: {got} != {want}")
        report.count(name)
    if not is64:
        values.setdefault(8, 0)
    correct = pe.generate_checksum()
    comments = {0: MAGIC_TEXT.get(oh.Magic, "Unknown"), 22: SUBSYSTEM_TEXT.get(oh.Subsystem, "Unknown"),
                21: "" if correct == oh.CheckSum else "Correct: %08X" % correct,
                6: section_text(pe, oh.AddressOfEntryPoint) or "",
                18: str(oh.Reserved1 - (1 << 32) if oh.Reserved1 >= 1 << 31 else oh.Reserved1)}
    for row in (1, 2, 12, 13, 14, 15, 16, 17):
        comments[row] = str(values[row])
    for row, want in comments.items():
        if rows.cell(row, 3) != want:
            report.fail(name, f"optional header row {row} comment {rows.cell(row, 3)!r} != {want!r}")
        report.count(name)
    want_marks = optional_marks(values, is64, correct, loader_offset(pe, oh.AddressOfEntryPoint), len(data))
    got_marks = {row: rows.mark(row) for row in range(30) if rows.mark(row)}
    if got_marks != want_marks:
        report.fail(name, f"optional header marks {got_marks} != {want_marks}")
    flags = dll_flag_rows(oh.DllCharacteristics, is64)
    if rows.cell(30, 1) != "" or rows.members_from(31) != flags:
        report.fail(name, f"DllCharacteristics rows {rows.members_from(30)} != blank + {flags}")
    report.count(name, len(flags) + 1)


def check_data_directories(name, pe, view, data, report):
    rows = Rows(view)
    columns = (view or {}).get("upper", {}).get("columns")
    if columns != ["Indx", "Directory", "Address", "Size", "Comment"]:
        report.fail(name, f"data directory columns {columns}")
    count = min(pe.OPTIONAL_HEADER.NumberOfRvaAndSizes, 16)
    entries = pe.OPTIONAL_HEADER.DATA_DIRECTORY
    if len(rows.rows) != count:
        report.fail(name, f"{len(rows.rows)} directory rows, NumberOfRvaAndSizes gives {count}")
    if len(entries) < count:
        report.note(name, f"pefile read {len(entries)} of {count} directory entries (file ends)")
    for i in range(count):
        address, size = (entries[i].VirtualAddress, entries[i].Size) if i < len(entries) else (0, 0)
        want = [DIRECTORY_NAMES[i], "%08X" % address, "%08X" % size]
        got = [rows.cell(i, c) for c in (1, 2, 3)]
        if got != want:
            report.fail(name, f"directory {i}: {got} != {want}")
        report.count(name)
        want_marks = {}
        comment = ""
        if address == 0:
            want_marks[2] = GREY
            if size == 0:
                want_marks[1] = want_marks[3] = GREY
        else:
            if i in (4, 11):
                if address > len(data):
                    want_marks[2] = RED
            else:
                text = section_text(pe, address)
                if text is None:
                    want_marks[2] = ORANGE
                comment = text or ""
                if i == 14 and size < 0x48:
                    want_marks[3] = RED
            if size == 0:
                want_marks[3] = GREY
        if rows.cell(i, 4) != comment:
            report.fail(name, f"directory {i} comment {rows.cell(i, 4)!r} != {comment!r}")
        got_marks = {c: rows.mark(i, c) for c in (1, 2, 3) if rows.mark(i, c)}
        if got_marks != want_marks:
            report.fail(name, f"directory {i} marks {got_marks} != {want_marks}")


# ---- llvm-readobj-14 and objdump as second opinions ------------------------------------------------------------


def readobj_headers(path):
    out = subprocess.run(["llvm-readobj-14", "--file-headers", path], capture_output=True, timeout=120)
    if out.returncode != 0:
        return None
    fields = {}
    for line in out.stdout.decode("utf-8", "replace").splitlines():
        m = re.match(r"^\s*(\w+): (.*)$", line)
        if m:
            fields.setdefault(m.group(1), m.group(2).strip())
        m = re.match(r"^\s*Characteristics \[ \((0x[0-9A-Fa-f]+)\)", line)
        if m:
            fields.setdefault("FileCharacteristics" if "FileCharacteristics" not in fields else "DllCharacteristics",
                              m.group(1))
    return fields


def objdump_headers(path):
    out = subprocess.run(["objdump", "-p", path], capture_output=True, timeout=120)
    if out.returncode != 0:
        return None
    fields = {}
    for line in out.stdout.decode("utf-8", "replace").splitlines():
        m = re.match(r"^(\w+)\s+(0x)?([0-9A-Fa-f]+)\b", line)
        if m:
            fields.setdefault(m.group(1), int(m.group(3), 16))
    return fields


def leading_number(text):
    m = re.search(r"\((0x[0-9A-Fa-f]+)\)", text)
    return int(m.group(1), 16) if m else int(text.split()[0], 0)


def check_against_readobj(name, fields, views, report):
    file_rows, optional_rows, directory_rows = (Rows(v) for v in views)
    checks = [(file_rows, 0, leading_number(fields["Machine"])),
              (file_rows, 2, leading_number(fields["TimeDateStamp"])),
              (file_rows, 6, int(fields["FileCharacteristics"], 16))]
    for key, member in READOBJ_FILE_FIELDS.items():
        row = ["Machine", "NumberOfSections", "TimeDateStamp", "PointerToSymbolTable", "NumberOfSymbols",
               "SizeOfOptionalHeader"].index(member)
        checks.append((file_rows, row, int(fields[key], 0)))
    by_member = {member: row for row, member, _, _ in OPTIONAL_FIELDS}
    for member in ("MajorLinkerVersion", "MinorLinkerVersion", "SizeOfCode", "SizeOfInitializedData",
                   "SizeOfUninitializedData", "AddressOfEntryPoint", "BaseOfCode", "ImageBase", "SectionAlignment",
                   "FileAlignment", "MajorOperatingSystemVersion", "MinorOperatingSystemVersion",
                   "MajorImageVersion", "MinorImageVersion", "MajorSubsystemVersion", "MinorSubsystemVersion",
                   "SizeOfImage", "SizeOfHeaders", "SizeOfStackReserve", "SizeOfStackCommit", "SizeOfHeapReserve",
                   "SizeOfHeapCommit"):
        if member in fields:
            checks.append((optional_rows, by_member[member], int(fields[member], 0)))
    checks.append((optional_rows, 22, leading_number(fields["Subsystem"])))
    checks.append((optional_rows, 23, int(fields["DllCharacteristics"], 16)))
    checks.append((optional_rows, 29, int(fields["NumberOfRvaAndSize"], 0)))
    for rows, row, value in checks:
        shown = rows.cell(row, 2)
        if shown is None or int(shown, 16) != value:
            report.fail(name, f"llvm-readobj: row {row} ({rows.cell(row, 1)}) shows {shown}, readobj {value:#x}")
    for i, key in enumerate(READOBJ_DIRECTORY_KEYS):
        if key + "RVA" not in fields or directory_rows.cell(i, 2) is None:
            continue
        if (int(directory_rows.cell(i, 2), 16), int(directory_rows.cell(i, 3), 16)) != (
                int(fields[key + "RVA"], 0), int(fields[key + "Size"], 0)):
            report.fail(name, f"llvm-readobj: directory {i} differs")


def check_against_objdump(name, fields, views, report):
    file_rows, optional_rows, _ = (Rows(v) for v in views)
    pairs = [(file_rows, 6, "Characteristics"), (file_rows, 2, "Time/Date"), (optional_rows, 6, "AddressOfEntryPoint"),
             (optional_rows, 9, "ImageBase"), (optional_rows, 10, "SectionAlignment"),
             (optional_rows, 11, "FileAlignment"), (optional_rows, 19, "SizeOfImage"),
             (optional_rows, 20, "SizeOfHeaders"), (optional_rows, 21, "CheckSum"), (optional_rows, 22, "Subsystem"),
             (optional_rows, 23, "DllCharacteristics"), (optional_rows, 29, "NumberOfRvaAndSizes")]
    for rows, row, key in pairs:
        if key in fields and (rows.cell(row, 2) is None or int(rows.cell(row, 2), 16) != fields[key]):
            report.fail(name, f"objdump: {key} {fields[key]:#x} vs shown {rows.cell(row, 2)}")


def check_file(cli, name, path, report):
    with open(path, "rb") as f:
        data = f.read()
    views = [torv(cli, path, node) for node in ("File Header", "Optional Header", "Data Directories")]
    if any(v is None for v in views):
        report.fail(name, "torv-cli could not show one of the header nodes")
        return
    machine_name = views[0]["status"].get("machine", "")
    try:
        pe = pefile.PE(path, fast_load=True)
        pe.parse_data_directories(directories=[pefile.DIRECTORY_ENTRY["IMAGE_DIRECTORY_ENTRY_DEBUG"]])
    except pefile.PEFormatError as error:
        pe = None
        report.note(name, f"pefile rejects the file ({error})")
    if pe is not None:
        check_file_header(name, pe, views[0], machine_name, report)
        check_optional_header(name, pe, views[1], data, report)
        check_data_directories(name, pe, views[2], data, report)
        if pe.get_warnings():
            report.note(name, f"pefile warnings: {len(pe.get_warnings())}")
    fields = readobj_headers(path)
    if fields is not None:
        check_against_readobj(name, fields, views, report)
        report.count(name)
    else:
        report.note(name, "llvm-readobj-14 rejects the file")
        dump = objdump_headers(path)
        if dump is not None:
            check_against_objdump(name, dump, views, report)
        else:
            report.note(name, "objdump -p rejects the file")
        if pe is None and dump is None:
            report.fail(name, "no oracle could read the file")


def main():
    cli, corpus = environment()
    report = Report()
    files = list(corpus_files(corpus))
    if not files:
        print("skipped: the corpus is empty")
        return 77
    for name, path in files:
        before = report.failures
        check_file(cli, name, path, report)
        status = "ok" if report.failures == before else "FAILED"
        print(f"{status:6} {name} ({report.checked.get(name, 0)} checks)")
    print(f"{len(files)} files, {report.failures} disagreements")
    return 1 if report.failures else 0


if __name__ == "__main__":
    sys.exit(main())
