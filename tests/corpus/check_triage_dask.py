#!/usr/bin/python3
"""scripts/triage-dask.py on a local cluster of 2 workers (127.0.0.1 only):

- its records are byte for byte those of `torv-cli --batch --jobs 1` over the
  same inputs (corpus and bad inputs), in input order;
- killing one worker while tasks run still gives every record (the task is
  run again on a worker that lives).

Environment: TORV_CLI (torv-cli), TORV_CORPUS_DIR (the corpus). Skipped when
Dask (python3-distributed) is missing.
"""
import json
import os
import signal
import subprocess
import sys
import tempfile
import time

import oracle

RUNNER = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "scripts", "triage-dask.py")
TIMEOUT = 600
failures = []


def expect(what, got, want):
    if got != want:
        failures.append(f"{what}: got {str(got)[:300]!r}, want {str(want)[:300]!r}")


def batch_lines(cli, args, stdin=None):
    done = subprocess.run([cli, "--batch", "--jobs", "1", *args], input=stdin, stdout=subprocess.PIPE,
                          stderr=subprocess.DEVNULL, timeout=TIMEOUT, check=True)
    return done.stdout.decode("utf-8")


def runner(cli, args, **popen):
    return subprocess.Popen([sys.executable, RUNNER, "--cli", cli, "--workers", "2", *args], **popen)


def check_same_records(cli, corpus, bad):
    args = ["--report", "--node", "Section Headers", corpus, bad]
    process = runner(cli, ["--files-per-task", "3", *args], stdout=subprocess.PIPE, stderr=subprocess.DEVNULL)
    out, _ = process.communicate(timeout=TIMEOUT)
    expect("runner exit code", process.returncode, 0)
    expect("runner records against the batch", out.decode("utf-8"), batch_lines(cli, args))


def worker_pids(stderr):
    """Reads the runner's standard error up to the line that names its workers."""
    deadline = time.monotonic() + 120
    while time.monotonic() < deadline:
        line = stderr.readline().decode("utf-8", "replace")
        if not line:
            break
        if "local cluster" in line and "pids" in line:
            return [int(p) for p in line.split("pids", 1)[1].split()]
    return []


def check_killed_worker(cli, corpus_paths, root):
    listing = "".join(p + "\n" for p in corpus_paths * 2)
    args = ["--all", "-"]
    output = os.path.join(root, "killed.jsonl")
    process = runner(cli, ["--files-per-task", "1", "--output", output, *args],
                     stdin=subprocess.PIPE, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
    process.stdin.write(listing.encode())
    process.stdin.close()
    pids = worker_pids(process.stderr)
    expect("worker pids announced", len(pids), 2)
    if pids:
        time.sleep(1.0)  # tasks are running by now
        expect("runner still busy at the kill", process.poll(), None)
        os.kill(pids[0], signal.SIGKILL)
    process.stderr.read()
    expect("runner exit code after a killed worker", process.wait(timeout=TIMEOUT), 0)
    with open(output, encoding="utf-8", newline="") as f:
        got = f.read()
    want = batch_lines(cli, args, stdin=listing.encode())
    expect("records after a killed worker (count)", got.count("\n"), want.count("\n"))
    expect("records after a killed worker", stable(got), stable(want))


def stable(text):
    """Records with the --all part cut to its node labels: the views show ages
    of time stamps ("... ago"), which move between two runs."""
    records = []
    for line in text.split("\n")[:-1]:
        record = json.loads(line)
        if "all" in record:
            record["all"] = [node["label"] for node in record["all"]["nodes"]]
        records.append(record)
    return records


def main():
    try:
        import distributed  # noqa: F401 (Debian's python3-distributed)
    except ImportError:
        oracle.skip("Dask (python3-distributed) is missing")
    ctx = oracle.environment(needs_pefile=False)
    cli = os.path.abspath(ctx.torv.cli)
    corpus = os.path.abspath(ctx.corpus)
    corpus_paths = [os.path.abspath(entry.path) for entry in oracle.corpus_files(corpus)]
    if not corpus_paths:
        oracle.skip("the corpus holds no files")
    with tempfile.TemporaryDirectory() as root:
        bad = os.path.join(root, "bad")
        os.makedirs(bad)
        open(os.path.join(bad, "empty.bin"), "wb").close()
        os.symlink(os.path.join(bad, "nowhere"), os.path.join(bad, "dangling"))
        os.symlink(corpus_paths[0], os.path.join(bad, "out-of-folder"))
        with open(os.path.join(bad, "empty.bin"), "rb") as f:
            f.read()  # settles the access time the report shows
        check_same_records(cli, corpus, bad)
        check_killed_worker(cli, corpus_paths, root)
    for failure in failures:
        print("BAD " + failure)
    print(f"{len(failures)} disagreements")
    sys.exit(1 if failures else 0)


if __name__ == "__main__":
    main()
