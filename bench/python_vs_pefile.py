#!/usr/bin/python3
"""The torv Python module against pefile, side by side in one run, one core.

1. Over Wine's 64-bit DLLs: torv.open(f) and reading every row of the
   import, export and section views (the import rows' lower lists too),
   against pefile.PE(f) reading DIRECTORY_ENTRY_IMPORT (with every imported
   function), DIRECTORY_ENTRY_EXPORT (every symbol) and sections.
2. On mshtml.dll: every node of the tree but the string nodes, upper lists
   and every row's lower list, as records, against pefile's PE() plus
   dump_dict().

    PYTHONPATH=build/linux/python bench/python_vs_pefile.py [--runs 3] [--limit N] [DIR]

DIR defaults to Wine's 64-bit Windows folder. Prints files per second and
seconds, best of --runs; a measurement, not a test.
"""
import argparse
import glob
import os
import sys
import time

import pefile

import torv

WINE_DIR = "/usr/lib/x86_64-linux-gnu/wine/x86_64-windows"
STRING_NODES = {"Strings in file", "ASCII", "UNICODE", "URL", "Registry", "Suspicious"}


def torv_lists(path):
    doc = torv.open(path)
    rows = 0
    for label in ("DIRECTORY_ENTRY_IMPORT", "DIRECTORY_ENTRY_EXPORT", "Section Headers"):
        if label not in doc:
            continue
        view = doc[label]
        for row in view:
            rows += 1
            if label == "DIRECTORY_ENTRY_IMPORT":
                lower = view.lower(row)
                rows += len(lower) if lower else 0
        own = view.lower()
        rows += len(own) if own else 0
    return rows


def pefile_lists(path):
    pe = pefile.PE(path, fast_load=False)
    rows = len(pe.sections)
    for entry in getattr(pe, "DIRECTORY_ENTRY_IMPORT", []):
        rows += 1 + sum(1 for _ in entry.imports)
    export = getattr(pe, "DIRECTORY_ENTRY_EXPORT", None)
    if export:
        rows += sum(1 for _ in export.symbols)
    pe.close()
    return rows


def torv_all_records(path):
    doc = torv.open(path)
    records = 0
    for node in doc.tree:
        if node.label in STRING_NODES:
            continue
        view = node.view()
        records += len(view.to_records())
        own = view.lower()
        if own:
            records += len(own.to_records())
        for row in view:
            lower = view.lower(row)
            if lower:
                records += len(lower.to_records())
    return records


def pefile_dump_dict(path):
    pe = pefile.PE(path)
    dumped = pe.dump_dict()
    pe.close()
    return len(dumped)


def best_of(runs, work):
    best = None
    for _ in range(runs):
        start = time.perf_counter()
        result = work()
        elapsed = time.perf_counter() - start
        best = elapsed if best is None or elapsed < best else best
    return best, result


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("folder", nargs="?", default=WINE_DIR)
    parser.add_argument("--runs", type=int, default=3)
    parser.add_argument("--limit", type=int, default=0, help="only the first N DLLs")
    args = parser.parse_args()
    files = sorted(glob.glob(os.path.join(args.folder, "*.dll")))
    if args.limit:
        files = files[:args.limit]
    if not files:
        sys.exit("no DLLs in %s (install wine64)" % args.folder)
    os.sched_setaffinity(0, {min(os.sched_getaffinity(0))})  # one core for both

    def over(reader):
        return lambda: sum(reader(f) for f in files)

    t_torv, rows_torv = best_of(args.runs, over(torv_lists))
    t_pe, rows_pe = best_of(args.runs, over(pefile_lists))
    print("%d DLLs, import/export/section rows: torv %.1f files/s (%.2f s, %d rows), "
          "pefile %.1f files/s (%.2f s, %d entries): %.1f x"
          % (len(files), len(files) / t_torv, t_torv, rows_torv, len(files) / t_pe, t_pe, rows_pe, t_pe / t_torv))

    mshtml = os.path.join(args.folder, "mshtml.dll")
    if os.path.exists(mshtml):
        t_torv, records = best_of(args.runs, lambda: torv_all_records(mshtml))
        t_pe, _ = best_of(args.runs, lambda: pefile_dump_dict(mshtml))
        print("mshtml.dll, every view but the strings as records: torv %.2f s (%d records), "
              "pefile PE()+dump_dict() %.2f s: %.1f x" % (t_torv, records, t_pe, t_pe / t_torv))


if __name__ == "__main__":
    main()
