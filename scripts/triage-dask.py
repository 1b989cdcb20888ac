#!/usr/bin/python3
"""Runs `torv-cli --batch` over a corpus on a Dask cluster.

    scripts/triage-dask.py [--scheduler ADDRESS | --workers N] [--cli TORV_CLI]
                           [--output FILE] [--files-per-task K] [batch options] PATH...

PATH is a file, a folder or "-" (one path per line on standard input), as for
`torv-cli --batch`; every worker must reach the files under the same paths (a
shared file system). torv-cli lists the inputs once here; the list is cut into
tasks of K paths; each task runs `torv-cli --batch -` on a worker with the
task's paths on its standard input. The records are written in input order to
standard output, or appended to --output FILE, and are those of the
single-machine batch. Paths travel as torv-cli writes them: a file name that
is not UTF-8 holds lone surrogates (Python's "surrogateescape") and goes back
to torv-cli as the same bytes. A task whose worker dies is run again elsewhere (Dask's
allowed failures); a task that fails for good gives an error record for each
of its paths. Without --scheduler a local cluster of --workers processes (on
127.0.0.1 only) runs the tasks.
"""
import argparse
import json
import os
import re
import shutil
import subprocess
import sys
import time

from dask.distributed import Client, LocalCluster

HERE = os.path.dirname(os.path.abspath(__file__))


def default_cli():
    built = os.path.join(HERE, "..", "build", "linux", "cli", "torv-cli")
    return os.path.abspath(built) if os.path.exists(built) else (shutil.which("torv-cli") or "torv-cli")


def parse_arguments(argv):
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("paths", nargs="+", metavar="PATH")
    where = parser.add_mutually_exclusive_group()
    where.add_argument("--scheduler", help="address of a running Dask scheduler (tcp://HOST:8786)")
    where.add_argument("--workers", type=int, default=os.cpu_count() or 1, help="local cluster size")
    parser.add_argument("--cli", default=default_cli(), help="torv-cli on every worker (same path everywhere)")
    parser.add_argument("--output", help="append the records to this file instead of standard output")
    parser.add_argument("--files-per-task", type=int, default=32)
    parser.add_argument("--jobs-per-task", type=int, default=1, help="--jobs of each torv-cli")
    parser.add_argument("--retries", type=int, default=3, help="extra tries of a task that raised")
    parser.add_argument("--report", action="store_true")
    parser.add_argument("--all", action="store_true")
    parser.add_argument("--node", action="append", default=[])
    parser.add_argument("--max-seconds", type=int, default=60)
    parser.add_argument("--max-bytes", type=int)
    parser.add_argument("--system-dir", action="append", default=[])
    parser.add_argument("--suspicious")
    parser.add_argument("--min-length", type=int)
    parser.add_argument("--yara", action="append", default=[], help="YARA rules file or folder (same path on every worker)")
    parser.add_argument("--yara-timeout", type=int)
    parser.add_argument("--identification-rules", help="the Identification node's rule set (same path on every worker)")
    args = parser.parse_args(argv)
    if args.files_per_task < 1 or args.jobs_per_task < 1 or (args.workers is not None and args.workers < 1):
        parser.error("counts must be at least 1")
    if args.all and args.node:
        parser.error("--all and --node exclude each other")
    return args


def batch_options(args):
    options = ["--max-seconds", str(args.max_seconds), "--jobs", str(args.jobs_per_task)]
    if args.report:
        options.append("--report")
    if args.all:
        options.append("--all")
    for label in args.node:
        options += ["--node", label]
    if args.max_bytes is not None:
        options += ["--max-bytes", str(args.max_bytes)]
    for folder in args.system_dir:
        options += ["--system-dir", folder]
    if args.suspicious:
        options += ["--suspicious", args.suspicious]
    if args.min_length is not None:
        options += ["--min-length", str(args.min_length)]
    for rules in args.yara:
        options += ["--yara", rules]
    if args.yara_timeout is not None:
        options += ["--yara-timeout", str(args.yara_timeout)]
    if args.identification_rules:
        options += ["--identification-rules", args.identification_rules]
    return options


def list_inputs(cli, paths):
    """One JSON line per input, from torv-cli itself: its walk of the folders."""
    stdin = sys.stdin.buffer.read() if "-" in paths else None
    listed = subprocess.run([cli, "--batch", "--list", *paths], input=stdin, stdout=subprocess.PIPE, check=True)
    return [json.loads(line) for line in listed.stdout.decode("utf-8").splitlines() if line]


LONE_SURROGATE = re.compile("[\ud800-\udfff]")


def error_line(path, reason):
    """An error record as torv-cli writes it: a lone surrogate of a path stays
    an escape ("\\udcff"), other text is plain UTF-8."""
    text = json.dumps({"path": path, "error": reason}, ensure_ascii=False)
    return LONE_SURROGATE.sub(lambda m: "\\u%04x" % ord(m.group()), text) + "\n"


def path_bytes(path):
    return path.encode("utf-8", "surrogateescape")


def on_a_line(path):
    """True when `--batch -` reads the path back from a line unchanged."""
    return "\n" not in path and not path.endswith("\r")


def run_task(cli, options, paths, max_seconds):
    """On a worker: the records of `paths`, in their order, as text lines.
    The paths go on torv-cli's standard input, one a line, except those that
    a line cannot hold (a line break in them), which go as arguments."""
    stdin = b"".join(path_bytes(p) + b"\n" for p in paths if on_a_line(p))
    rest = [path_bytes(p) for p in paths if not on_a_line(p)]
    # The batch bounds each file; this bounds the whole task on top of it.
    limit = max_seconds * len(paths) + 120
    done = subprocess.run([cli, "--batch", "-", *options, "--", *rest], input=stdin, stdout=subprocess.PIPE,
                          stderr=subprocess.DEVNULL, timeout=limit)
    by_path = {}
    # Records end at "\n" only: U+2028 and the like may stand in their strings.
    for line in done.stdout.decode("utf-8", errors="replace").split("\n")[:-1]:
        line += "\n"
        try:
            by_path.setdefault(json.loads(line)["path"], []).append(line)
        except (ValueError, KeyError, TypeError):
            continue
    lines = []
    for path in paths:
        found = by_path.get(path)
        lines.append(found.pop(0) if found else error_line(path, f"no record from torv-cli (exit code {done.returncode})"))
    return lines


def make_tasks(listed, size):
    """Slots in input order: a ready line, or (task number, position)."""
    slots, tasks, current = [], [], []
    for entry in listed:
        if "error" in entry:
            slots.append(error_line(entry["path"], entry["error"]))
            continue
        if len(current) == size:
            tasks.append(current)
            current = []
        slots.append((len(tasks), len(current)))
        current.append(entry["path"])
    if current:
        tasks.append(current)
    return slots, tasks


def start_client(args):
    if args.scheduler:
        return Client(args.scheduler), None
    cluster = LocalCluster(n_workers=args.workers, threads_per_worker=1, processes=True, host="127.0.0.1",
                           dashboard_address=None)
    client = Client(cluster)
    pids = sorted(client.run(os.getpid).values())
    print(f"triage-dask: local cluster of {args.workers} workers, pids {' '.join(map(str, pids))}",
          file=sys.stderr, flush=True)
    return client, cluster


def gather(client, futures, tasks):
    results = []
    for future, paths in zip(futures, tasks):
        try:
            results.append(future.result())
        except Exception as e:  # the task failed for good: every path still gets a record
            results.append([error_line(p, f"task failed: {type(e).__name__}: {e}") for p in paths])
    return results


def write_records(output, slots, results):
    """Writes the records in input order; returns the number of error records."""
    out = open(output, "a", encoding="utf-8", newline="") if output else sys.stdout
    errors = 0
    try:
        for slot in slots:
            line = slot if isinstance(slot, str) else results[slot[0]][slot[1]]
            errors += "error" in json.loads(line)
            out.write(line)
        out.flush()
    finally:
        if output:
            out.close()
    return errors


def main(argv):
    args = parse_arguments(argv)
    started = time.monotonic()
    listed = list_inputs(args.cli, args.paths)
    slots, tasks = make_tasks(listed, args.files_per_task)
    client, cluster = start_client(args)
    try:
        options = batch_options(args)
        futures = [client.submit(run_task, args.cli, options, paths, args.max_seconds, pure=False,
                                 retries=args.retries) for paths in tasks]
        print(f"triage-dask: {len(listed)} inputs in {len(tasks)} tasks", file=sys.stderr, flush=True)
        results = gather(client, futures, tasks)
    finally:
        client.close()
        if cluster is not None:
            cluster.close()
    errors = write_records(args.output, slots, results)
    seconds = time.monotonic() - started
    print(f"triage-dask: {len(slots)} records ({errors} errors), {seconds:.1f} s, "
          f"{len(slots) / seconds if seconds else 0:.1f} files/s", file=sys.stderr)
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
