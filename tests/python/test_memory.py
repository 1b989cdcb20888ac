"""Opening and dropping documents leaves the process's memory where it was."""
import gc
import os

import pytest

import torv

CYCLES = 1000
ALLOWED_GROWTH = 4 << 20  # bytes


def resident_bytes():
    with open("/proc/self/statm") as f:
        return int(f.read().split()[1]) * os.sysconf("SC_PAGE_SIZE")


def cycle(path, data):
    doc = torv.open(path)
    len(doc["DOS Header"])
    for row in doc["Section Headers"]:
        pass
    doc = torv.open(data=data)
    doc["Section Headers"].lower(0)
    doc.close()


def test_1000_open_and_drop_cycles_keep_memory(corpus):
    path = max(corpus, key=os.path.getsize)
    with open(path, "rb") as f:
        data = f.read()
    if "Section Headers" not in torv.open(path):
        pytest.skip("needs a PE file")
    for _ in range(50):  # the allocator's and the interpreter's own caches settle
        cycle(path, data)
    gc.collect()
    before = resident_bytes()
    for _ in range(CYCLES):
        cycle(path, data)
    gc.collect()
    grown = resident_bytes() - before
    assert grown < ALLOWED_GROWTH, "grew by %d bytes over %d cycles" % (grown, CYCLES)
