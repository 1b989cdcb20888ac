#!/usr/bin/env python3
"""Runs a command while the loopback fake server runs, then stops the server.

  run_with_server.py WORK_DIR -- COMMAND [ARGS...]

The command gets TORV_TEST_SERVER_DIR (routes.json, requests.log, ca.der),
TORV_TEST_SERVER_PORT and TORV_TEST_UNTRUSTED_PORT. Exit code: the command's.
"""
import os
import shutil
import subprocess
import sys
import time

here = os.path.dirname(os.path.abspath(__file__))
work = os.path.abspath(sys.argv[1])
command = sys.argv[sys.argv.index("--") + 1:]
shutil.rmtree(work, ignore_errors=True)
os.makedirs(work)
port_file = os.path.join(work, "port")
server = subprocess.Popen([sys.executable, os.path.join(here, "fake_server.py"), "--dir", work,
                           "--port-file", port_file, "--ca-dir", os.path.join(os.path.dirname(work), "test-ca"),
                           "--lifetime", "900"])
try:
    deadline = time.time() + 60
    while not os.path.exists(port_file):
        if server.poll() is not None or time.time() > deadline:
            print("run_with_server: the fake server did not start", file=sys.stderr)
            sys.exit(1)
        time.sleep(0.1)
    ports = open(port_file).read().split()
    env = dict(os.environ, TORV_TEST_SERVER_DIR=work, TORV_TEST_SERVER_PORT=ports[0],
               TORV_TEST_UNTRUSTED_PORT=ports[1])
    sys.exit(subprocess.call(command, env=env))
finally:
    server.terminate()
    try:
        server.wait(10)
    except subprocess.TimeoutExpired:
        server.kill()
