#!/usr/bin/python3
"""The include graph of the product's sources runs only downwards.

    shells              app/ cli/ dossier/ plugins/ net/ hexedit/ python/
    platform impls      platform/common/ platform/posix/ platform/win32/
      (chosen at link time; like a shell they may use the core's readers)
    dispatch/           the tree builder, node dispatch and row details
    view families       views/ scans/ identify/ code/ pictures/
    decoders/           shared decoders the families use
    document/           FileImage, result lists, marks, tree model, editing
    platform seam       platform/*.h

A file may include its own layer and the layers below it; a view family
includes no other family; the hex editor includes nothing of the app. Tests,
fuzz targets and benchmarks may include anything.

    check_layers.py [SOURCE_ROOT]
"""
import os
import re
import sys

FAMILIES = ("views", "scans", "identify", "code", "pictures")
SHELLS = ("app", "cli", "dossier", "plugins", "net", "hexedit", "python")
FREE = ("tests", "fuzz", "bench", "build", "scripts", "cmake", "docs")
SOURCE = re.compile(r"\.(c|cc|cpp|h|hpp|rc)$")
INCLUDE = re.compile(r'^\s*#\s*include\s+"([^"]+)"', re.M)


def part_of(path):
    """The layer name of a repository-relative path."""
    top = path.split("/", 1)[0]
    if top == "platform":
        return "platform seam" if path.count("/") == 1 else "platform impl"
    if top in FAMILIES:
        return "family " + top
    if top in ("document", "decoders", "dispatch"):
        return top
    if top in SHELLS:
        return "hexedit" if top == "hexedit" else "shell"
    return None


CORE_BELOW = {
    "platform seam": {"platform seam"},
    "document": {"platform seam", "document"},
    "decoders": {"platform seam", "document", "decoders"},
}


def allowed(source, target):
    """True when the layer `source` may include from the layer `target`."""
    if source in CORE_BELOW:
        return target in CORE_BELOW[source]
    if source.startswith("family "):
        return target in CORE_BELOW["decoders"] or target == source
    if source == "dispatch":
        return target in CORE_BELOW["decoders"] or target.startswith("family ") or target == "dispatch"
    if source == "platform impl":
        return target in ("platform seam", "platform impl", "document", "decoders")
    if source == "hexedit":
        return target != "shell"  # the app, torv-cli and the plug-ins are not the hex editor's
    return True  # shells


def main():
    root = os.path.abspath(sys.argv[1] if len(sys.argv) > 1 else os.path.join(os.path.dirname(__file__), "..", ".."))
    faults = []
    for folder, dirs, files in os.walk(root):
        rel_folder = os.path.relpath(folder, root)
        if rel_folder == ".":
            dirs[:] = [d for d in dirs if d not in FREE and not d.startswith(".")]
            continue
        for name in files:
            if not SOURCE.search(name):
                continue
            rel = os.path.normpath(os.path.join(rel_folder, name)).replace(os.sep, "/")
            source = part_of(rel)
            if source is None:
                continue
            with open(os.path.join(folder, name), encoding="utf-8", errors="replace") as f:
                text = f.read()
            for include in INCLUDE.findall(text):
                if "/" not in include:
                    continue  # a header beside the file, or a system one
                target = part_of(include)
                if target is not None and not allowed(source, target):
                    faults.append("%s (%s) includes %s (%s)" % (rel, source, include, target))
    for fault in faults:
        print("arrow up: " + fault)
    print("%d arrows up" % len(faults))
    return 1 if faults else 0


if __name__ == "__main__":
    sys.exit(main())
