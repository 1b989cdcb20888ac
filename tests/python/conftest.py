"""Shared fixtures of the torv module's tests.

Run by CTest with PYTHONPATH=build/linux/python, TORV_CLI (torv-cli, the
reference every view is compared with) and TORV_CORPUS_DIR (the real files).
"""
import json
import os
import re
import subprocess

import pytest

import torv

CORPUS = (os.environ.get("TORV_CORPUS_DIR") or os.environ.get("TORV_DEFAULT_CORPUS_DIR")
          or os.path.join(os.path.dirname(__file__), "..", "..", "build", "corpus"))
NOT_CORPUS_FILES = {"SHA256SUMS", "MANIFEST.md"}


def corpus_paths():
    if not os.path.isdir(CORPUS):
        return []
    return [os.path.join(CORPUS, name) for name in sorted(os.listdir(CORPUS))
            if name not in NOT_CORPUS_FILES and not name.startswith(".")
            and os.path.isfile(os.path.join(CORPUS, name))]


def readable_corpus():
    """Corpus files torv can open (the corpus holds an empty file on purpose)."""
    return [p for p in corpus_paths() if os.path.getsize(p) > 0]


@pytest.fixture(scope="session")
def cli():
    path = os.environ.get("TORV_CLI")
    if not path or not os.path.exists(path):
        pytest.skip("TORV_CLI is not set")
    return path


def run_cli(cli, *args, check=True):
    done = subprocess.run([cli, *args], capture_output=True, timeout=900)
    if check and done.returncode != 0:
        raise AssertionError("torv-cli %s: %s" % (" ".join(args), done.stderr.decode(errors="replace")))
    return done


def cli_json(cli, *args):
    return json.loads(run_cli(cli, *args, "--json").stdout)


# Time-stamp comments end with the stamp's age, which moves between two runs.
AGE = re.compile(r"\((?:less than a second|[0-9a-z ,]+) ago\)")


def steady(cells):
    return tuple(AGE.sub("(age)", text) if "ago)" in text else text for text in cells)


def cli_rows(listing):
    """A torv-cli JSON list as (index, cells, marks) tuples, marks aligned with the cells."""
    out = []
    for row in listing["rows"]:
        marks = [None] * len(row["cells"])
        for column, name in row.get("marks", {}).items():
            marks[int(column) - 1] = name
        out.append((row["index"], steady(row["cells"]), tuple(marks)))
    return out


def module_rows(rows):
    return [(row.index, steady(row.cells), row.marks) for row in rows]


def upper_rows_of_every_node(doc):
    """{label: (columns, rows)} over the whole tree: what one document shows."""
    shown = []
    for node in doc.tree:
        view = node.view()
        shown.append((node.label, node.depth, view.node_id, view.columns, module_rows(view)))
    return shown


@pytest.fixture(scope="session")
def corpus():
    paths = readable_corpus()
    if not paths:
        pytest.skip("no corpus in %s" % CORPUS)
    return paths


@pytest.fixture
def tiny_pe(tmp_path):
    """A small valid PE32 file with a text in its .text section."""
    import subprocess as sp
    here = os.path.dirname(__file__)
    out = tmp_path / "tiny.exe"
    sp.run(["/usr/bin/python3", os.path.join(here, "..", "support", "tiny_pe.py"), str(out), "..some text.."],
           check=True)
    return str(out)


__all__ = ["torv"]
