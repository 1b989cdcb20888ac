#!/usr/bin/env python3
"""A loopback HTTPS server for the Windows tests of the network features.

It makes a throwaway CA and a certificate for "localhost" with openssl,
listens on 127.0.0.1 (never any other address) on two ports, the second with
a self-signed certificate that nothing trusts, answers each path from a
routes file that the tests rewrite between cases, and logs every request
(request line and headers) as one JSON line. It stops by itself after
--lifetime seconds.

  fake_server.py --dir WORK --port-file FILE --ca-dir CA_DIR [--lifetime 900]

CA_DIR keeps the CA from run to run; WORK receives ca.der (the CA the tests
import into the prefix's root store), routes.json and requests.log. A route is {"status": 200, "body": "...",
"delay": seconds}; an unknown path gets 404.
"""
import argparse
import http.server
import json
import os
import ssl
import subprocess
import sys
import threading
import time


def make_certificates(work, ca_dir):
    os.makedirs(ca_dir, exist_ok=True)
    ca_key, ca_pem = os.path.join(ca_dir, "ca.key"), os.path.join(ca_dir, "ca.pem")
    key, csr, pem = (os.path.join(work, n) for n in ("server.key", "server.csr", "server.pem"))
    ext = os.path.join(work, "server.ext")
    run = lambda *a: subprocess.run(a, check=True, capture_output=True)
    # The CA outlives one run: a wine process builds its view of the root
    # store once, so the CA that the tests trust must not change under it.
    if not (os.path.exists(ca_key) and os.path.exists(ca_pem)) or subprocess.run(
            ["openssl", "x509", "-checkend", "86400", "-noout", "-in", ca_pem], capture_output=True).returncode:
        run("openssl", "req", "-x509", "-newkey", "rsa:2048", "-nodes", "-days", "30", "-subj",
            "/CN=TORV Test CA " + os.urandom(6).hex(), "-keyout", ca_key, "-out", ca_pem,
            "-addext", "basicConstraints=critical,CA:TRUE", "-addext", "keyUsage=critical,keyCertSign,cRLSign")
    run("openssl", "x509", "-in", ca_pem, "-outform", "DER", "-out", os.path.join(work, "ca.der"))
    run("openssl", "req", "-newkey", "rsa:2048", "-nodes", "-subj", "/CN=localhost", "-keyout", key, "-out", csr)
    with open(ext, "w") as f:
        f.write("subjectAltName=DNS:localhost\nextendedKeyUsage=serverAuth\nbasicConstraints=CA:FALSE\n")
    run("openssl", "x509", "-req", "-in", csr, "-CA", ca_pem, "-CAkey", ca_key, "-CAcreateserial", "-days", "2",
        "-extfile", ext, "-out", pem)
    # A second certificate for localhost that no CA vouches for.
    stray_key, stray_pem = os.path.join(work, "stray.key"), os.path.join(work, "stray.pem")
    run("openssl", "req", "-x509", "-newkey", "rsa:2048", "-nodes", "-days", "2", "-subj", "/CN=localhost",
        "-addext", "subjectAltName=DNS:localhost", "-keyout", stray_key, "-out", stray_pem)
    return (pem, key), (stray_pem, stray_key)


class Handler(http.server.BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"
    work = "."

    def log_message(self, *args):
        pass

    def do_GET(self):
        record = {"line": self.requestline, "headers": {k: v for k, v in self.headers.items()}}
        with open(os.path.join(self.work, "requests.log"), "a") as log:
            log.write(json.dumps(record) + "\n")
        try:
            with open(os.path.join(self.work, "routes.json")) as f:
                routes = json.load(f)
        except (OSError, ValueError):
            routes = {}
        route = routes.get(self.path.split("?")[0], {"status": 404, "body": "not here"})
        time.sleep(min(float(route.get("delay", 0)), 30))
        body = route.get("body", "").encode("latin-1")
        try:
            self.send_response(int(route.get("status", 200)))
            self.send_header("Content-Type", "text/plain")
            self.send_header("Content-Length", str(len(body)))
            self.end_headers()
            self.wfile.write(body)
        except (BrokenPipeError, ConnectionResetError, ssl.SSLError):
            pass


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--dir", required=True)
    parser.add_argument("--port-file", required=True)
    parser.add_argument("--ca-dir", required=True)
    parser.add_argument("--lifetime", type=float, default=900)
    args = parser.parse_args()
    os.makedirs(args.dir, exist_ok=True)
    trusted, stray = make_certificates(args.dir, args.ca_dir)
    Handler.work = args.dir
    servers = []
    for pem, key in (trusted, stray):
        server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), Handler)
        context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
        context.load_cert_chain(pem, key)
        server.socket = context.wrap_socket(server.socket, server_side=True)
        threading.Thread(target=server.serve_forever, daemon=True).start()
        servers.append(server)
    with open(args.port_file + ".tmp", "w") as f:
        f.write(" ".join(str(s.server_address[1]) for s in servers))
    os.replace(args.port_file + ".tmp", args.port_file)
    time.sleep(args.lifetime)
    os._exit(0)


if __name__ == "__main__":
    sys.exit(main())
