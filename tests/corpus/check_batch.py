#!/usr/bin/python3
"""torv-cli --batch over the corpus and a folder of bad inputs.

- every input gets exactly one record, each a whole JSON line;
- a good file's record carries what single-file torv-cli shows (--report
  --json, the status facts, --node LABEL --json, and for a PE file the
  "Identification" rows), its size, and the SHA-256 of hashlib;
- bad inputs (empty file, folder of text files, truncated PE, dangling link,
  link out of the folder, FIFO, a path that vanishes mid-run, a file over
  --max-bytes) get the record that applies, and the batch goes on;
- --resume after a run killed halfway (with a half-written last line) gives
  the same records as an uninterrupted run; --jobs 1 and 2 agree;
- exit codes: 0 with error records, 2 for usage errors, 1 when the output
  cannot be written.

Environment: TORV_CLI (torv-cli), TORV_CORPUS_DIR (the corpus).
"""
import hashlib
import json
import os
import signal
import subprocess
import sys
import tempfile
import time

import oracle

NODE = "DOS Header"  # a node without ages, which change from run to run
failures = []


def expect(what, got, want):
    if got != want:
        failures.append(f"{what}: got {str(got)[:300]!r}, want {str(want)[:300]!r}")


def batch(cli, *args, stdin=None, timeout=600):
    done = subprocess.run([cli, "--batch", *args], input=stdin, stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                          timeout=timeout)
    return done.returncode, done.stdout.decode("utf-8"), done.stderr.decode("utf-8", "replace")


def lines_of(text):
    """Lines split at "\n" only (str.splitlines also splits at U+2028 and others)."""
    return [line + "\n" for line in text.split("\n")[:-1]] + ([text.rsplit("\n", 1)[-1]] if not text.endswith("\n") else [])


def records_of(text):
    """Records by path; every line must be one whole JSON object."""
    by_path = {}
    for line in lines_of(text):
        if not line.endswith("\n"):
            failures.append(f"a record without its line break: {line[:100]!r}")
            continue
        record = json.loads(line)
        by_path.setdefault(record["path"], []).append(record)
    return by_path


def single(cli, path, *args):
    """torv-cli FILE ... --json parsed, or None when it shows nothing (exit code not 0)."""
    done = subprocess.run([cli, path, *args, "--json"], stdout=subprocess.PIPE, stderr=subprocess.DEVNULL,
                          timeout=300)
    return json.loads(done.stdout) if done.returncode == 0 else None


def make_bad_inputs(root, pe_path):
    bad = os.path.join(root, "bad")
    os.makedirs(os.path.join(bad, "texts"))
    open(os.path.join(bad, "empty.bin"), "wb").close()
    for name in ("a.txt", "b.txt"):
        with open(os.path.join(bad, "texts", name), "w") as f:
            f.write("plain text, no MZ here\n" * 20)
    with open(pe_path, "rb") as f:
        head = f.read(1000)
    with open(os.path.join(bad, "truncated.exe"), "wb") as f:
        f.write(head)
    os.symlink(os.path.join(bad, "nowhere"), os.path.join(bad, "dangling"))
    os.symlink(os.path.abspath(pe_path), os.path.join(bad, "out-of-folder"))
    os.mkfifo(os.path.join(bad, "fifo"))
    # Reading the files once settles their access times, which the report shows.
    for name in ("empty.bin", "texts/a.txt", "texts/b.txt", "truncated.exe"):
        with open(os.path.join(bad, name), "rb") as f:
            f.read()
    return bad


def check_good_file(cli, path, record):
    with open(path, "rb") as f:
        data = f.read()
    expect(f"{path} size", record.get("size"), len(data))
    expect(f"{path} sha256", record.get("sha256"), hashlib.sha256(data).hexdigest().upper())
    expect(f"{path} report", record.get("report"), single(cli, path, "--report")["report"])
    shown = single(cli, path)
    if shown is None:  # an empty file: torv-cli shows no tree
        expect(f"{path} status file", record.get("status", {}).get("file"), "Err: The file is empty")
        return
    expect(f"{path} status", record.get("status"), shown["status"])
    expect(f"{path} pe", record.get("pe"), shown["status"]["type"] != "N/A")
    has_node = any(n["label"] == NODE for n in shown["tree"])
    node = (record.get("nodes") or {}).get(NODE)
    expect(f"{path} {NODE}", node and node["upper"], has_node and single(cli, path, "--node", NODE)["upper"] or None)
    # Every PE file's record names what built, packed or wraps it: the
    # "Identification" node's rows.
    has_identification = any(n["label"] == "Identification" for n in shown["tree"])
    expect(f"{path} identification", record.get("identification"),
           has_identification and single(cli, path, "--node", "Identification")["upper"] or None)


def check_corpus_and_bad_inputs(cli, corpus_paths, corpus, bad):
    code, out, err = batch(cli, corpus, bad, "--report", "--node", NODE, "--jobs", "2")
    expect("exit code with error records", code, 0)
    records = records_of(out)
    b = lambda name: os.path.join(bad, name)  # noqa: E731
    expected = corpus_paths + [b("dangling"), b("empty.bin"), b("fifo"), b("out-of-folder"), b("texts/a.txt"),
                               b("texts/b.txt"), b("truncated.exe")]
    expect("paths with records", sorted(records), sorted(expected))
    for path, found in records.items():
        expect(f"{path}: records", len(found), 1)
    for path in corpus_paths + [b("texts/a.txt"), b("truncated.exe"), b("empty.bin")]:
        if path in records:
            check_good_file(cli, path, records[path][0])
    errors = {path: found[0].get("error", "") for path, found in records.items()}
    expect("dangling link", errors.get(b("dangling")), "cannot open the file")
    expect("link out of the folder", "out of the folder" in errors.get(b("out-of-folder"), ""), True)
    expect("FIFO", errors.get(b("fifo")), "not a regular file")
    expect("text file is no PE", records.get(b("texts/a.txt"), [{}])[0].get("pe"), False)
    expect("summary line", "records (" in err and err.endswith("files/s\n"), True)


def check_max_bytes(cli, corpus_paths):
    code, out, _ = batch(cli, "--max-bytes", "4096", *corpus_paths)
    expect("exit code with --max-bytes", code, 0)
    records = records_of(out)
    for path in corpus_paths:
        found = records.get(path, [{}])
        size = os.path.getsize(path)
        over = "--max-bytes" in found[0].get("error", "")
        expect(f"{path} ({size} bytes) over --max-bytes 4096", (len(found), over), (1, size > 4096))


def check_vanishing_path(cli, corpus_paths, root):
    victim = os.path.join(root, "vanishes.exe")
    with open(corpus_paths[0], "rb") as f, open(victim, "wb") as g:
        g.write(f.read())
    output = os.path.join(root, "vanish.jsonl")
    listing = "".join(p + "\n" for p in corpus_paths * 4 + [victim]).encode()
    process = subprocess.Popen([cli, "--batch", "-", "--all", "--jobs", "1", "--output", output],
                               stdin=subprocess.PIPE, stderr=subprocess.DEVNULL)
    process.stdin.write(listing)
    process.stdin.close()
    deadline = time.monotonic() + 120
    while time.monotonic() < deadline and not (os.path.exists(output) and os.path.getsize(output) > 0):
        time.sleep(0.01)
    os.remove(victim)
    expect("exit code with a vanished path", process.wait(timeout=600), 0)
    with open(output, encoding="utf-8", newline="") as f:
        records = records_of(f.read())
    expect("vanished path's record", [r.get("error") for r in records.get(victim, [])], ["cannot open the file"])
    expect("records of the listed paths", sum(len(r) for r in records.values()), len(corpus_paths) * 4 + 1)


def sorted_lines(path):
    with open(path, encoding="utf-8", newline="") as f:
        return sorted(lines_of(f.read()))


def check_resume(cli, corpus_paths, root):
    args = ["--report", "--node", "Section Headers", *corpus_paths]
    whole = os.path.join(root, "whole.jsonl")
    expect("uninterrupted run", batch(cli, "--jobs", "1", "--output", whole, *args)[0], 0)
    two = os.path.join(root, "two.jsonl")
    expect("run with 2 jobs", batch(cli, "--jobs", "2", "--output", two, *args)[0], 0)
    expect("--jobs 2 records against --jobs 1", sorted_lines(two), sorted_lines(whole))

    killed = os.path.join(root, "killed.jsonl")
    process = subprocess.Popen([cli, "--batch", "--jobs", "1", "--output", killed, *args], stderr=subprocess.DEVNULL)
    deadline = time.monotonic() + 120
    while time.monotonic() < deadline and process.poll() is None:
        if os.path.exists(killed) and len(sorted_lines(killed)) >= len(corpus_paths) // 2:
            break
        time.sleep(0.005)
    process.send_signal(signal.SIGKILL)
    process.wait()
    with open(killed, "a") as f:  # a record cut short by the kill
        f.write('{"path": "' + corpus_paths[-1][:10])
    code, _, err = batch(cli, "--jobs", "2", "--output", killed, "--resume", *args)
    expect("exit code of --resume", code, 0)
    expect("--resume records against an uninterrupted run", sorted_lines(killed), sorted_lines(whole))


def check_large_record(cli, root):
    """A record larger than the batch keeps in memory (16 MB) goes through a
    temporary file and comes out whole, equal to single-file --all --json;
    --resume finds its path from the head of the line alone."""
    path = os.path.join(root, "many-strings.bin")
    with open(path, "wb") as f:
        f.write(b"AB\0" * 700000)  # not a PE: no ages in any row
    out = os.path.join(root, "large.jsonl")
    code, _, err = batch(cli, "--all", "--jobs", "1", "--output", out, path)
    expect("exit code with a large record", code, 0)
    with open(out, encoding="utf-8", newline="") as f:
        text = f.read()
    expect("a large record is larger than the batch holds in memory", len(text) > (16 << 20), True)
    records = records_of(text)
    record = records.get(path, [None])[0]
    if record is None:
        failures.append("the large record is missing")
        return
    expect("the large record's --all", record.get("all"), single(cli, path, "--all"))
    code, _, _ = batch(cli, "--all", "--jobs", "1", "--output", out, "--resume", path)
    with open(out, encoding="utf-8", newline="") as f:
        expect("--resume after a large record adds nothing", f.read() == text, True)


def check_exit_codes(cli, corpus_paths, root):
    cases = [
        ("--resume without --output", ["--resume", corpus_paths[0]], 2),
        ("--jobs 0", ["--jobs", "0", corpus_paths[0]], 2),
        ("no input", ["--report"], 2),
        ("--all with --node", ["--all", "--node", NODE, corpus_paths[0]], 2),
        ("output folder missing", ["--output", os.path.join(root, "no", "such", "x.jsonl"), corpus_paths[0]], 1),
        ("only error records", [os.path.join(root, "missing-1"), os.path.join(root, "missing-2")], 0),
    ]
    for name, args, want in cases:
        expect(f"exit code: {name}", batch(cli, *args)[0], want)


def main():
    ctx = oracle.environment(needs_pefile=False)
    cli = ctx.torv.cli
    corpus_paths = [entry.path for entry in oracle.corpus_files(ctx.corpus)]
    if not corpus_paths:
        oracle.skip("the corpus holds no files")
    pe_path = max(corpus_paths, key=os.path.getsize)
    with tempfile.TemporaryDirectory() as root:
        # The corpus folder itself is walked (its SHA256SUMS and MANIFEST.md included).
        walked = sorted(os.path.join(ctx.corpus, n) for n in os.listdir(ctx.corpus)
                        if os.path.isfile(os.path.join(ctx.corpus, n)))
        bad = make_bad_inputs(root, pe_path)
        check_corpus_and_bad_inputs(cli, walked, ctx.corpus, bad)
        check_max_bytes(cli, corpus_paths)
        check_vanishing_path(cli, corpus_paths, root)
        check_resume(cli, corpus_paths, root)
        check_large_record(cli, root)
        check_exit_codes(cli, corpus_paths, root)
    for failure in failures:
        print("BAD " + failure)
    print(f"{len(failures)} disagreements")
    sys.exit(1 if failures else 0)


if __name__ == "__main__":
    main()
