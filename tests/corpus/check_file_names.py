#!/usr/bin/python3
"""File names that are not UTF-8 open like any other.

A folder holds copies of one small corpus PE under names with invalid UTF-8
(b"bad\\xff\\xfename.exe", a lone b"\\x80", an overlong "/" b"overlong\\xc0\\xaf.exe"
beside a decoy b"overlong/.exe" that the overlong form must not reach), a
valid non-ASCII name, names with a carriage return (inside and at the end)
and a path of 4,000 bytes through nested folders:

- single-file torv-cli opens each (exit 0, a PE status) and shows the name
  as valid UTF-8 (undecodable bytes as U+FFFD);
- `--batch FOLDER` gives each a full record whose path, through Python's
  json.loads and os.fsencode, is the file's own bytes, with the copy's
  SHA-256; `--batch -` (paths on standard input) gives the same records;
- `--output` to a file whose own name is not UTF-8 and `--resume` after a
  partial run skip exactly the recorded paths;
- scripts/triage-dask.py (when Dask is there) gives the batch's records.

Environment: TORV_CLI (torv-cli), TORV_CORPUS_DIR (the corpus).
"""
import hashlib
import json
import os
import shutil
import subprocess
import sys
import tempfile

import oracle

RUNNER = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "scripts", "triage-dask.py")
TIMEOUT = 600
LONG_PATH = 4000
NODE = "Section Headers"
failures = []


def expect(what, got, want):
    if got != want:
        failures.append(f"{what}: got {str(got)[:300]!r}, want {str(want)[:300]!r}")


def run(args, stdin=None):
    done = subprocess.run(args, input=stdin, stdout=subprocess.PIPE, stderr=subprocess.PIPE, timeout=TIMEOUT)
    return done.returncode, done.stdout, done.stderr


def records_of(out):
    """Records of a batch's output, each line a whole JSON object (strict UTF-8)."""
    text = out.decode("utf-8")  # raises on invalid UTF-8: records are valid UTF-8
    return [json.loads(line) for line in text.split("\n")[:-1]]


def small_pe(cli, corpus):
    """The smallest corpus file that torv-cli shows as a PE image."""
    for entry in sorted(oracle.corpus_files(corpus), key=lambda e: len(e.data)):
        code, out, _ = run([cli, "--batch", entry.path])
        if code == 0 and records_of(out)[0].get("pe"):
            return entry
    oracle.skip("the corpus holds no PE file")


def make_folder(root, pe):
    """The names (bytes), each a copy of `pe`, and the decoy file."""
    folder = os.path.join(root, b"names")
    os.makedirs(folder)
    names = [b"bad\xff\xfename.exe", b"\x80", b"overlong\xc0\xaf.exe", "café-名前.exe".encode("utf-8"),
             b"car\rriage.exe", b"ends-with-cr.exe\r"]
    paths = [os.path.join(folder, name) for name in names]
    # Nested folders up to a path of exactly LONG_PATH bytes.
    deep = os.path.join(folder, b"deep")
    while len(deep) + 1 + 250 + 1 + 20 < LONG_PATH:
        deep = os.path.join(deep, b"d" * 250)
    os.makedirs(deep)
    paths.append(os.path.join(deep, b"f" * (LONG_PATH - len(deep) - 1)))
    for path in paths:
        with open(path, "wb") as f:
            f.write(pe.data)
    # What "overlong\xc0\xaf.exe" would name if its bytes were read as "/".
    os.makedirs(os.path.join(folder, b"overlong"))
    decoy = os.path.join(folder, b"overlong", b".exe")
    with open(decoy, "wb") as f:
        f.write(b"not the file")
    return paths, decoy


def check_single_files(cli, paths, pe_digest):
    for path in paths:
        name = repr(os.path.basename(path)[:40])
        code, out, err = run([cli, path, "--json"])
        expect(f"{name} single-file exit code ({err[-200:]!r})", code, 0)
        if code == 0:
            status = json.loads(out.decode("utf-8"))["status"]
            expect(f"{name} single-file status", status.get("type") in ("EXE", "DLL"), True)
        code, out, _ = run([cli, path, "--no-color"])
        expect(f"{name} text output exit code", code, 0)
        text = out.decode("utf-8", "strict") if code == 0 else ""
        shown = os.path.basename(path).decode("utf-8", "replace").replace("\r", "\ufffd")
        expect(f"{name} shown as 'File: ...'", f"File: {shown}\n" in text, True)
        code, out, _ = run([cli, path, "--report", "--json"])
        expect(f"{name} report exit code", code, 0)
        if code == 0:
            expect(f"{name} report SHA-256", pe_digest in json.loads(out.decode("utf-8"))["report"], True)


def check_batch(cli, folder, paths, decoy, pe_digest, root):
    code, out, err = run([cli, "--batch", "--jobs", "2", folder])
    expect(f"batch exit code ({err[-200:]!r})", code, 0)
    records = records_of(out)
    by_path = {os.fsencode(r["path"]): r for r in records}
    expect("batch paths round-trip to the files' bytes", sorted(by_path), sorted(paths + [decoy]))
    for path in paths:
        record = by_path.get(path, {})
        name = repr(os.path.basename(path)[:40])
        expect(f"{name} batch record has no error", record.get("error"), None)
        expect(f"{name} batch record is a PE", record.get("pe"), True)
        expect(f"{name} batch record SHA-256", record.get("sha256"), pe_digest)
    expect("the decoy is read as itself", by_path.get(decoy, {}).get("size"), len(b"not the file"))

    # The same records from paths on standard input (those a line can hold).
    lined = [p for p in paths if not p.endswith(b"\r")]
    code, out, _ = run([cli, "--batch", "-", "--jobs", "1"], stdin=b"".join(p + b"\n" for p in lined))
    expect("batch - exit code", code, 0)
    expect("batch - records", {os.fsencode(r["path"]): r for r in records_of(out)},
           {p: by_path.get(p) for p in lined})

    # --output to a file named in bytes that are not UTF-8, then --resume.
    output = os.path.join(root, b"out\xff.jsonl")
    code, _, _ = run([cli, "--batch", "--jobs", "1", "--output", output, folder])
    expect("batch --output exit code", code, 0)
    expect("batch --output file written", os.path.exists(output), True)
    if not os.path.exists(output):
        return
    with open(output, "rb") as f:
        whole = f.read()
    lines = whole.split(b"\n")[:-1]
    expect("--output records", len(lines), len(paths) + 1)
    kept = lines[:3]
    with open(output, "wb") as f:
        f.write(b"".join(line + b"\n" for line in kept) + lines[3][:20])  # a run stopped mid-line
    code, _, err = run([cli, "--batch", "--jobs", "1", "--output", output, "--resume", folder])
    expect("--resume exit code", code, 0)
    expect("--resume skips exactly the recorded paths", b"3 already recorded" in err, True)
    with open(output, "rb") as f:
        resumed = records_of(f.read())
    expect("--resume records each path once", sorted(os.fsencode(r["path"]) for r in resumed),
           sorted(paths + [decoy]))
    expect("--resume keeps the recorded lines", [json.loads(line) for line in kept], resumed[:3])



def check_dask(cli, folder):
    try:
        import distributed  # noqa: F401 (Debian's python3-distributed)
    except ImportError:
        print("note: Dask (python3-distributed) is missing: the runner is not checked")
        return
    args = ["--node", NODE, folder]
    done = subprocess.run([sys.executable, RUNNER, "--cli", cli, "--workers", "2", "--files-per-task", "3", *args],
                          stdout=subprocess.PIPE, stderr=subprocess.PIPE, timeout=TIMEOUT)
    expect(f"runner exit code ({done.stderr[-300:]!r})", done.returncode, 0)
    _, want, _ = run([cli, "--batch", "--jobs", "1", *args])
    expect("runner records against the batch", done.stdout.decode("utf-8"), want.decode("utf-8"))


def main():
    ctx = oracle.environment(needs_pefile=False)
    cli = os.path.abspath(ctx.torv.cli)
    pe = small_pe(cli, os.path.abspath(ctx.corpus))
    pe_digest = hashlib.sha256(pe.data).hexdigest().upper()
    root = tempfile.mkdtemp().encode()
    try:
        paths, decoy = make_folder(root, pe)
        folder = os.path.join(root, b"names")
        check_single_files(cli, paths, pe_digest)
        check_batch(cli, folder, paths, decoy, pe_digest, root)
        check_dask(cli, folder)
    finally:
        shutil.rmtree(root)
    for failure in failures:
        print("BAD " + failure)
    print(f"{len(paths)} names, {len(failures)} disagreements")
    sys.exit(1 if failures else 0)


if __name__ == "__main__":
    main()
