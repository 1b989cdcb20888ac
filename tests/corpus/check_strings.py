#!/usr/bin/python3
"""The string views against GNU strings and pefile, for every corpus file.

- "Strings in file" (upper: ASCII, lower: UTF-16) with a minimum of 4 against
  `strings -a -n 4 -t x` and `strings -a -n 4 -t x -e l`. GNU strings counts
  TAB as printable and the views do not, so GNU reads a copy of the file in
  which every 0x09 byte is 0x01 (a byte that is unprintable for both; a unit
  holding a 0x09 byte is printable for neither unless it is TAB itself). A
  run longer than 32768 characters is kept cut at that length by the views;
  GNU prints it whole, so the views' text must be its first 32768 characters.
- "ASCII" and "UNICODE": the same runs without the one that reaches the end
  of the file (these views report only runs that end at an unprintable unit).
- Every "Section name" cell against the location computed here from pefile's
  section table and data directories.
- "URL", "Registry" and "Suspicious" (the list shipped beside torv-cli)
  against a plain search over GNU's strings (minimum 4, and 3 for Suspicious).

Environment: TORV_CLI (torv-cli), TORV_CORPUS_DIR (the corpus). Exit 77 when
either is missing, 1 on any disagreement, 0 otherwise.
"""
import os
import re
import subprocess
import tempfile
from collections import Counter

import oracle

CAP = 32768
MINIMUM = 4
LINE = re.compile(rb"^ *([0-9a-f]+) (.*)$")
URL_PREFIXES = ["https:", "http:", "www.", "ftp:", "file:", "mailto:", "telnet:", "ssh:"]
ASCII_REGISTRY = ["hklm\\", "hkcu\\", "hkey_", "software\\", "clsid\\", "shellex\\", "\\shell\\open",
                  "system\\currentcontrolset", "system\\controlset", "\\mountpoints\\"]
UNICODE_REGISTRY = ["software\\microsoft\\", "software\\classes\\", "clsid\\", "shellex\\", "software\\wow6432node",
                    "software\\policies\\", "\\shell\\open", "system\\currentcontrolset", "system\\controlset",
                    "\\mountpoints\\"]


def gnu_strings(path, minimum, utf16):
    """[(offset, text)] as GNU strings prints them."""
    command = ["strings", "-a", "-n", str(minimum), "-t", "x"] + (["-e", "l"] if utf16 else []) + [path]
    out = subprocess.run(command, capture_output=True, check=True, timeout=300).stdout
    result = []
    for line in out.split(b"\n"):
        if not line:
            continue
        m = LINE.match(line)
        if not m:
            raise ValueError("unexpected GNU strings line %r" % line[:80])
        result.append((int(m.group(1), 16), m.group(2).decode("latin-1")))
    return result


def without_tabs(entry, folder):
    path = os.path.join(folder, entry.name)
    with open(path, "wb") as f:
        f.write(entry.data.replace(b"\t", b"\x01"))
    return path


def reaches_end(offset, text, size, utf16):
    """The run was still open at the end of the file."""
    if not utf16:
        return offset + len(text) == size
    return offset + 2 * len(text) + 1 >= size


def view_runs(result, which):
    return [(int(oracle.cell(row, 1), 16), oracle.cell(row, 3)) for row in oracle.rows(result, which)]


def capped(runs):
    return [(offset, text[:CAP]) for offset, text in runs]


# ---- an independent location rule over pefile's view of the headers -----------

class Locator:
    def __init__(self, pe, size):
        self.ok = pe is not None
        if not self.ok:
            return
        self.size = size
        opt = pe.OPTIONAL_HEADER
        alignment = opt.FileAlignment
        dirs = opt.DATA_DIRECTORY
        count = opt.NumberOfRvaAndSizes

        def area(index):
            if count <= index or index >= len(dirs):
                return None
            d = dirs[index]
            return (d.VirtualAddress, d.VirtualAddress + d.Size)

        self.security = area(4)
        self.bound = area(11)
        table = pe.DOS_HEADER.e_lfanew + 24 + pe.FILE_HEADER.SizeOfOptionalHeader
        examined = min(pe.FILE_HEADER.NumberOfSections, 96, max(0, (size - table) // 40))
        self.sections = []
        for i, s in enumerate(pe.sections[:examined]):
            pointer = s.PointerToRawData
            if pointer == 0:
                continue
            start = pointer
            if alignment == 0 or pointer % alignment:
                start = 0 if pointer < 512 else pointer & ~511
            end = min(start + s.SizeOfRawData, size)
            name = s.Name.split(b"\0")[0].decode("latin-1")
            flags = "".join(letter for bit, letter in ((0x40000000, "R"), (0x80000000, "W"), (0x20000000, "X"))
                            if s.Characteristics & bit)
            text = name + (" [%s]" % flags if flags else "")
            if i == 0:
                text += " (First section)"
            elif i == examined - 1:
                text += " (Last section)"
            else:
                text += " (#%d section)" % (i + 1)
            self.sections.append((start, end, text))

    def __call__(self, offset):
        if not self.ok:
            return ""
        for name, a in (("Inside security area", self.security), ("Inside bound import area", self.bound)):
            if a and a[0] <= offset < a[1]:
                return name
        for start, end, text in self.sections:
            if start <= offset < end:
                return text
        if not self.sections:
            return ""
        if offset < min(s[0] for s in self.sections):
            return "Inside header area"
        if offset >= max(s[1] for s in self.sections):
            return "Overlay"
        return "Gap between sections"


def check_locations(report, name, result, which, locate, what):
    for row in oracle.rows(result, which):
        offset = int(oracle.cell(row, 1), 16)
        if not report.expect(name, "%s location at %08X" % (what, offset), oracle.cell(row, 2), locate(offset)):
            return


def suspicious_names():
    cli = os.environ["TORV_CLI"]
    path = os.path.join(os.path.dirname(os.path.realpath(cli)), "Suspicious.txt")
    names = []
    with open(path, "rb") as f:
        for line in f.read().split(b"\n"):
            line = line[:-1] if line.endswith(b"\r") else line
            if not line or line.startswith(b"[") or line.startswith(b"//"):
                continue
            entry = line.split(b"\t")[0]
            if entry:
                names.append(entry.decode("latin-1").lower())
    return names


def classified(runs, patterns, utf16, size, whole):
    out = []
    for offset, text in runs:
        if reaches_end(offset, text, size, utf16):
            continue
        text = text[:CAP]
        low = text.lower()
        for pattern in patterns:
            at = low.find(pattern)
            if at >= 0:
                start = 0 if whole else at
                out.append(("%08X" % (offset + start * (2 if utf16 else 1)), "UNICODE" if utf16 else "ASCII",
                            text[start:]))
                break
    return out


def check_classified_view(ctx, report, entry, label, expected):
    result = ctx.node(entry.path, label)
    got = [(oracle.cell(r, 1), oracle.cell(r, 3), oracle.cell(r, 4)) for r in oracle.rows(result)]
    report.expect(entry.name, label + " rows", sorted(got), sorted(expected))
    texts = [row[2] for row in got]
    report.expect(entry.name, label + " sorted by text", texts, sorted(texts))


def scan_node(ctx, entry, label):
    """A view with the minimum length setting at 4, as GNU strings is run."""
    return ctx.torv.run(entry.path, "--node", label, "--min-length", str(MINIMUM))


def check_file(ctx, entry, report):
    size = len(entry.data)
    pe, _ = ctx.pe(entry)
    locate = Locator(pe, size)
    with tempfile.TemporaryDirectory() as folder:
        gnu_path = without_tabs(entry, folder)
        gnu = {utf16: gnu_strings(gnu_path, MINIMUM, utf16) for utf16 in (False, True)}
        gnu3 = {utf16: gnu_strings(gnu_path, 3, utf16) for utf16 in (False, True)}

    strings = scan_node(ctx, entry, "Strings in file")
    for utf16, which in ((False, "upper"), (True, "lower")):
        kind = "UTF-16" if utf16 else "ASCII"
        runs = view_runs(strings, which)
        report.expect(entry.name, "Strings in file %s runs" % kind, runs, capped(gnu[utf16]))
        check_locations(report, entry.name, strings, which, locate, "Strings in file " + kind)
        numbers = [row["index"] for row in oracle.rows(strings, which)]
        report.expect(entry.name, "Strings in file %s numbering" % kind, numbers, list(range(len(numbers))))
        view = scan_node(ctx, entry, "UNICODE" if utf16 else "ASCII")
        closed = [(o, t) for o, t in gnu[utf16] if not reaches_end(o, t, size, utf16)]
        report.expect(entry.name, "%s view runs" % kind, view_runs(view, "upper"), capped(closed))

    check_classified_view(ctx, report, entry, "URL",
                          classified(gnu[False], URL_PREFIXES, False, size, False) +
                          classified(gnu[True], URL_PREFIXES, True, size, False))
    check_classified_view(ctx, report, entry, "Registry",
                          classified(gnu[False], ASCII_REGISTRY, False, size, True) +
                          classified(gnu[True], UNICODE_REGISTRY, True, size, True))

    expected = []
    for name in suspicious_names():
        for utf16 in (False, True):
            for offset, text in gnu3[utf16]:
                text = text[:CAP]
                at = text.lower().find(name)
                if at >= 0:
                    expected.append(("%08X" % (offset + at * (2 if utf16 else 1)),
                                     "UNICODE" if utf16 else "ASCII", text[at:]))
    suspicious = ctx.node(entry.path, "Suspicious")
    got = [(oracle.cell(r, 1), oracle.cell(r, 3), oracle.cell(r, 4)) for r in oracle.rows(suspicious)]
    report.expect(entry.name, "Suspicious hits", Counter(got), Counter(expected))
    check_locations(report, entry.name, suspicious, "upper", locate, "Suspicious")


if __name__ == "__main__":
    oracle.main(check_file)
