"""torv: TORV's views of Windows PE files in Python.

    import torv
    doc = torv.open("sample.exe")            # or torv.open(data=raw_bytes)
    doc.status                               # the status-bar facts
    for node in doc.tree: print("  " * node.depth + node.label)
    imports = doc["DIRECTORY_ENTRY_IMPORT"]  # a View
    for row in imports:
        print(row.index, row.cells, row.marks)
        functions = imports.lower(row)       # the row's detail list

Every view, text and mark is the one the window and torv-cli show: the
module runs TORV's own core. Files are parsed without the interpreter's
lock, so threads open files in parallel.
"""
from ._errors import EditError, NodeError, OpenError, RowError, SaveError, TorvError, YaraError
from ._document import Document, Field, LowerList, Row, TreeNode, View, open

__all__ = [
    "open", "Document", "View", "LowerList", "Row", "Field", "TreeNode",
    "TorvError", "OpenError", "NodeError", "RowError", "EditError", "SaveError", "YaraError",
]
__version__ = "0.1.0"
