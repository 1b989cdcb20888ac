#!/usr/bin/python3
"""Runs one corpus check for CTest: TORV_CORPUS_DIR defaults to the folder
the build was configured with (build/corpus) unless the caller set it.

    run_check.py DEFAULT_CORPUS_DIR CHECK.py [ARGUMENT...]

The arguments after the check's path are passed on to it.
"""
import os
import sys

if len(sys.argv) < 3:
    print("usage: run_check.py DEFAULT_CORPUS_DIR CHECK.py [ARGUMENT...]", file=sys.stderr)
    sys.exit(2)
default_corpus, script, arguments = sys.argv[1], sys.argv[2], sys.argv[3:]
if not os.environ.get("TORV_CORPUS_DIR") and default_corpus:
    os.environ["TORV_CORPUS_DIR"] = default_corpus
sys.stdout.flush()
os.execv(sys.executable, [sys.executable, script, *arguments])
