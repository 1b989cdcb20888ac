"""A one-purpose legacy Authenticode time-stamp server for test fixtures.

The request is base64 DER: SEQUENCE { OID 1.3.6.1.4.1.311.3.2.1,
SEQUENCE { OID data, [0] { OCTET STRING blob } } }. The reply is the base64
DER of PKCS #7 signed data over the blob, made by `openssl smime`, whose
signer information becomes the counter-signature.
Usage: legacy_timestamp_server.py PORT_FILE TSA_CERT TSA_KEY CHAIN_CERT
"""
import base64
import http.server
import subprocess
import sys
import tempfile


def der_element(data, at):
    tag = data[at]
    length = data[at + 1]
    header = 2
    if length & 0x80:
        count = length & 0x7F
        length = int.from_bytes(data[at + 2:at + 2 + count], "big")
        header += count
    return tag, at + header, at + header + length


def request_blob(der):
    _, content, _ = der_element(der, 0)            # TimeStampRequest
    _, after_oid_start, after_oid = der_element(der, content)
    _, inner, _ = der_element(der, after_oid)      # ContentInfo
    _, _, after_type = der_element(der, inner)     # OID data
    _, explicit, _ = der_element(der, after_type)  # [0]
    _, blob_start, blob_end = der_element(der, explicit)
    return der[blob_start:blob_end]


class Handler(http.server.BaseHTTPRequestHandler):
    def do_POST(self):
        body = self.rfile.read(int(self.headers.get("Content-Length", "0")))
        blob = request_blob(base64.b64decode(body))
        with tempfile.NamedTemporaryFile() as blob_file:
            blob_file.write(blob)
            blob_file.flush()
            signed = subprocess.run(
                ["openssl", "smime", "-sign", "-binary", "-nodetach", "-outform", "DER", "-md", "sha256",
                 "-in", blob_file.name, "-signer", sys.argv[2], "-inkey", sys.argv[3], "-certfile", sys.argv[4]],
                check=True, capture_output=True).stdout
        reply = base64.b64encode(signed)
        self.send_response(200)
        self.send_header("Content-Type", "application/octet-stream")
        self.send_header("Content-Length", str(len(reply)))
        self.end_headers()
        self.wfile.write(reply)

    def log_message(self, *args):
        pass


server = http.server.HTTPServer(("127.0.0.1", 0), Handler)
with open(sys.argv[1], "w") as port_file:
    port_file.write(str(server.server_address[1]))
server.serve_forever()
