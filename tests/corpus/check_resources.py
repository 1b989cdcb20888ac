#!/usr/bin/python3
"""Resource views and the application manifest against pefile, for every corpus file.

For each file: the root directory's fields; one tree node per resource type
with its label; per type the entries (name or ID, OffsetToData, the content
detected by a small reference detector written here); per entry (up to a few
per type) the data entry fields, the language rule, entropy, MD5 and first
bytes of the data as pefile finds them; and the "AppManifest" node with the
manifest's settings as Python's XML parser reads them.

Deliberate differences from pefile: the views follow only the first language
of every name (pefile lists them all), so only that one is compared; pefile
has no language names, so only the neutral and invariant rules and a few
common IDs are checked by text.

Environment: TORV_CLI (torv-cli), TORV_CORPUS_DIR (the corpus). Exit 77 when
either is missing, 1 on any disagreement, 0 otherwise.
"""
import hashlib
import math
import re
import warnings
import xml.etree.ElementTree as ElementTree
from collections import Counter

import oracle

ENTRIES_PER_TYPE = 4
ENTROPY_TOLERANCE = 5e-5
TYPE_NAMES = ["ID: 0", "RT_CURSOR", "RT_BITMAP", "RT_ICON", "RT_MENU", "RT_DIALOG", "RT_STRING", "RT_FONTDIR",
              "RT_FONT", "RT_ACCELERATORS", "RT_RCDATA", "RT_MESSAGETABLE", "RT_CURSOR_GROUP", "ID: 13",
              "RT_ICON_GROUP", "ID: 15", "RT_VERSION", "RT_DLGINCLUDE", "ID: 18", "RT_PLUGPLAY", "RT_VXD",
              "RT_ANICURSOR", "RT_ANIICON", "RT_HTML", "RT_MANIFEST"]

# Reference content detector: regular expressions over the leading bytes, in
# the order the view tries them ("." for a wildcard byte, [\xB0-\xBF] for "B?").
SIGNATURES = [
    ("AutoIt compiled script file", rb"\xA3\x48\x4B\xBE\x98\x6C\x4A\xA9\x99\x4C\x53\x0A\x86\xD6\x48\x7D"),
    ("XML", rb'<\?xml version="1'),
    ("Security Certificate", rb"-----BEGIN CERTI"),
    ("WAV", rb"RIFF....WAVE"),
    ("AVI", rb"RIFF....AVI "),
    ("Rar Archive", rb"Rar!\x1A\x07\x01\x00"),
    ("PNG Image", rb"\x89PNG\r\n\x1A\n"),
    ("OLE or Visual C++ type library file", rb"MSFT\x02\x00\x01\x00"),
    ("Generic XML", rb"\xEF\xBB\xBF<\?xml"),
    ("GIF Image", rb"GIF87a"),
    ("GIF Image", rb"GIF89a"),
    ("Generic XML", rb"<\?xml"),
    ("Rich Text Format", rb"\{\\rtf"),
    ("SVG", rb"<svg "),
    ("Zip Archive", rb"PK\x03\x04"),
    ("PE File", rb"MZP\x00"),
    ("PE File", rb"MZ\x90\x00"),
    ("WMF(Windows graphics metafile)", rb"\xD7\xCD\xC6\x9A"),
    ("Windows Cursor", rb"\x00\x00\x02\x00"),
    ("Borland Delphi Form", rb"TPF0"),
    ("MPEG Video", rb"\x00\x00\x01[\xB0-\xBF]"),
    ("Icon", rb"\x00\x00\x01\x00"),
    ("Registry script", rb"HKCR"),
    ("GZIP Compressed file", rb"\x1F\x8B\x08"),
    ("JPEG", rb"\xFF\xD8\xFF"),
    ("Macromedia flash compressed", rb"CWS"),
    ("Macromedia flash uncompressed", rb"FWS"),
    ("BMP Image", rb"BM"),
]
SIGNATURES = [(name, re.compile(pattern, re.DOTALL)) for name, pattern in SIGNATURES]


def detect(data):
    if not data:
        return ""
    for name, pattern in SIGNATURES:
        if pattern.match(data):
            return name
    previous = 1
    for b in data:
        if not (0x20 <= b <= 0x7E or b in (0x0A, 0x0D) or (b == 0 and previous != 0)):
            return ""
        previous = b
    return "Text string"


def entropy(data):
    if not data:
        return 0.0
    return -sum(c / len(data) * math.log(c / len(data), 2) for c in Counter(data).values())


def language_text(langid, value):
    """The view's rule; names are only checked for the IDs named here."""
    if langid & 0x3FF == 0 and langid <= 0x17FF:
        return value == "Neutral"
    if langid & 0x3FF == 0x7F and langid < 0x1800:
        return value == "Invariant"
    known = {0x409: "English, United States", 0x407: "German, Germany", 0x804: "Chinese (Simplified), China"}
    if langid in known:
        return value == known[langid]
    return re.fullmatch(r"[^,]+, [^,]+", value or "") is not None


def type_label(k, entry):
    if entry.name is not None:
        return "%d) `%s`" % (k, entry.name.decode("utf-16-le", "replace") if isinstance(entry.name, bytes)
                             else str(entry.name))
    if entry.id < 25:
        return "%d) %s" % (k, TYPE_NAMES[entry.id])
    return "%d) ID: %d" % (k, entry.id)


def file_bytes(entry, pe, rva, size):
    offset = pe.get_offset_from_rva(rva)
    if offset is None or offset >= len(entry.data):
        return b""
    return entry.data[offset:offset + size]


def check_root(ctx, entry, report, pe, root):
    view = ctx.node(entry.path, "DIRECTORY_ENTRY_RESOURCE")
    rows = oracle.rows_by_index(view)
    s = root.struct
    want = [("Characteristics", s.Characteristics, 4), ("TimeDateStamp", s.TimeDateStamp, 4),
            ("MajorVersion", s.MajorVersion, 2), ("MinorVersion", s.MinorVersion, 2),
            ("NumberOfNamedEntries", s.NumberOfNamedEntries, 2), ("NumberOfIdEntries", s.NumberOfIdEntries, 2)]
    for i, (name, value, width) in enumerate(want):
        row = rows.get(i)
        report.expect(entry.name, "root row %d" % i, row and (oracle.cell(row, 1), oracle.cell(row, 2)),
                      (name, oracle.hex_width(value, width)))
        if row and value == 0:
            report.expect(entry.name, "root row %d grey" % i, oracle.marks(row).get(2), oracle.GREY)
    labels = oracle.labels(view)
    start = labels.index("DIRECTORY_ENTRY_RESOURCE") + 1
    shown = [label for label in labels[start:start + len(root.entries)]]
    wanted = [type_label(k + 1, t) for k, t in enumerate(root.entries)]
    report.expect(entry.name, "type nodes", shown, wanted)
    return wanted


def check_type(ctx, entry, report, pe, label, type_entry):
    view = ctx.node(entry.path, label)
    rows = oracle.rows_by_index(view)
    names = getattr(type_entry, "directory", None)
    if names is None:
        report.note(entry.name, "%s: pefile has no name directory" % label)
        return
    for g, name_entry in enumerate(names.entries):
        row = rows.get(g)
        want_name = ("%04X" % name_entry.id) if name_entry.name is None else str(name_entry.name)
        want_name = want_name.split("\x00")[0]
        languages = getattr(name_entry, "directory", None)
        if languages is None or not languages.entries or not hasattr(languages.entries[0], "data"):
            continue
        data_entry = languages.entries[0].data
        data = file_bytes(entry, pe, data_entry.struct.OffsetToData, data_entry.struct.Size)
        report.expect(entry.name, "%s row %d" % (label, g), row and oracle.cell(row, 1), want_name)
        report.expect(entry.name, "%s row %d OffsetToData" % (label, g), row and oracle.cell(row, 2),
                      "%08X" % name_entry.struct.OffsetToData)
        report.expect(entry.name, "%s row %d Type Detected" % (label, g), row and oracle.cell(row, 3), detect(data))
        if g < ENTRIES_PER_TYPE:
            check_entry(ctx, entry, report, label, g, data_entry, data)


def check_entry(ctx, entry, report, label, g, data_entry, data):
    view = ctx.node(entry.path, label, row=g)
    lower = oracle.rows_by_index(view, "lower")
    what = "%s entry %d" % (label, g)
    s = data_entry.struct
    for i, (name, value) in enumerate([("OffsetToData", s.OffsetToData), ("Size", s.Size),
                                       ("CodePage", s.CodePage), ("Reserved", s.Reserved)]):
        row = lower.get(i)
        report.expect(entry.name, "%s %s" % (what, name), row and (oracle.cell(row, 1), oracle.cell(row, 2)),
                      (name, "%08X" % value))
    langid = (data_entry.sublang << 10) | data_entry.lang
    language = lower.get(5) and oracle.cell(lower.get(5), 2)
    if not language_text(langid, language):
        report.fail(entry.name, "%s language %04X shown as %r" % (what, langid, language))
    got = lower.get(6) and float(oracle.cell(lower.get(6), 2))
    if got is None or abs(got - entropy(data)) > ENTROPY_TOLERANCE:
        report.fail(entry.name, "%s entropy %r, expected %f" % (what, got, entropy(data)))
    report.expect(entry.name, what + " MD5", lower.get(7) and oracle.cell(lower.get(7), 2),
                  hashlib.md5(data).hexdigest().upper() if data else "0" * 32)
    first = data[:10] if len(data) >= 10 else None
    if first is not None:
        report.expect(entry.name, what + " first bytes", lower.get(8) and oracle.cell(lower.get(8), 2),
                      " ".join("%02X" % b for b in first))


def manifest_settings(text):
    """Member -> value of the settings in a well-formed manifest."""
    root = ElementTree.fromstring(text)
    strip = lambda tag: tag.split("}")[-1]  # noqa: E731
    settings = {"ManifestVersion": root.get("manifestVersion")}
    identity = next((child for child in root if strip(child.tag) == "assemblyIdentity"), None)
    if identity is not None:
        for attribute, member in [("name", "Name"), ("type", "Type"), ("version", "Version"),
                                  ("processorArchitecture", "ProcessorArchitecture"),
                                  ("publicKeyToken", "PublicKeyToken")]:
            if identity.get(attribute) is not None:
                settings["        " + member] = identity.get(attribute)
    oses = []
    for element in root.iter():
        tag = strip(element.tag)
        if tag == "requestedExecutionLevel":
            settings["        Level"] = element.get("level")
            if element.get("uiAccess") is not None:
                settings["        uiAccess"] = element.get("uiAccess")
        elif tag == "supportedOS":
            oses.append(element.get("Id"))
        elif tag == "dpiAware":
            settings["dpiAware"] = element.text or ""
    return settings, oses


def check_manifest(ctx, entry, report, pe, root, labels):
    manifest_types = [t for t in root.entries if t.id == 24 or
                      (t.name is not None and str(t.name).upper().startswith("RT_MANIFEST"))]
    tree_labels = oracle.labels(ctx.tree(entry.path))
    report.expect(entry.name, "AppManifest node", "AppManifest" in tree_labels, bool(manifest_types))
    if not manifest_types:
        return
    try:
        data_entry = manifest_types[0].directory.entries[0].directory.entries[0].data
    except (AttributeError, IndexError):
        return
    text = file_bytes(entry, pe, data_entry.struct.OffsetToData, data_entry.struct.Size)
    try:
        settings, oses = manifest_settings(text)
    except ElementTree.ParseError as error:
        report.note(entry.name, "manifest not parsed by ElementTree (%s): not compared" % error)
        return
    view = ctx.node(entry.path, "AppManifest")
    shown = [(oracle.cell(r, 1), oracle.cell(r, 2)) for r in oracle.rows(view)]
    by_member = {}
    for member, value in shown:
        by_member.setdefault(member, value)
    for member, value in settings.items():
        report.expect(entry.name, "manifest " + member.strip(), by_member.get(member), value)
    report.expect(entry.name, "manifest supportedOS", [v for m, v in shown if m == "SupportedOS"], oses)


def check_file(ctx, entry, report):
    pe, _ = ctx.pe(entry)
    if pe is None:
        return
    with warnings.catch_warnings():
        warnings.simplefilter("ignore")
        pe.parse_data_directories(directories=[2])
    root = getattr(pe, "DIRECTORY_ENTRY_RESOURCE", None)
    if root is None:
        tree = ctx.tree(entry.path)
        report.expect(entry.name, "AppManifest node without resources", "AppManifest" in oracle.labels(tree), False)
        return
    labels = check_root(ctx, entry, report, pe, root)
    for label, type_entry in zip(labels, root.entries):
        check_type(ctx, entry, report, pe, label, type_entry)
    check_manifest(ctx, entry, report, pe, root, labels)


if __name__ == "__main__":
    oracle.main(check_file, needs_pefile=True)
