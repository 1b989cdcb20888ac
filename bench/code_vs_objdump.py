#!/usr/bin/python3
"""Measures the code nodes side by side with GNU objdump in one run and
prints the ratios; it asserts nothing (benchmarks measure, tests assert).

    bench/code_vs_objdump.py [--cli build/linux/cli/torv-cli] [--runs 3] [FILE]

1. `torv-cli FILE --node "Import references"` (every function of the function
   table, the functions they reach and a sweep of the executable sections)
   against `x86_64-w64-mingw32-objdump -d FILE` over the same code, on Wine's
   mshtml.dll unless FILE is given: wall time and peak memory, against the
   bound of the file size plus 64 MB.
2. One function's lower list of 10,000 instructions:
   build/linux/bench/torv_code_bench (Google Benchmark).

Each figure is the best of --runs runs; output goes to /dev/null. Peak memory
is the child's maximum resident set (wait4). Run it with /usr/bin/python3.
"""
import argparse
import os
import subprocess
import sys
import time

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(HERE)
MSHTML = "/usr/lib/x86_64-linux-gnu/wine/x86_64-windows/mshtml.dll"
MB = 1024 * 1024


def run_once(argv):
    with open(os.devnull, "wb") as sink:
        start = time.perf_counter()
        child = subprocess.Popen(argv, stdout=sink, stderr=subprocess.DEVNULL)
        _, status, usage = os.wait4(child.pid, 0)
        elapsed = time.perf_counter() - start
    if os.waitstatus_to_exitcode(status) != 0:
        raise SystemExit("failed: %s" % " ".join(argv))
    return elapsed, usage.ru_maxrss * 1024


def best(argv, runs):
    results = [run_once(argv) for _ in range(runs)]
    return min(r[0] for r in results), max(r[1] for r in results)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--cli", default=os.path.join(ROOT, "build/linux/cli/torv-cli"))
    parser.add_argument("--runs", type=int, default=3)
    parser.add_argument("file", nargs="?", default=MSHTML)
    args = parser.parse_args()
    size = os.path.getsize(args.file)
    ours, ours_memory = best([args.cli, args.file, "--node", "Import references"], args.runs)
    theirs, theirs_memory = best(["x86_64-w64-mingw32-objdump", "-d", "-M", "intel", args.file], args.runs)
    print("Import references, %s (%.1f MB)" % (os.path.basename(args.file), size / MB))
    print("  torv-cli  %.2f s, %.0f MB (bound %.0f MB)" % (ours, ours_memory / MB, (size + 64 * MB) / MB))
    print("  objdump   %.2f s, %.0f MB" % (theirs, theirs_memory / MB))
    print("  ratio     %.1f x faster" % (theirs / ours))
    bench = os.path.join(ROOT, "build/linux/bench/torv_code_bench")
    if os.access(bench, os.X_OK):
        subprocess.run([bench, "--benchmark_filter=LowerList"], check=False)
    return 0


if __name__ == "__main__":
    sys.exit(main())
