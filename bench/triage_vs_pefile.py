#!/usr/bin/python3
"""Corpus triage speed: `torv-cli --batch --report --jobs N` against a Python
multiprocessing pool of N doing, per file, a full pefile parse with its import
hash, MD5/SHA-1/SHA-256 (hashlib) and ssdeep. Optionally the same batch
through scripts/triage-dask.py on a local cluster of N workers.

    bench/triage_vs_pefile.py --cli build/linux/cli/torv-cli [--jobs 2] [--dask] [DIR]

DIR defaults to Wine's 64-bit Windows folder. Prints files per second of each
run; a measurement, not a test.
"""
import argparse
import hashlib
import multiprocessing
import os
import subprocess
import sys
import tempfile
import time

import pefile
import ssdeep

WINE_DIR = "/usr/lib/x86_64-linux-gnu/wine/x86_64-windows"
HERE = os.path.dirname(os.path.abspath(__file__))


def files_under(folder):
    out = []
    for root, dirs, names in os.walk(folder):
        dirs.sort()
        for name in sorted(names):
            path = os.path.join(root, name)
            if os.path.isfile(path) and not os.path.islink(path):
                out.append(path)
    return out


def pefile_facts(path):
    with open(path, "rb") as f:
        data = f.read()
    facts = {
        "md5": hashlib.md5(data).hexdigest(),
        "sha1": hashlib.sha1(data).hexdigest(),
        "sha256": hashlib.sha256(data).hexdigest(),
        "ssdeep": ssdeep.hash(data),
    }
    try:
        pe = pefile.PE(data=data)
        facts["imphash"] = pe.get_imphash()
        pe.close()
    except pefile.PEFormatError as e:
        facts["error"] = str(e)
    return path, facts


def run_pool(paths, jobs):
    start = time.monotonic()
    with multiprocessing.Pool(jobs) as pool:
        done = sum(1 for _ in pool.imap_unordered(pefile_facts, paths, chunksize=4))
    return done, time.monotonic() - start


def count_lines(path):
    with open(path, "rb") as f:
        return sum(1 for line in f if line.endswith(b"\n"))


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("folder", nargs="?", default=WINE_DIR)
    parser.add_argument("--cli", required=True, help="the torv-cli to measure")
    parser.add_argument("--jobs", type=int, default=2)
    parser.add_argument("--dask", action="store_true", help="also time scripts/triage-dask.py")
    parser.add_argument("--rounds", type=int, default=3, help="runs of each; the best counts")
    args = parser.parse_args()

    paths = files_under(args.folder)
    size = sum(os.path.getsize(p) for p in paths)
    print(f"{len(paths)} files, {size / 1e6:.1f} MB, jobs {args.jobs}, best of {args.rounds}")
    with tempfile.TemporaryDirectory() as tmp:
        listing = os.path.join(tmp, "paths.txt")
        with open(listing, "w") as f:
            f.write("".join(p + "\n" for p in paths))
        runs = {}

        def measure(name, run):
            best = None
            for _ in range(args.rounds):
                done, seconds = run()
                if best is None or seconds < best[1]:
                    best = (done, seconds)
            runs[name] = best
            print(f"{name:38s} {best[0]:5d} files {best[1]:7.2f} s {best[0] / best[1]:8.1f} files/s", flush=True)

        def batch():
            out = os.path.join(tmp, "batch.jsonl")
            if os.path.exists(out):
                os.remove(out)
            return run_listing(args.cli, listing, out, args.jobs)

        measure(f"pefile+hashlib+ssdeep pool of {args.jobs}", lambda: run_pool(paths, args.jobs))
        measure(f"torv-cli --batch --report --jobs {args.jobs}", batch)
        if args.dask:
            def dask():
                out = os.path.join(tmp, "dask.jsonl")
                if os.path.exists(out):
                    os.remove(out)
                start = time.monotonic()
                with open(listing, "rb") as stdin:
                    subprocess.run([sys.executable, os.path.join(HERE, "..", "scripts", "triage-dask.py"),
                                    "--cli", args.cli, "--workers", str(args.jobs), "--output", out,
                                    "--report", "-"], stdin=stdin, check=True, stdout=subprocess.DEVNULL)
                return count_lines(out), time.monotonic() - start
            measure(f"triage-dask.py --workers {args.jobs} --report", dask)
        pool = runs[f"pefile+hashlib+ssdeep pool of {args.jobs}"]
        torv = runs[f"torv-cli --batch --report --jobs {args.jobs}"]
        print(f"torv-cli / pefile pool: {(torv[0] / torv[1]) / (pool[0] / pool[1]):.2f} x the files per second")


def run_listing(cli, listing, out, jobs):
    start = time.monotonic()
    with open(listing, "rb") as stdin:
        subprocess.run([cli, "--batch", "--report", "--jobs", str(jobs), "--output", out, "-"],
                       stdin=stdin, check=True, stdout=subprocess.DEVNULL)
    return count_lines(out), time.monotonic() - start


if __name__ == "__main__":
    main()
