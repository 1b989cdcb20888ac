"""The document's other services and editing, against torv-cli and the bytes."""
import os
import stat
import struct

import pytest

import torv
from conftest import cli_json, cli_rows, module_rows, run_cli


def test_edit_e_lfanew_as_the_window_does(tiny_pe, tmp_path):
    doc = torv.open(tiny_pe)
    dos = doc["DOS Header"]
    row = dos.row(30)
    assert row.cells[0] == "e_lfanew" and row.fields[1] == torv.Field(0x3C, 4, 0x80)
    assert doc.set_cell("DOS Header", 30, "Value", "100") is True
    assert doc.data[0x3C:0x40] == b"\x00\x01\x00\x00"
    assert doc["DOS Header"].row(30).cells[1] == "100"  # the text as typed, as in the window
    assert doc.set_cell("DOS Header", 30, "Value", "100") is False  # the same text writes nothing


def test_edit_cuts_to_the_field_and_names_take_low_bytes(tiny_pe, tmp_path):
    doc = torv.open(tiny_pe)
    doc.set_cell("File Header", 1, "Value", "FFFF1")  # NumberOfSections, 16 bits
    assert doc.data[0x86:0x88] == b"\xF1\xFF"
    sections = doc["Section Headers"]
    name_column = sections.columns[0]
    doc.set_cell(sections, 0, name_column, ".x")
    start = 0x80 + 4 + 20 + 0xE0
    assert doc.data[start:start + 8] == b".x\0xt\0\0\0"


def test_edits_without_a_field_raise(tiny_pe):
    doc = torv.open(tiny_pe)
    with pytest.raises(torv.EditError, match="has no field behind it"):
        doc.set_cell("DOS Header", 0, "Comment", "x")
    with pytest.raises(torv.EditError):
        doc.set_cell("DOS Header", 0, "Value", "")
    with pytest.raises(torv.RowError, match="no upper row with Indx 999"):
        doc.set_cell("DOS Header", 999, "Value", "1")
    with pytest.raises(torv.NodeError):
        doc.set_cell("No Such Node", 0, "Value", "1")


def test_save_writes_the_edits_and_replaces_the_file_whole(tiny_pe, tmp_path):
    doc = torv.open(tiny_pe)
    doc.set_cell("DOS Header", 1, "Value", "1234")
    copy = tmp_path / "copy.exe"
    doc.save(copy)
    assert copy.read_bytes() == doc.data
    assert struct.unpack_from("<H", copy.read_bytes(), 2)[0] == 0x1234
    doc.save()
    assert open(tiny_pe, "rb").read() == doc.data
    assert sorted(os.listdir(tmp_path)) == sorted(["copy.exe", "tiny.exe"])  # no temporary file left


@pytest.mark.skipif(os.geteuid() == 0, reason="root writes into read-only folders")
def test_save_into_a_read_only_folder_raises(tiny_pe, tmp_path):
    folder = tmp_path / "ro"
    folder.mkdir()
    (folder / "x.exe").write_bytes(b"old")
    folder.chmod(stat.S_IRUSR | stat.S_IXUSR)
    try:
        with pytest.raises(torv.SaveError, match="^Err: Could not save the file$"):
            torv.open(tiny_pe).save(folder / "x.exe")
        assert (folder / "x.exe").read_bytes() == b"old"
    finally:
        folder.chmod(stat.S_IRWXU)


def test_save_to_a_missing_folder_raises(tiny_pe, tmp_path):
    with pytest.raises(torv.SaveError, match="^Err: Could not save the file$"):
        torv.open(tiny_pe).save(tmp_path / "no" / "such" / "x.exe")


def test_identification_strings_and_report_as_torv_cli(cli, corpus):
    path = corpus[-1]
    doc = torv.open(path)
    if doc.is_pe:
        want = cli_json(cli, path, "--node", "Identification")
        assert module_rows(doc.identify()) == cli_rows(want["upper"])
    want = cli_json(cli, path, "--node", "Strings in file", "--min-length", "12")
    strings = doc.strings(min_length=12)
    assert module_rows(strings) == cli_rows(want["upper"])
    report = run_cli(cli, path, "--report").stdout.decode()
    assert doc.report_text() == report
    facts = doc.report()
    assert facts["MD5"] in report and facts["SSDEEP"] and facts["File Size"].endswith("bytes)")
    with open(path, "rb") as f:
        from_bytes = torv.open(data=f.read()).report()
    assert "Created" not in from_bytes
    assert {k: v for k, v in facts.items() if k in from_bytes} == from_bytes


def test_yara_from_source_text_and_from_a_file(cli, tiny_pe, tmp_path):
    rules = 'rule Fixture : cli { meta: description = "some text" strings: $t = "some text" condition: $t }\n'
    path = tmp_path / "cli_rules.yar"
    path.write_text(rules)
    want = cli_json(cli, tiny_pe, "--yara", str(path), "--node", "YARA", "--row", "0")
    from_file = torv.open(tiny_pe).yara(path)
    assert module_rows(from_file) == cli_rows(want["upper"])
    assert module_rows(from_file.lower(0)) == cli_rows(want["lower"])
    from_source = torv.open(tiny_pe).yara(rules)
    assert [r.cells[:2] for r in from_source] == [("Fixture", from_source[0].cells[1])]
    with pytest.raises(torv.YaraError):
        torv.open(tiny_pe).yara(source="rule broken { condition: }")


def test_records_pandas_and_html(tiny_pe):
    doc = torv.open(tiny_pe)
    view = doc["DOS Header"]
    records = view.to_records()
    assert records[0]["Indx"] == 0 and records[0]["Member"] == "e_magic" and records[0]["Value"] == "5A4D"
    page = view._repr_html_()
    assert "<th>Member</th>" in page and 'style="color:#787878"' in page  # grey: a zero field
    try:
        import pandas  # noqa: F401 (not a dependency)
    except ImportError:
        with pytest.raises(ImportError, match="pandas"):
            view.to_pandas()
    else:
        frame = view.to_pandas()
        assert frame.loc[0, "Member"] == "e_magic"
