"""Documents, views and rows over the native session (torv._torv)."""
import builtins
import collections
import html
import os
import shutil
import tempfile
import weakref

from . import _torv
from ._errors import NodeError, RowError, TorvError, YaraError

_HERE = os.path.dirname(os.path.abspath(__file__))
SUSPICIOUS_LIST = os.path.join(_HERE, "Suspicious.txt")
IDENTIFICATION_RULES = os.path.join(_HERE, "Identification.yar")

# Rows fetched from the core at a time while a view is read in order.
_BLOCK = 4096
# Rows a view renders in a notebook.
_HTML_ROWS = 200
# The marks' colours as the window paints them (the core keeps COLORREF 0x00BBGGRR).
_MARK_COLOURS = {"grey": "#787878", "red": "#C92C5A", "orange": "#EA5E00"}

Field = collections.namedtuple("Field", "offset size value")
Field.__doc__ = """The bytes behind a cell: file offset, size in bytes and the value they hold now
(an int for numbers, bytes for a name field)."""


def _path_text(path):
    path = os.fspath(path)
    return os.fsdecode(path) if isinstance(path, bytes) else path


def open(path=None, *, data=None, name="", min_length=0, yara=(), yara_timeout=0, suspicious=None,
         identification_rules=None):
    """Opens a file by path, or bytes given as data=, and returns a Document.

    min_length: the shortest string the string nodes list (0: 2, as the window).
    yara: rules files or folders of .yar files for the "YARA" node.
    suspicious, identification_rules: other lists than the package's own.
    Raises OpenError with TORV's text when the file cannot be shown.
    """
    if (path is None) == (data is None):
        raise TypeError("torv.open() takes a path or data=bytes, not both")
    settings = (_path_text(suspicious or SUSPICIOUS_LIST), _path_text(identification_rules or IDENTIFICATION_RULES),
                int(min_length), [_path_text(p) for p in _rule_paths(yara)], int(yara_timeout))
    session = _torv.Session()
    if path is not None:
        path = _path_text(path)
        session.open_path(path, *settings)
        return Document(session, path)
    # Bytes go to a private file first: the certificate view checks the
    # signature of the file on disk, and the report digests it, as for a path.
    scratch = _Scratch()
    base = os.path.basename(str(name)).replace("\0", "")
    disk = scratch.write(base if base not in ("", ".", "..") else "data", bytes(data))
    try:
        session.open_path(disk, *settings)
    except BaseException:
        scratch.remove()
        raise
    return Document(session, None, scratch, disk)


def _rule_paths(rules):
    if rules is None:
        return []
    if isinstance(rules, (str, bytes, os.PathLike)):
        return [rules]
    return list(rules)


class Document:
    """One opened file: its status facts, its tree and a View per node."""

    def __init__(self, session, path, scratch=None, disk=None):
        self._s = session
        self._path = path
        self._disk = disk or path  # the file the core reads signatures and digests from
        self._tree = None
        self._scratch = scratch  # a private folder: the bytes given, YARA source texts
        if scratch:
            weakref.finalize(self, scratch.remove)

    # ---- what the window shows ----------------------------------------
    @property
    def path(self):
        """The path the document was opened from (None for bytes)."""
        return self._path

    @property
    def status(self):
        """The status-bar facts: file, type, bitness, machine, sections, imageBase."""
        facts, _, _ = self._session().status()
        return facts

    @property
    def is_pe(self):
        return self._session().status()[2]

    @property
    def tree(self):
        """Every node in display order, the nodes that views add included."""
        if self._tree is None:
            self._tree = [TreeNode(self, *entry) for entry in self._session().tree()]
        return list(self._tree)

    def node(self, label):
        """The View of the node with this label (or of a TreeNode)."""
        s = self._session()
        position = label._position if isinstance(label, TreeNode) else s.node_of(str(label))
        return View(self, position)

    __getitem__ = node

    def __contains__(self, label):
        try:
            self._session().node_of(str(label))
            return True
        except NodeError:
            return False

    def identify(self):
        """The "Identification" node: what built, packed or wraps the file."""
        return self.node("Identification")

    def strings(self, min_length=0):
        """The "Strings in file" node, with strings of at least min_length characters."""
        return View(self, self._session().strings_node(int(min_length)))

    def yara(self, rules=None, *, source=None, timeout=0):
        """The "YARA" node over rules: paths of rules files or folders, or rule
        source text (also as source=). Raises YaraError when no rule compiles."""
        paths = []
        for rule in _rule_paths(rules):
            if isinstance(rule, str) and not os.path.exists(rule) and "rule" in rule and "{" in rule:
                paths.append(self._write_scratch("rules-%d.yar", rule))
            else:
                paths.append(_path_text(rule))
        if source is not None:
            paths.append(self._write_scratch("rules-%d.yar", source))
        if not paths:
            raise YaraError("no YARA rules given")
        view = View(self, self._session().yara_node(paths, int(timeout)))
        self._tree = None
        failures = [" ".join(c for c in row.cells if c) for row in view
                    if row.cells and row.cells[0] in ("Error", "No rules")]
        if failures:
            raise YaraError("; ".join(failures))
        return view

    def report(self):
        """The file-information report's measures as a dict ("File Size",
        "File Entropy", "SSDEEP", "TLSH", "CRC32", "MD5", "SHA256", ...). For a
        document opened from bytes, the facts of a file on disk (attributes,
        times) are left out."""
        return _parse_report(self.report_text(), on_disk=self._path is not None)

    def report_text(self):
        """The file-information report as dossier shows it."""
        return self._session().report(self._disk)

    # ---- editing -------------------------------------------------------
    def set_cell(self, label, row, column, text, *, lower_of=None):
        """Writes text into the field behind a cell, as the window's cell editor:
        numbers are read as hexadecimal and cut to the field's width, names take
        the characters' low bytes. row is an Indx (or a Row), column a title or
        the list's column number (1 = the first after "Indx"); lower_of names
        the upper row whose lower list holds the cell. Returns False when the
        text equals the cell's (nothing written); raises EditError when the
        cell has no field behind it."""
        view = label if isinstance(label, View) else self.node(label)
        s = self._session()
        index = row.index if isinstance(row, Row) else int(row)
        upper = lower_of.index if isinstance(lower_of, Row) else lower_of
        columns = view.columns if upper is None else view.lower(upper).columns
        number = _column_number(columns, column)
        return s.set_cell(view._position, upper, index, number, str(text))

    def save(self, path=None):
        """Writes the bytes (with the edits) to path, by default the opened file.
        The write goes to a temporary file that replaces the target only once
        it is whole."""
        if path is None:
            path = self._path
        if path is None:
            raise TypeError("save() needs a path for a document opened from bytes")
        self._session().save(_path_text(path))

    @property
    def data(self):
        """The file's bytes as they are now, edits included."""
        return self._session().data()

    # ---- life ----------------------------------------------------------
    def close(self):
        """Frees the file and every list now rather than when the object goes."""
        self._s = None
        self._tree = None
        if self._scratch:
            self._scratch.remove()

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        self.close()

    def __repr__(self):
        if self._s is None:
            return "<torv.Document closed>"
        facts = self.status
        return "<torv.Document %r %s>" % (facts.get("file") or self._path or "",
                                          " ".join(v for k, v in facts.items() if k != "file" and v))

    def _session(self):
        if self._s is None:
            raise TorvError("the document is closed")
        return self._s

    def _write_scratch(self, pattern, content):
        if self._scratch is None:
            self._scratch = _Scratch()
            weakref.finalize(self, self._scratch.remove)
        return self._scratch.write(pattern % self._scratch.count(), content)


class _Scratch:
    """A private temporary folder that goes with its document."""

    def __init__(self):
        self.folder = tempfile.mkdtemp(prefix="torv-")

    def count(self):
        return len(os.listdir(self.folder))

    def write(self, name, content):
        path = os.path.join(self.folder, name)
        with builtins.open(path, "wb") as f:
            f.write(content.encode("utf-8") if isinstance(content, str) else content)
        return path

    def remove(self):
        shutil.rmtree(self.folder, ignore_errors=True)


def _column_number(columns, column):
    """The list's column number (1 = the first after "Indx") of a title or number."""
    if isinstance(column, str):
        if column not in columns:
            raise KeyError("no column %r: %s" % (column, ", ".join(columns)))
        return columns.index(column) + 1
    return int(column)


def _parse_report(text, on_disk):
    facts = {}
    for line in text.split("\r\n"):
        if not line or line.startswith("> "):
            continue
        key, sep, value = line.partition(":")
        if not sep:
            continue
        key = key.strip()
        if not on_disk and key in ("Attributes", "Created", "Modified", "Accessed"):
            continue
        facts[key] = value.strip("\t ")
    return facts


class TreeNode:
    """A node of the tree: label, depth (0 at the root), icon and position."""

    __slots__ = ("_doc", "_position", "label", "depth", "icon", "_node_id")

    def __init__(self, doc, position, label, depth, icon):
        self._doc = doc
        self._position = position
        self.label = label
        self.depth = depth
        self.icon = icon
        self._node_id = None

    @property
    def node_id(self):
        """The NodeId of the node's view (runs the view once)."""
        if self._node_id is None:
            self._node_id = self.view().node_id
        return self._node_id

    def view(self):
        return View(self._doc, self._position)

    def __repr__(self):
        return "<torv.TreeNode %r depth %d>" % (self.label, self.depth)


class Row:
    """One row of a list: its Indx, its cells as shown, the cells' marks
    ("grey", "red", "orange" or None) and the field behind each cell."""

    __slots__ = ("index", "cells", "marks", "fields", "_columns")

    def __init__(self, columns, index, cells, marks, fields):
        self._columns = columns
        self.index = index
        self.cells = cells
        self.marks = marks
        self.fields = tuple(None if f is None else Field(*f) for f in fields)

    @property
    def columns(self):
        return self._columns

    def __getitem__(self, key):
        if isinstance(key, str):
            return self.cells[self._columns.index(key)]
        return self.cells[key]

    def as_dict(self):
        record = {"Indx": self.index}
        for title, text in zip(_unique(self._columns), self.cells):
            record[title] = text
        return record

    def __eq__(self, other):
        return isinstance(other, Row) and (self.index, self.cells, self.marks) == (other.index, other.cells, other.marks)

    __hash__ = None

    def __repr__(self):
        return "<torv.Row %d %r>" % (self.index, self.cells)


def _unique(titles):
    seen = collections.Counter()
    out = []
    for title in titles:
        seen[title] += 1
        out.append(title if seen[title] == 1 else "%s (%d)" % (title, seen[title]))
    return out


class _Rows:
    """What a view and a lower list share: records, pandas and HTML."""

    title = ""

    def to_records(self):
        """The rows as a list of dicts: "Indx" and one key per column."""
        return [row.as_dict() for row in self]

    def to_pandas(self):
        """The rows as a pandas DataFrame indexed by Indx (pandas must be installed)."""
        try:
            import pandas
        except ImportError as e:
            raise ImportError("to_pandas() needs pandas (Debian: python3-pandas)") from e
        frame = pandas.DataFrame.from_records(self.to_records(), columns=["Indx"] + _unique(self.columns))
        return frame.set_index("Indx")

    def _repr_html_(self):
        count = len(self)
        head = "".join("<th>%s</th>" % html.escape(t) for t in ["Indx"] + list(self.columns))
        lines = []
        for position in range(min(count, _HTML_ROWS)):
            row = self[position]
            cells = ["<td>%d</td>" % row.index]
            for text, mark in zip(row.cells, row.marks):
                style = ' style="color:%s"' % _mark_colour(mark) if mark else ""
                cells.append("<td%s>%s</td>" % (style, html.escape(text)))
            lines.append("<tr>%s</tr>" % "".join(cells))
        more = "" if count <= _HTML_ROWS else "<p>%d more rows</p>" % (count - _HTML_ROWS)
        caption = "<caption>%s: %d rows</caption>" % (html.escape(self.title), count)
        return '<table class="torv">%s<thead><tr>%s</tr></thead><tbody>%s</tbody></table>%s' % (
            caption, head, "".join(lines), more)


def _mark_colour(mark):
    if mark in _MARK_COLOURS:
        return _MARK_COLOURS[mark]
    value = int(mark, 16)  # COLORREF 0x00BBGGRR
    return "#%02X%02X%02X" % (value & 0xFF, (value >> 8) & 0xFF, (value >> 16) & 0xFF)


class View(_Rows):
    """The upper list of a node: columns (without "Indx"), rows, and each
    row's lower list. Rows are read from the core as they are asked for."""

    def __init__(self, doc, position):
        self._doc = doc
        position, label, node_id, count, columns, has_lower = doc._session().show(position)
        self._position = position
        self.label = self.title = label
        self.node_id = node_id
        self.columns = tuple(columns[1:])
        self._count = count
        self.has_lower = has_lower
        self._block = (0, [])

    def __len__(self):
        return self._count

    def _rows(self, start, stop):
        return [Row(self.columns, *r) for r in self._doc._session().rows(self._position, start, stop)]

    def __getitem__(self, key):
        if isinstance(key, slice):
            start, stop, step = key.indices(self._count)
            if step == 1:
                return self._rows(start, stop) if start < stop else []
            return [self[i] for i in range(start, stop, step)]
        position = key + self._count if key < 0 else key
        if not 0 <= position < self._count:
            raise IndexError("view index out of range")
        first, block = self._block
        if not first <= position < first + len(block):
            first = position - position % _BLOCK
            self._block = (first, self._rows(first, first + _BLOCK))
            block = self._block[1]
        if position - first >= len(block):
            raise IndexError("the view has fewer rows now")
        return block[position - first]

    def __iter__(self):
        for start in range(0, self._count, _BLOCK):
            yield from self._rows(start, start + _BLOCK)

    def row(self, index):
        """The row whose Indx is index."""
        for row in self:
            if row.index == index:
                return row
        raise RowError("no upper row with Indx %d" % index)

    def lower(self, row=None):
        """The lower list of a row (a Row or an Indx), or with no row the list
        the view filled itself (the export functions); None when there is none."""
        index = None if row is None else (row.index if isinstance(row, Row) else int(row))
        found = self._doc._session().lower(self._position, index)
        if found is None:
            return None
        columns, rows = found
        title = "%s, row %d" % (self.label, index) if index is not None else "%s, lower" % self.label
        return LowerList(title, columns, rows)

    def __repr__(self):
        return "<torv.View %r: %d rows, columns %s>" % (self.label, self._count, ", ".join(self.columns))


class LowerList(_Rows):
    """A lower list: the detail of one upper row, read whole."""

    def __init__(self, title, columns, rows):
        self.title = title
        self.columns = tuple(columns[1:])
        self._rows = [Row(self.columns, *r) for r in rows]

    def __len__(self):
        return len(self._rows)

    def __getitem__(self, key):
        return self._rows[key]

    def __iter__(self):
        return iter(self._rows)

    def __repr__(self):
        return "<torv.LowerList %r: %d rows>" % (self.title, len(self._rows))
