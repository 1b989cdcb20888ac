#!/usr/bin/python3
"""The identification facts against independent readers, for every corpus file
and for Windows programs built here with Go.

- Rich toolchain: pefile's parse_rich_header() gives the raw (product id,
  build, count) entries; a small table below gives each compiler and linker
  product id its role, and the check picks the newest (highest build) C++, C
  and linker entry the way the facts should. The linker version: pefile's
  MajorLinkerVersion.MinorLinkerVersion.
- .NET: the metadata version string from mono's `pedump`, the target
  framework from `monodis --customattr` (the TargetFrameworkAttribute on the
  assembly).
- Overlay: pefile's get_overlay_data_start_offset(). TORV differs from pefile
  on purpose in two ways, and the check applies the same rules to pefile's
  answer instead of loosening the comparison: raw pointers are rounded the
  way the Windows loader reads them (pefile takes an unaligned pointer more
  literally), and a certificate table that starts at or after the end of the
  sections is not overlay (pefile counts it; only what follows it, or the gap
  before it, is overlay for TORV).
- Entry point: pefile's section holding AddressOfEntryPoint, its name and its
  entropy (within 0.01).
- Go: programs built with `GOOS=windows go build` (amd64 and 386) against
  `go version -m`, and copies of them whose "\xff Go buildinf:" header is
  overwritten (as in builds without the header): the module path and
  version, read between Go's sentinels, against `go version -m` of the
  original, and no Go version.

The facts are read through torv_identification_facts_dump (TORV_FACTS_DUMP)
until torv-cli shows the "Identification" node; check_go(facts_of, path,
report) takes any reader that returns {"findings": [...]} for a path.

Environment: TORV_CLI, TORV_CORPUS_DIR, TORV_FACTS_DUMP. Exit 77 when one is
missing, 1 on any disagreement, 0 otherwise.
"""
import json
import os
import re
import shutil
import struct
import subprocess
import tempfile

import oracle

# Product ids by role, from the public lists of Rich product ids (the Rich
# header view names the same ids). Build 25834 reuses ids 255..261, whose
# roles are the same.
CXX_IDS = {11, 22, 29, 96, 110, 132, 137, 138, 171, 207, 225, 261, 263, 265, 268, 270}
C_IDS = {10, 21, 28, 48, 95, 109, 131, 170, 206, 224, 260, 262, 264, 267, 269}
LINKER_IDS = {61, 90, 120, 145, 157, 204, 222, 258}

GO_MAIN = 'package main\n\nimport "fmt"\n\nfunc main() { fmt.Println("hello from go") }\n'


def facts_from_dump(path):
    dump = os.environ.get("TORV_FACTS_DUMP", "")
    out = subprocess.run([dump, path], check=True, capture_output=True, timeout=120).stdout
    return json.loads(out.decode("utf-8"))


def of_kind(facts, kind):
    return [f for f in facts["findings"] if f["kind"] == kind]


# ---- Rich toolchain and linker version ---------------------------------------

def newest(entries, ids):
    """(index, build) of the entry with the highest build among `ids`, the first on a tie."""
    best = None
    for index, (product, build, _count) in enumerate(entries):
        if product in ids and (best is None or build > best[1]):
            best = (index, build)
    return best


def rich_entries(pe):
    rich = pe.parse_rich_header()
    if not rich or not rich.get("values"):
        return None
    values = rich["values"]
    return [(values[i] >> 16, values[i] & 0xFFFF, values[i + 1]) for i in range(0, len(values) - 1, 2)]


def check_toolchain(pe, facts, name, report):
    entries = rich_entries(pe)
    compilers = of_kind(facts, "compiler")
    linkers = of_kind(facts, "linker")
    expected = []
    if entries:
        for ids, label in ((CXX_IDS, "C++ compiler"), (C_IDS, "C compiler")):
            best = newest(entries, ids)
            if best:
                expected.append(("Microsoft Visual C++ (%s)" % label, best))
    report.expect(name, "compiler findings", [c["name"] for c in compilers], [e[0] for e in expected])
    for finding, (label, (index, build)) in zip(compilers, expected):
        report.expect(name, label + " build", finding["version"].split("build ")[-1], str(build))
        report.expect(name, label + " entry", "entry %d " % index in finding["evidence"], True)
    rich_linker = newest(entries, LINKER_IDS) if entries else None
    optional = pe.OPTIONAL_HEADER
    version = "%d.%d" % (optional.MajorLinkerVersion, optional.MinorLinkerVersion)
    want = (["Microsoft LINK"] if rich_linker else []) + ["*"]
    report.expect(name, "linker findings", len(linkers), len(want))
    if rich_linker and linkers:
        report.expect(name, "Rich linker build", linkers[0]["version"].split("build ")[-1], str(rich_linker[1]))
    if linkers:
        report.expect(name, "linker version", linkers[-1]["version"], version)
        if rich_linker:
            report.expect(name, "linker name", linkers[-1]["name"], "Microsoft LINK")


# ---- .NET --------------------------------------------------------------------

def pedump_version(path):
    try:
        out = subprocess.run(["pedump", path], capture_output=True, timeout=120).stdout.decode("latin-1")
    except FileNotFoundError:
        return None
    match = re.search(r"Version string: (\S+)", out)
    return match.group(1) if match else None


def monodis_target_framework(path):
    try:
        out = subprocess.run(["monodis", "--customattr", path], capture_output=True,
                             timeout=120).stdout.decode("utf-8", "replace")
    except FileNotFoundError:
        return None
    for line in out.splitlines():
        if re.match(r"\d+: Assembly: ", line) and "System.Runtime.Versioning.TargetFrameworkAttribute" in line:
            match = re.search(r'\["([^"]*)"', line)
            # monodis (6.8) prints the byte after a fixed string argument inside
            # the quotes (here the low byte of the named-argument count, 0x01);
            # a framework name holds no control characters.
            return match.group(1).rstrip("".join(map(chr, range(32)))) if match else None
    return None


def check_dotnet(pe, entry, facts, report):
    com = pe.OPTIONAL_HEADER.DATA_DIRECTORY[14] if len(pe.OPTIONAL_HEADER.DATA_DIRECTORY) > 14 else None
    found = of_kind(facts, ".NET runtime")
    if not com or com.VirtualAddress == 0:
        report.expect(entry.name, ".NET findings", found, [])
        return
    version = pedump_version(entry.path)
    if version is None:
        report.note(entry.name, "pedump gave no metadata version; .NET not compared")
        return
    report.expect(entry.name, "metadata version", found[0]["version"] if found else None, version)
    framework = monodis_target_framework(entry.path)
    got = [f["version"] for f in found if f["name"] == "Target framework"]
    report.expect(entry.name, "target framework", got, [framework] if framework else [])


# ---- overlay -----------------------------------------------------------------

def loader_sections_end(pe, size):
    """The end of the furthest raw data as the loader places it: pointers
    rounded down to 0x200 when FileAlignment is at least 0x200; below that a
    pointer under 0x200 reads from 0 when there are several sections."""
    alignment = pe.OPTIONAL_HEADER.FileAlignment
    sections = pe.sections
    end = 0
    for s in sections:
        if s.SizeOfRawData == 0:
            continue
        start = s.PointerToRawData
        if alignment >= 0x200:
            start &= ~0x1FF
        elif len(sections) > 1 and start < 0x200:
            start = 0
        if start < size:
            end = max(end, min(start + s.SizeOfRawData, size))
    return end


def expected_overlay(pe, size):
    """(offset, size) or None, from pefile's overlay start and the two rules above."""
    pefile_start = pe.get_overlay_data_start_offset()
    end = loader_sections_end(pe, size)
    if pefile_start is not None and pefile_start != end and \
            all(s.PointerToRawData % 0x200 == 0 for s in pe.sections if s.SizeOfRawData):
        return "pefile's overlay start %r differs from the sections' end 0x%X" % (pefile_start, end)
    if not pe.sections or end == 0 or end >= size:
        return None
    begin, stop = end, size
    directories = pe.OPTIONAL_HEADER.DATA_DIRECTORY
    if len(directories) > 4 and directories[4].Size and end <= directories[4].VirtualAddress < size:
        cert_end = min(directories[4].VirtualAddress + directories[4].Size, size)
        if cert_end < size:
            begin = cert_end
        else:
            stop = directories[4].VirtualAddress
    return (begin, stop - begin) if begin < stop else None


def check_overlay(pe, entry, facts, report):
    want = expected_overlay(pe, len(entry.data))
    if isinstance(want, str):
        report.fail(entry.name, want)
        return
    got = facts.get("overlay")
    report.expect(entry.name, "overlay", (got["offset"], got["size"]) if got else None, want)
    findings = of_kind(facts, "overlay")
    report.expect(entry.name, "overlay findings", len(findings), 1 if want else 0)
    if want and findings:
        report.expect(entry.name, "overlay evidence offset",
                      findings[0]["evidence"].startswith("offset 0x%08X, size %d bytes" % want), True)


# ---- entry point -------------------------------------------------------------

def check_entry_point(pe, entry, facts, report):
    rva = pe.OPTIONAL_HEADER.AddressOfEntryPoint
    found = of_kind(facts, "entry point")
    if rva == 0:
        report.expect(entry.name, "entry point findings", found, [])
        return
    section = pe.get_section_by_rva(rva)
    if section is None:
        report.expect(entry.name, "entry point section", [f["name"] for f in found], ["(no section)"])
        return
    if not report.expect(entry.name, "entry point findings", len(found), 1):
        return
    name = section.Name.rstrip(b"\0").decode("latin-1")
    report.expect(entry.name, "entry point section", found[0]["name"], name)
    match = re.search(r"entropy (\d+\.\d+)", found[0]["evidence"])
    entropy = section.get_entropy()
    if not match or abs(float(match.group(1)) - entropy) > 0.01:
        report.fail(entry.name, "entry section entropy: torv %r, pefile %.3f" % (found[0]["evidence"], entropy))
    report.expect(entry.name, "packed hint", found[0]["packedHint"],
                  entropy >= 7.0 or bool(section == pe.sections[-1] and len(pe.sections) > 1
                                         and section.Characteristics & 0x80000000))


# ---- Go ----------------------------------------------------------------------

def go_version_m(path):
    """(go version, path line, mod line's path) as `go version -m` prints them."""
    out = subprocess.run(["go", "version", "-m", path], check=True, capture_output=True,
                         timeout=120).stdout.decode("utf-8")
    lines = out.splitlines()
    version = lines[0].split(": ", 1)[1].strip()
    fields = {}
    for line in lines[1:]:
        parts = line.strip("\t").split("\t")
        if len(parts) >= 2 and parts[0] not in fields:
            fields[parts[0]] = parts[1:]
    return version, fields.get("path", [""])[0], fields.get("mod", [""])[0], (fields.get("mod", ["", ""]) + [""])[1]


NO_HEADER = "-noheader.exe"


def check_go(facts_of, path, report, name=None):
    """The Go finding of `path` (from facts_of(path)["findings"]) against `go version -m`;
    a copy without the header is held against `go version -m` of its original."""
    name = name or os.path.basename(path)
    header = not path.endswith(NO_HEADER)
    version, main_path, module, module_version = go_version_m(path if header else path[:-len(NO_HEADER)] + ".exe")
    facts = facts_of(path)
    findings = [f for f in facts["findings"] if f["kind"] == "language runtime" and f["name"] == "Go"]
    if not report.expect(name, "Go findings", len(findings), 1):
        return
    report.expect(name, "Go version", findings[0]["version"], version if header else "")
    want_module = module or main_path
    report.expect(name, "Go module in evidence", findings[0]["evidence"].endswith(", module " + want_module), True)
    report.expect(name, "Go evidence", findings[0]["evidence"].split(" at ")[0],
                  "Go build information" if header else "Go module information")
    if "go" in facts:
        report.expect(name, "Go module version", facts["go"].get("module_version"), module_version)


def build_go_programs(report):
    """Windows programs built with the installed Go, or [] without Go."""
    go = shutil.which("go")
    if not go:
        report.note("go", "Go is not installed: the Go builds are not checked")
        return []
    work = tempfile.mkdtemp(prefix="torv-go-")
    module = os.path.join(work, "src")
    os.makedirs(os.path.join(module, "cmd", "hi"))
    with open(os.path.join(module, "go.mod"), "w") as f:
        f.write("module example.com/torvgo\n\ngo 1.17\n")
    with open(os.path.join(module, "cmd", "hi", "main.go"), "w") as f:
        f.write(GO_MAIN)
    env = dict(os.environ, HOME=work, GOCACHE=os.path.join(work, "cache"), GOPATH=os.path.join(work, "gopath"),
               GOFLAGS="-mod=mod", GOPROXY="off", CGO_ENABLED="0", GOOS="windows")
    files = []
    for arch in ("amd64", "386"):
        out = os.path.join(work, "hi-%s.exe" % arch)
        result = subprocess.run([go, "build", "-o", out, "./cmd/hi"], cwd=module, capture_output=True,
                                env=dict(env, GOARCH=arch), timeout=600)
        if result.returncode != 0:
            report.fail("go build " + arch, result.stderr.decode("utf-8", "replace")[-2000:])
            continue
        files.append(oracle.CorpusFile("go-windows-%s.exe" % arch, out))
        with open(out, "rb") as f:
            data = f.read()
        if b"\xff Go buildinf:" in data:
            stripped = out[:-len(".exe")] + NO_HEADER
            with open(stripped, "wb") as f:
                f.write(data.replace(b"\xff Go buildinf:", b"\0" * 14))
            files.append(oracle.CorpusFile("go-windows-%s%s" % (arch, NO_HEADER), stripped))
    return files


def check_file(ctx, entry, report):
    facts = facts_from_dump(entry.path)
    if entry.name.startswith("go-windows-"):
        check_go(facts_from_dump, entry.path, report, entry.name)
    else:
        report.expect(entry.name, "Go findings", of_kind(facts, "language runtime"), [])
    pe, errors = ctx.pe(entry)
    if pe is None:
        report.note(entry.name, "pefile refuses the file (%s); structure facts not compared" % errors[:1])
        return
    pe.parse_data_directories(directories=[])
    check_toolchain(pe, facts, entry.name, report)
    check_dotnet(pe, entry, facts, report)
    check_overlay(pe, entry, facts, report)
    check_entry_point(pe, entry, facts, report)


if __name__ == "__main__":
    dump = os.environ.get("TORV_FACTS_DUMP", "")
    if not dump or not os.access(dump, os.X_OK):
        oracle.skip("TORV_FACTS_DUMP is not set to torv_identification_facts_dump")
    oracle.main(check_file, needs_pefile=True, extra_files=build_go_programs)
