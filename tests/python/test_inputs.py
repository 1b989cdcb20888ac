"""Bytes and paths, threads, and inputs no file should be: the module shows
the same rows whichever way a file comes in, and never takes the
interpreter down."""
import os
import threading
from concurrent.futures import ThreadPoolExecutor

import pytest

import torv
from conftest import module_rows, readable_corpus, upper_rows_of_every_node


def shown(doc):
    return [(label, depth, node_id, columns, rows) for label, depth, node_id, columns, rows
            in upper_rows_of_every_node(doc)]


@pytest.mark.parametrize("path", readable_corpus(), ids=lambda p: p.rsplit("/", 1)[-1])
def test_bytes_show_what_the_path_shows(path):
    by_path = torv.open(path)
    with open(path, "rb") as f:
        by_bytes = torv.open(data=f.read(), name=os.path.basename(path))
    assert by_bytes.status == by_path.status
    assert shown(by_bytes) == shown(by_path)
    # Lower lists too, for the first rows of every node that has them.
    for node in by_path.tree:
        a, b = node.view(), by_bytes[node]
        for row in list(a)[:20]:
            la, lb = a.lower(row), b.lower(row)
            assert (la is None) == (lb is None)
            if la is not None:
                assert module_rows(la) == module_rows(lb)


def test_two_threads_show_what_one_shows(corpus):
    if len(corpus) < 2:
        pytest.skip("needs two corpus files")
    alone = {path: shown(torv.open(path)) for path in corpus}
    with ThreadPoolExecutor(max_workers=2) as pool:
        together = dict(zip(corpus, pool.map(lambda p: shown(torv.open(p)), corpus)))
    assert together == alone


def test_two_threads_on_one_document(corpus):
    """Views of one document read from two threads stay whole: the document
    serialises them."""
    doc = torv.open(corpus[0])
    labels = [node.label for node in doc.tree]
    alone = {label: module_rows(doc[label]) for label in labels}
    results = {}

    def read(order):
        for label in order:
            results.setdefault(label, []).append(module_rows(doc[label]))

    threads = [threading.Thread(target=read, args=(labels,)), threading.Thread(target=read, args=(labels[::-1],))]
    for t in threads:
        t.start()
    for t in threads:
        t.join()
    for label in labels:
        assert results[label] == [alone[label]] * 2, label


def test_missing_file_and_folder_raise_the_windows_text(tmp_path):
    for path in (tmp_path / "nope.exe", tmp_path):
        with pytest.raises(torv.OpenError) as caught:
            torv.open(path)
        assert str(caught.value) == "Err: Could not open the file"
        assert isinstance(caught.value, torv.TorvError)


def test_empty_input_raises(tmp_path):
    empty = tmp_path / "empty.bin"
    empty.write_bytes(b"")
    for call in (lambda: torv.open(empty), lambda: torv.open(data=b"")):
        with pytest.raises(torv.OpenError, match="^Err: The file is empty$"):
            call()


def read_everything(doc, lower_rows=10):
    """Every row of every node and the first rows' lower lists."""
    for node in doc.tree:
        view = node.view()
        rows = list(view)
        assert len(rows) == len(view)
        for row in rows[:lower_rows]:
            view.lower(row)


@pytest.mark.parametrize("path", readable_corpus(), ids=lambda p: p.rsplit("/", 1)[-1])
def test_truncated_files_show_what_is_there(path):
    with open(path, "rb") as f:
        data = f.read()
    for size in (2, 64, 0x400, len(data) // 2, len(data) - 1):
        if 0 < size < len(data):
            read_everything(torv.open(data=data[:size]))


def test_60_mb_of_short_strings_gives_bounded_rows(tmp_path):
    path = tmp_path / "strings.bin"
    chunk = b"ab\0" * ((1 << 20) // 3)
    with open(path, "wb") as f:
        for _ in range(60):
            f.write(chunk)
    size = os.path.getsize(path)
    doc = torv.open(path)
    assert doc.status["type"] == "N/A"
    view = doc.strings()
    budget = (size // 4 * 3 + (40 << 20)) // 4  # the scan's run budget
    assert 0 < len(view) <= budget
    assert "ab" in view[0].cells
    view[len(view) - 1]  # the last row reads
    del view, doc


def test_not_a_pe_file(tmp_path):
    path = tmp_path / "text.txt"
    path.write_bytes(b"just some text, not a PE file\n")
    doc = torv.open(path)
    assert doc.status["type"] == "N/A"
    assert [n.label for n in doc.tree][:2] == ["DOS Header", "Strings in file"]
    dos = doc["DOS Header"]
    assert dos[0].cells[:2] == ("e_magic", "756A") and dos[0].marks[1] == "red"
    with pytest.raises(torv.NodeError, match='no node labelled "Section Headers"'):
        doc["Section Headers"]
    assert "Section Headers" not in doc
