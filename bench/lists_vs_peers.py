#!/usr/bin/python3
"""Measures TORV's big lists side by side with peers in one run and prints the
ratios; it asserts nothing (benchmarks measure, tests assert).

    bench/lists_vs_peers.py [--cli build/linux/cli/torv-cli] [--runs 3] [--skip-hostile] [--skip-window]
                            [--only-open]

1. `torv-cli FILE --node ASCII` against GNU `strings -a -n 2 -t x FILE` on
   Wine's mshtml.dll (the same 1.1 million strings).
2. `torv-cli FILE --all` (text and JSON) against pefile `PE(FILE)` followed by
   `dump_info()` (Debian's python3-pefile, a fresh interpreter per run), on
   Wine's mshtml.dll and shell32.dll; wall time and peak memory.
3. Every string node on a hostile file made here: a valid PE (the corpus's
   t64.exe) followed by "AB\\0" repeated to 60 MB (20 million two-letter
   strings); time and peak memory against the bound of twice the file size
   plus 64 MB, and GNU strings on the same file for scale.
4. Filter and sort of one million rows: build/linux/bench/torv_bench.
5. With the win64 build and wine: selecting "ASCII" against selecting
   "Section Headers" on mshtml.dll in the real window (torv-shot.exe).
6. Opening: `torv-cli FILE --node "DOS Header"` (open, tree, the first view)
   on mshtml.dll and on a 430 MB file made here (mshtml.dll padded with
   zeros), wall and CPU time and peak memory, beside `cat FILE` for scale.

Each figure is the best of --runs runs; output of every program goes to
/dev/null. Peak memory is the child's maximum resident set (wait4).
Run it with Debian's /usr/bin/python3.
"""
import argparse
import json
import os
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(HERE)
WINE_DLLS = "/usr/lib/x86_64-linux-gnu/wine/x86_64-windows"
MSHTML = os.path.join(WINE_DLLS, "mshtml.dll")
SHELL32 = os.path.join(WINE_DLLS, "shell32.dll")
HOSTILE_PREFIX = os.path.join(ROOT, "build/corpus/deb_python3-distlib_t64.exe")
STRING_NODES = ["Strings in file", "ASCII", "UNICODE", "URL", "Registry", "Suspicious"]
MB = 1024 * 1024


def run_once(argv, env=None):
    """Wall seconds and peak resident bytes of one run, output discarded."""
    with open(os.devnull, "wb") as sink:
        start = time.perf_counter()
        child = subprocess.Popen(argv, stdout=sink, stderr=subprocess.DEVNULL, env=env)
        _, status, usage = os.wait4(child.pid, 0)
        elapsed = time.perf_counter() - start
    if os.waitstatus_to_exitcode(status) != 0:
        raise SystemExit("failed: %s" % " ".join(argv))
    return elapsed, usage.ru_maxrss * 1024


def best(runs, argv, env=None):
    results = [run_once(argv, env) for _ in range(runs)]
    return min(r[0] for r in results), max(r[1] for r in results)


def pefile_argv(path):
    return [sys.executable, "-c", "import pefile, sys; pefile.PE(sys.argv[1]).dump_info()", path]


def ratio_line(label, ours, peer, peer_name):
    print("  %-34s %8.3f s   %-28s %8.3f s   ratio %5.2f x" % (label, ours, peer_name, peer, peer / ours))


def node_ascii(args):
    print("\n1. --node ASCII against GNU strings -a -n 2 -t x (mshtml.dll, %.1f MB)" % (os.path.getsize(MSHTML) / 1e6))
    ours, ours_mem = best(args.runs, [args.cli, MSHTML, "--node", "ASCII"])
    gnu, gnu_mem = best(args.runs, ["strings", "-a", "-n", "2", "-t", "x", MSHTML])
    print("  torv-cli %.3f s, %.0f MB; GNU strings %.3f s, %.1f MB; torv-cli takes %.2f x the time of GNU strings"
          % (ours, ours_mem / MB, gnu, gnu_mem / MB, ours / gnu))


def all_nodes(args):
    print("\n2. --all against pefile PE() + dump_info()")
    for path in (MSHTML, SHELL32):
        size = os.path.getsize(path)
        text, text_mem = best(args.runs, [args.cli, path, "--all", "--no-color"])
        js, js_mem = best(args.runs, [args.cli, path, "--all", "--json"])
        pe, pe_mem = best(args.runs, pefile_argv(path))
        name = os.path.basename(path)
        print("  %s (%.1f MB): pefile %.3f s, %.0f MB" % (name, size / 1e6, pe, pe_mem / MB))
        for label, seconds, memory in (("text", text, text_mem), ("JSON", js, js_mem)):
            print("    --all %-4s %.3f s, %.0f MB (file + %.0f MB): %.2f x faster than pefile"
                  % (label, seconds, memory / MB, (memory - size) / MB, pe / seconds))


def hostile(args):
    if not os.path.isfile(HOSTILE_PREFIX):
        print("\n3. skipped: %s is missing (fetch the corpus)" % HOSTILE_PREFIX)
        return
    with tempfile.TemporaryDirectory() as folder:
        path = os.path.join(folder, "ab60.exe")
        with open(HOSTILE_PREFIX, "rb") as prefix, open(path, "wb") as out:
            head = prefix.read()
            out.write(head)
            out.write(b"AB\0" * ((60 * 1000 * 1000 - len(head)) // 3))
        size = os.path.getsize(path)
        bound = 2 * size + 64 * MB
        print("\n3. string nodes on a 60 MB file of 20 million strings (bound %.0f MB)" % (bound / MB))
        for node in STRING_NODES:
            seconds, memory = best(args.runs, [args.cli, path, "--node", node])
            print("  %-18s %6.2f s  %6.0f MB  %s" % (node, seconds, memory / MB,
                                                     "within the bound" if memory <= bound else "OVER THE BOUND"))
        seconds, memory = best(args.runs, [args.cli, path, "--node", "ASCII", "--filter", "nothing matches"])
        print("  %-18s %6.2f s  %6.0f MB" % ("ASCII, no match", seconds, memory / MB))
        gnu, _ = best(args.runs, ["strings", "-a", "-n", "2", "-t", "x", path])
        print("  GNU strings -a -n 2 -t x on the same file: %.2f s" % gnu)


def million_rows(args):
    bench = os.path.join(os.path.dirname(os.path.dirname(args.cli)), "bench", "torv_bench")
    print("\n4. one million rows: filter and sort (%s)" % bench)
    if not os.path.isfile(bench):
        print("  skipped: build the torv_bench target")
        return
    out = subprocess.run([bench, "--benchmark_filter=Refilter|Sort", "--benchmark_format=json"],
                         capture_output=True, text=True, check=True).stdout
    for item in json.loads(out)["benchmarks"]:
        print("  %-36s %8.2f ms" % (item["name"], item["real_time"]))


def opening(args):
    print("\n6. opening: --node \"DOS Header\" (open, tree, first view) beside cat")
    with tempfile.TemporaryDirectory() as folder:
        big = os.path.join(folder, "padded430.dll")
        with open(MSHTML, "rb") as source, open(big, "wb") as out:
            head = source.read()
            out.write(head)
            left = 430 * 1000 * 1000 - len(head)
            block = bytes(1 << 20)
            while left > 0:
                out.write(block[:min(left, len(block))])
                left -= len(block)
        for path in (MSHTML, big):
            runs = []
            for _ in range(args.runs):
                with open(os.devnull, "wb") as sink:
                    start = time.perf_counter()
                    child = subprocess.Popen([args.cli, path, "--node", "DOS Header"], stdout=sink)
                    _, status, usage = os.wait4(child.pid, 0)
                    runs.append((time.perf_counter() - start, usage.ru_utime + usage.ru_stime, usage.ru_maxrss * 1024))
                if os.waitstatus_to_exitcode(status) != 0:
                    raise SystemExit("failed: torv-cli %s" % path)
            cat, _ = best(args.runs, ["cat", path])
            print("  %-14s %6.0f MB: %.3f s wall, %.3f s CPU, %.0f MB peak; cat %.3f s"
                  % (os.path.basename(path), os.path.getsize(path) / 1e6, min(r[0] for r in runs),
                     min(r[1] for r in runs), max(r[2] for r in runs) / MB, cat))


def windows_path(path):
    return "Z:" + path.replace("/", "\\")


def window(args):
    shot = os.path.join(ROOT, "build/win64/app/torv-shot.exe")
    wine_run = os.path.join(ROOT, "scripts/wine-run")
    print("\n5. the window under wine: selecting a node (torv-shot.exe, mshtml.dll)")
    if not os.path.isfile(shot):
        print("  skipped: build the win64 preset (torv-shot.exe)")
        return
    subprocess.run(["bash", os.path.join(ROOT, "scripts/wine-prefix.sh")], check=True, stdout=subprocess.DEVNULL)
    times = {}
    with tempfile.TemporaryDirectory() as folder:
        for node in ("Section Headers", "ASCII"):
            picture = os.path.join(folder, "shot.bmp")
            times[node], _ = best(args.runs, [wine_run, shot, windows_path(picture), windows_path(MSHTML),
                                              "--node", node])
    print("  Section Headers %.2f s, ASCII %.2f s: ASCII costs %.2f s more"
          % (times["Section Headers"], times["ASCII"], times["ASCII"] - times["Section Headers"]))


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--cli", default=os.path.join(ROOT, "build/linux/cli/torv-cli"))
    parser.add_argument("--runs", type=int, default=3)
    parser.add_argument("--skip-hostile", action="store_true")
    parser.add_argument("--skip-window", action="store_true")
    parser.add_argument("--only-open", action="store_true", help="only 6., the opening figures")
    args = parser.parse_args()
    if args.only_open:
        opening(args)
        return
    node_ascii(args)
    all_nodes(args)
    if not args.skip_hostile:
        hostile(args)
    million_rows(args)
    if not args.skip_window:
        window(args)
    opening(args)


if __name__ == "__main__":
    main()
