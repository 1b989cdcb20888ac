#!/usr/bin/python3
"""The "YARA" node against Debian's `yara` tool (4.2.3, the same libyara as
the native torv-cli) for every corpus file.

    check_yara.py [RULES.yar]

With no argument the rules below are used (written to a temporary file): the
DOS header's magic, the DOS stub's text, the name ".text", a pe-module
condition on the section count, an import, and a wide/nocase string. Any
other rules file may be given; its namespace is its file name without the
extension, as torv names it.

For each file, `yara -e -s -w NS:RULES FILE` gives the matching rules and
every string match (offset and identifier). torv-cli's upper list must have
no message rows and the same rules (namespace and name), each with the
number of matches yara printed; each rule's lower list (`--row N`) must have
the same (identifier, offset) pairs, and its Text and Hex cells must show the
file's own bytes at that offset (read here, at most 64 of them).

Environment: TORV_CLI (torv-cli), TORV_CORPUS_DIR (the corpus). Exit 77 when
either or the yara tool is missing, 1 on any disagreement, 0 otherwise.
"""
import os
import re
import shutil
import subprocess
import sys
import tempfile
from collections import Counter

import oracle

DEFAULT_RULES = r'''
import "pe"

rule MzHeader : header {
  meta:
    description = "the DOS header's magic"
  strings:
    $mz = "MZ"
  condition:
    $mz at 0
}

rule DosStubText {
  strings:
    $stub = "This program cannot be run in DOS mode"
  condition:
    $stub
}

rule TextSectionName {
  strings:
    $text = ".text"
  condition:
    $text
}

rule ManySections {
  condition:
    pe.number_of_sections > 3
}

rule ImportsKernel32 {
  condition:
    pe.imports("kernel32.dll")
}

rule Kernel32AnyCase {
  strings:
    $k = "kernel32" ascii wide nocase
  condition:
    $k
}
'''

SHOWN_BYTES = 64
RULE_LINE = re.compile(r"^(\S+):(\S+) (.*)$")
MATCH_LINE = re.compile(r"^0x([0-9a-f]+):(\$[^:]*): ")


def yara_tool():
    tool = shutil.which("yara")
    if not tool:
        oracle.skip("the yara tool is missing (Debian package yara)")
    return tool


def yara_matches(tool, namespace, rules, path):
    """{"NS:rule": Counter of (identifier, offset)} as the yara tool prints them."""
    command = [tool, "-e", "-s", "-w", "%s:%s" % (namespace, rules), path]
    out = subprocess.run(command, capture_output=True, timeout=600)
    if out.returncode != 0:
        raise oracle.TorvError("yara failed: %s" % out.stderr.decode("utf-8", "replace").strip())
    result = {}
    current = None
    for line in out.stdout.decode("utf-8", "replace").splitlines():
        match = MATCH_LINE.match(line)
        if match and current is not None:
            result[current][(match.group(2), int(match.group(1), 16))] += 1
            continue
        rule = RULE_LINE.match(line)
        if rule and rule.group(3) == path:
            current = "%s:%s" % (rule.group(1), rule.group(2))
            result[current] = Counter()
        else:
            raise oracle.TorvError("unexpected yara line %r" % line[:120])
    return result


def printable(data):
    return "".join(chr(b) if 0x20 <= b <= 0x7E else "." for b in data)


def check_rule(ctx, report, entry, rules, row, want):
    name = "%s:%s" % (oracle.cell(row, 2), oracle.cell(row, 1))
    report.expect(entry.name, "%s match count" % name, oracle.cell(row, 5), str(sum(want.values())))
    detail = ctx.node(entry.path, "YARA", row=row["index"], yara=rules)
    got = Counter()
    for match in oracle.rows(detail, "lower"):
        if match["index"] < 0:
            report.fail(entry.name, "%s: a closing row where yara kept every match: %r" % (name, match["cells"]))
            continue
        offset = int(oracle.cell(match, 2), 16)
        got[(oracle.cell(match, 1), offset)] += 1
        length = int(oracle.cell(match, 4))
        data = entry.data[offset:offset + min(length, SHOWN_BYTES)]
        report.expect(entry.name, "%s Hex at %X" % (name, offset), oracle.cell(match, 6),
                      " ".join("%02X" % b for b in data))
        report.expect(entry.name, "%s Text at %X" % (name, offset), oracle.cell(match, 5), printable(data))
    report.expect(entry.name, "%s string matches" % name, got, want)


def make_check(tool, rules):
    namespace = os.path.splitext(os.path.basename(rules))[0]

    def check_file(ctx, entry, report):
        want = yara_matches(tool, namespace, rules, entry.path)
        view = ctx.node(entry.path, "YARA", yara=rules)
        rule_rows = []
        for row in oracle.rows(view):
            if oracle.marks(row):
                report.fail(entry.name, "message row %r" % row["cells"])
            elif oracle.cell(row, 1):
                rule_rows.append(row)
        got_rules = sorted("%s:%s" % (oracle.cell(r, 2), oracle.cell(r, 1)) for r in rule_rows)
        if not report.expect(entry.name, "matching rules", got_rules, sorted(want)):
            return
        for row in rule_rows:
            check_rule(ctx, report, entry, rules, row, want["%s:%s" % (oracle.cell(row, 2), oracle.cell(row, 1))])

    return check_file


class YaraContext(oracle.Context):
    """The corpus context whose node() passes --yara RULES to torv-cli."""

    def node(self, path, label, row=None, yara=None):
        args = ["--node", label, "--yara", yara]
        if row is not None:
            args += ["--row", str(row)]
        return self.torv.run(path, *args)


def main():
    if len(sys.argv) > 2:
        print("usage: check_yara.py [RULES.yar]", file=sys.stderr)
        sys.exit(2)
    tool = yara_tool()
    base = oracle.environment(needs_pefile=False)
    ctx = YaraContext(base.torv.cli, base.corpus, None)
    files = list(oracle.corpus_files(ctx.corpus))
    if not files:
        oracle.skip("the corpus directory %s holds no files" % ctx.corpus)
    report = oracle.Report()
    with tempfile.TemporaryDirectory() as folder:
        rules = sys.argv[1] if len(sys.argv) == 2 else os.path.join(folder, "corpus_rules.yar")
        if len(sys.argv) == 1:
            with open(rules, "w") as f:
                f.write(DEFAULT_RULES)
        check_file = make_check(tool, os.path.abspath(rules))
        for entry in files:
            try:
                check_file(ctx, entry, report)
            except oracle.TorvError as error:
                report.fail(entry.name, str(error))
            print("%s %s" % ("BAD " if report.failed(entry.name) else "ok  ", entry.name))
    print("%d files, %d disagreements" % (len(files), report.failures))
    sys.exit(1 if report.failures else 0)


if __name__ == "__main__":
    main()
