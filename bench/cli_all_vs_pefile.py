#!/usr/bin/python3
"""Measures `torv-cli FILE --all` (text and JSON, output discarded) against a
full pefile parse of the same file (`pefile.PE(FILE)`, every directory), on
large real files; prints the wall-clock times and the ratio. It measures and
asserts nothing.

    bench/cli_all_vs_pefile.py [--cli build/linux/cli/torv-cli] [--runs 3] [FILE...]

Default files: Wine's 64-bit mshtml.dll and the corpus's mscorlib.dll and
msvcp_win.dll. Run it with Debian's /usr/bin/python3 (python3-pefile).
"""
import argparse
import os
import subprocess
import sys
import time

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(HERE)
DEFAULT_FILES = [
    "/usr/lib/x86_64-linux-gnu/wine/x86_64-windows/mshtml.dll",
    os.path.join(ROOT, "build/corpus/deb_libmono-corlib4.5-dll_mscorlib.dll"),
    os.path.join(ROOT, "build/corpus/deb_libwine_msvcp_win.dll"),
]


def best_of(runs, action):
    times = []
    for _ in range(runs):
        start = time.perf_counter()
        action()
        times.append(time.perf_counter() - start)
    return min(times)


def run_cli(cli, path, *extra):
    with open(os.devnull, "wb") as sink:
        subprocess.run([cli, path, "--all", "--no-color", *extra], stdout=sink, check=True)


def run_pefile(path):
    # In a fresh interpreter, as an analyst would run it.
    subprocess.run([sys.executable, "-c", "import pefile, sys; pefile.PE(sys.argv[1])", path], check=True)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--cli", default=os.path.join(ROOT, "build/linux/cli/torv-cli"))
    parser.add_argument("--runs", type=int, default=3)
    parser.add_argument("files", nargs="*")
    args = parser.parse_args()
    files = [f for f in (args.files or DEFAULT_FILES) if os.path.isfile(f)]
    print("%-40s %10s %10s %10s %10s %8s" % ("file", "MB", "cli text", "cli json", "pefile", "ratio"))
    for path in files:
        text = best_of(args.runs, lambda: run_cli(args.cli, path))
        json = best_of(args.runs, lambda: run_cli(args.cli, path, "--json"))
        pe = best_of(args.runs, lambda: run_pefile(path))
        ratio = pe / max(text, json)
        print("%-40s %10.1f %9.3fs %9.3fs %9.3fs %7.1fx" % (os.path.basename(path)[-40:], os.path.getsize(path) / 1e6,
                                                             text, json, pe, ratio))


if __name__ == "__main__":
    main()
