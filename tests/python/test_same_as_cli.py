"""Every node of every corpus file shows in the module what torv-cli --all
--json shows: status, tree, node IDs, columns, rows, marks and lower lists."""
import random

import pytest

import torv
from conftest import cli_json, cli_rows, module_rows, readable_corpus

# Upper rows whose lower list is compared one by one, per node; the rest of
# a long list is sampled (torv-cli's own walk covers every row).
LOWER_SAMPLE = 150


def sampled(details):
    if len(details) <= LOWER_SAMPLE:
        return details
    pick = random.Random(len(details))
    middle = pick.sample(details[50:-50], LOWER_SAMPLE - 100)
    return details[:50] + middle + details[-50:]


@pytest.mark.parametrize("path", readable_corpus(), ids=lambda p: p.rsplit("/", 1)[-1])
def test_every_node_as_torv_cli_shows_it(cli, path):
    want = cli_json(cli, path, "--all")
    doc = torv.open(path)
    assert doc.status == want["status"]
    tree = doc.tree
    assert [(n.label, n.depth) for n in tree] == [(n["label"], n["depth"]) for n in want["nodes"]]
    for node, expected in zip(tree, want["nodes"]):
        label = node.label
        view = node.view()
        assert view.node_id == expected["nodeId"], label
        assert ("Indx",) + view.columns == tuple(expected["upper"]["columns"]), label
        assert module_rows(view) == cli_rows(expected["upper"]), label
        own = view.lower()
        if "lower" in expected:
            assert own is not None, label
            assert ("Indx",) + own.columns == tuple(expected["lower"]["columns"]), label
            assert module_rows(own) == cli_rows(expected["lower"]), label
        else:
            assert own is None, label
        check_details(view, expected)


def check_details(view, expected):
    indexes = [row.index for row in view]
    unique = {i for i in indexes if indexes.count(i) == 1} if len(indexes) < 5000 else set(indexes)
    detailed = {d["index"]: d["lower"] for d in expected["details"]}
    for detail in sampled(expected["details"]):
        if detail["index"] not in unique:
            continue  # a row number shown twice names the first such row
        lower = view.lower(detail["index"])
        assert lower is not None, (view.label, detail["index"])
        assert ("Indx",) + lower.columns == tuple(detail["lower"]["columns"]), (view.label, detail["index"])
        assert module_rows(lower) == cli_rows(detail["lower"]), (view.label, detail["index"])
    if expected.get("detailsCut"):
        return
    # Rows without a detail have none here either (a sample of them).
    plain = [i for i in indexes if i not in detailed and i in unique][:LOWER_SAMPLE]
    for index in plain:
        assert view.lower(index) is None, (view.label, index)
