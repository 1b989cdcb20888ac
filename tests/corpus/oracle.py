"""Shared helpers of the corpus checks (tests/corpus/check_*.py).

A check compares what torv-cli shows for every real file of the corpus with
an independent reader (pefile, llvm-readobj-14, objdump, ...). Typical use:

    import oracle

    def check_file(ctx, entry, report):
        view = ctx.node(entry.path, "DOS Header")
        ...
        report.expect(entry.name, "row 0 Value", got, want)

    if __name__ == "__main__":
        oracle.main(check_file, needs_pefile=True)

Environment: TORV_CLI (path of torv-cli) and TORV_CORPUS_DIR (the fetched
corpus). When either is missing the check exits with SKIP (77), which CTest
reports as skipped. Run the checks with Debian's /usr/bin/python3, which has
python3-pefile.
"""
import json
import os
import subprocess
import sys
import warnings

SKIP = 77
GREY, RED, ORANGE = "grey", "red", "orange"
NOT_CORPUS_FILES = {"SHA256SUMS", "MANIFEST.md"}


def skip(reason):
    print("skipped: " + reason)
    sys.exit(SKIP)


def import_pefile():
    """The pefile module, or None when this python3 has none."""
    try:
        import pefile  # noqa: F401 (Debian's python3-pefile)
        return pefile
    except ImportError:
        return None


class CorpusFile:
    """One file of the corpus: name, path and (lazily) its bytes."""

    def __init__(self, name, path):
        self.name = name
        self.path = path
        self._data = None

    @property
    def data(self):
        if self._data is None:
            with open(self.path, "rb") as f:
                self._data = f.read()
        return self._data

    def __repr__(self):
        return "CorpusFile(%r)" % self.name


def corpus_files(corpus):
    """Every file of the corpus directory, by name, without the checksum list."""
    for name in sorted(os.listdir(corpus)):
        path = os.path.join(corpus, name)
        if os.path.isfile(path) and name not in NOT_CORPUS_FILES and not name.startswith("."):
            yield CorpusFile(name, path)


class TorvError(Exception):
    pass


class Torv:
    """Runs torv-cli and returns its --json output parsed."""

    def __init__(self, cli, timeout=180):
        self.cli = cli
        self.timeout = timeout

    def run(self, path, *args):
        command = [self.cli, path, *args, "--json"]
        try:
            out = subprocess.run(command, capture_output=True, timeout=self.timeout)
        except subprocess.TimeoutExpired:
            raise TorvError("timed out after %d s: %s" % (self.timeout, " ".join(command)))
        if out.returncode != 0:
            raise TorvError("exit %d: %s: %s" % (out.returncode, " ".join(command),
                                                 out.stderr.decode("utf-8", "replace").strip()))
        try:
            return json.loads(out.stdout.decode("utf-8"))
        except ValueError as error:
            raise TorvError("bad JSON from %s: %s" % (" ".join(command), error))

    def tree(self, path):
        """The status and tree of a file (no node selected)."""
        return self.run(path)

    def node(self, path, label, row=None, filter_text=None, lower_filter=None):
        """The document after selecting the node `label` (and upper row `row`)."""
        args = ["--node", label]
        if row is not None:
            args += ["--row", str(row)]
        if filter_text is not None:
            args += ["--filter", filter_text]
        if lower_filter is not None:
            args += ["--lower-filter", lower_filter]
        return self.run(path, *args)


def labels(result):
    return [node["label"] for node in result.get("tree", [])]


def rows(result, which="upper"):
    """The rows of a list: [{"index", "cells" (columns 1..n), "marks"}]."""
    return (result.get(which) or {}).get("rows", [])


def rows_by_index(result, which="upper"):
    return {row["index"]: row for row in rows(result, which)}


def cell(row, column):
    """Text of a display column (1 = the first after "Indx")."""
    cells = row.get("cells", [])
    return cells[column - 1] if 0 < column <= len(cells) else None


def marks(row):
    """{display column: colour name} of a row."""
    return {int(column): colour for column, colour in row.get("marks", {}).items()}


def hex_width(value, width_bytes):
    """The views' fixed-width upper-case hexadecimal ("%04X" for 2 bytes)."""
    return "%0*X" % (width_bytes * 2, value)


class Report:
    """Collects disagreements and notes; prints them and gives the exit code."""

    def __init__(self, limit_per_file=40):
        self.failures = 0
        self.notes = []
        self.limit_per_file = limit_per_file
        self._per_file = {}

    def fail(self, name, message):
        self.failures += 1
        count = self._per_file.get(name, 0) + 1
        self._per_file[name] = count
        if count <= self.limit_per_file:
            print("MISMATCH %s: %s" % (name, message))
        elif count == self.limit_per_file + 1:
            print("MISMATCH %s: ... (further mismatches of this file not shown)" % name)

    def expect(self, name, what, got, want):
        """Records a mismatch unless got == want; returns whether they agree."""
        if got != want:
            self.fail(name, "%s: torv %r, expected %r" % (what, got, want))
            return False
        return True

    def note(self, name, message):
        self.notes.append("%s: %s" % (name, message))

    def failed(self, name):
        return self._per_file.get(name, 0) > 0


class Context:
    def __init__(self, cli, corpus, pefile_module):
        self.torv = Torv(cli)
        self.corpus = corpus
        self.pefile = pefile_module

    def node(self, path, label, **kwargs):
        return self.torv.node(path, label, **kwargs)

    def tree(self, path):
        return self.torv.tree(path)

    def pe(self, entry):
        """pefile's parse of a corpus file (headers only) with its warnings,
        or (None, [error]) where pefile refuses the file."""
        with warnings.catch_warnings():
            warnings.simplefilter("ignore")
            try:
                pe = self.pefile.PE(data=entry.data, fast_load=True)
            except Exception as error:  # pefile.PEFormatError and worse
                return None, [str(error)]
        return pe, list(pe.get_warnings())


def environment(needs_pefile=True):
    cli = os.environ.get("TORV_CLI", "")
    corpus = os.environ.get("TORV_CORPUS_DIR", "")
    if not cli or not os.access(cli, os.X_OK):
        skip("TORV_CLI is not set to an executable torv-cli")
    if not corpus or not os.path.isdir(corpus):
        skip("TORV_CORPUS_DIR is not set to the corpus directory (scripts/test-all.sh fetches it)")
    pefile_module = import_pefile()
    if needs_pefile and pefile_module is None:
        skip("pefile is missing: run with /usr/bin/python3 (Debian's python3-pefile)")
    return Context(cli, corpus, pefile_module)


def main(check_file, needs_pefile=True, extra_files=None):
    """Runs check_file(ctx, entry, report) for every corpus file and exits
    0 (all agree), 1 (disagreements) or 77 (skipped). extra_files(report), when
    given, returns more CorpusFile entries that a check fetches for itself."""
    ctx = environment(needs_pefile)
    report = Report()
    files = list(corpus_files(ctx.corpus))
    if files and extra_files is not None:
        files += extra_files(report)
    if not files:
        skip("the corpus directory %s holds no files" % ctx.corpus)
    for entry in files:
        try:
            check_file(ctx, entry, report)
        except TorvError as error:
            report.fail(entry.name, str(error))
        print("%s %s" % ("BAD " if report.failed(entry.name) else "ok  ", entry.name))
    for note in report.notes:
        print("note " + note)
    print("%d files, %d disagreements" % (len(files), report.failures))
    sys.exit(1 if report.failures else 0)
