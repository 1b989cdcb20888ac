#!/usr/bin/python3
"""Every link of the README and of docs/*.md leads somewhere, and every topic
file under docs/ is one link away from the README.

A relative link must name an existing file; a "#fragment" must match a
heading of its target as GitHub turns headings into anchors (lower case,
punctuation dropped, spaces to hyphens). Links to web addresses are not
fetched.

    check_doc_links.py [SOURCE_ROOT]
"""
import os
import re
import sys

LINK = re.compile(r"!?\[[^\]]*\]\(([^)\s]+)\)")
FENCE = re.compile(r"^```.*?^```", re.S | re.M)


def anchors(path):
    with open(path, encoding="utf-8") as f:
        text = FENCE.sub("", f.read())
    found = set()
    for heading in re.findall(r"^#+\s+(.*?)\s*$", text, re.M):
        slug = re.sub(r"[^\w\- ]", "", heading.strip().lower()).replace(" ", "-")
        found.add(slug)
    return found


def links(path):
    with open(path, encoding="utf-8") as f:
        return LINK.findall(FENCE.sub("", f.read()))


def main():
    root = os.path.abspath(sys.argv[1] if len(sys.argv) > 1 else os.path.join(os.path.dirname(__file__), "..", ".."))
    docs = os.path.join(root, "docs")
    pages = [os.path.join(root, "README.md")] + sorted(
        os.path.join(docs, n) for n in os.listdir(docs) if n.endswith(".md"))
    faults = []
    for page in pages:
        for link in links(page):
            if re.match(r"^[a-z]+:", link):
                continue
            target, _, fragment = link.partition("#")
            path = os.path.normpath(os.path.join(os.path.dirname(page), target)) if target else page
            where = os.path.relpath(page, root)
            if not os.path.exists(path):
                faults.append("%s: %s names no file" % (where, link))
            elif fragment and path.endswith(".md") and fragment not in anchors(path):
                faults.append("%s: %s names no heading of %s" % (where, link, os.path.relpath(path, root)))
    linked = {os.path.normpath(os.path.join(root, l.partition("#")[0])) for l in links(pages[0])}
    for page in pages[1:]:
        if page not in linked:
            faults.append("README.md does not link %s" % os.path.relpath(page, root))
    for fault in faults:
        print(fault)
    print("%d pages, %d faults" % (len(pages), len(faults)))
    return 1 if faults else 0


if __name__ == "__main__":
    sys.exit(main())
