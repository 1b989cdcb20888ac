#!/usr/bin/python3
"""Certificate view against pefile, osslsigncode and openssl, for every corpus file.

Upper list: a reference walk of the attribute-certificate table written here
(entries follow each other by dwLength without rounding; the walk ends at an
entry shorter than its header or one that runs past the file).

Lower list, for files whose first entry is PKCS #7 signed data:
  - "Validity": "Broken" exactly when osslsigncode computes another digest
    than the signed one; with the signed digest intact, "SIGNED & VERIFIED"
    when osslsigncode verifies the chain against the same system store, else
    "Signature present but not trusted" (the Microsoft roots are not in
    Debian's store).
  - program name and more-information link against osslsigncode's "Text
    description" and "URL description";
  - the signer's serial (DER pad byte dropped), issuer and subject against
    `openssl pkcs7 -print` and osslsigncode's signer certificate;
  - the time stamp's signer (serial, issuer, subject) and its time against
    osslsigncode's counter-signature block, in UTC (TZ=UTC);
  - each nested signature (a dual-signed file: SHA-1 signer, SHA-256 nested
    in its unsigned attributes) as its own block after "Nested Signature:":
    digest algorithm, program name, link, signer and time stamp against the
    signature of the same index in osslsigncode's listing.
A patched copy of every signed file (one byte of its first section) must show
"Broken", and osslsigncode must agree that its digest no longer matches.

Names are compared as the simple display name: the first CN, else OU, else O,
else e-mail address of the distinguished name.
"""
import os
import re
import shutil
import struct
import subprocess
import tempfile
from datetime import datetime

import oracle

NODE = "DIRECTORY_ENTRY_SECURITY"
TYPE_NAMES = {1: "X509", 2: "PKCS_SIGNED_DATA", 4: "TS_STACK_SIGNED"}


def security_directory(data):
    lfanew = struct.unpack_from("<I", data, 0x3C)[0]
    magic = struct.unpack_from("<H", data, lfanew + 24)[0]
    entry = lfanew + 24 + (112 if magic == 0x20B else 96) + 32
    return struct.unpack_from("<II", data, entry)


def reference_table(data, address, size):
    """[(member, value, comment)] of the table walk."""
    rows = []
    at, end = address, address + size
    while True:
        if at + 8 > len(data):
            break
        length, revision, ctype = struct.unpack_from("<IHH", data, at)
        first = data[at + 8] if at + 8 < len(data) else 0
        rows += [("Length", "%04X" % length, ""), ("Revision", "%04X" % revision, ""),
                 ("CertificateType", "%04X" % ctype, TYPE_NAMES.get(ctype, "")), ("Certificate", "%02X" % first, "")]
        if length < 8 or at + length > len(data):
            break
        at += length
        if at >= end:
            break
    return rows


def first_signature(data, address, size):
    if address == 0 or address + size > len(data) or size < 8:
        return None
    length, _, ctype = struct.unpack_from("<IHH", data, address)
    if ctype != 2 or length < 8 or length > size:
        return None
    return data[address + 8:address + length]


def simple_name(dn):
    """Simple display name of "/C=US/O=x/CN=y" or "C=US, O=x, CN=y"."""
    parts = re.split(r"/(?=[A-Za-z.0-9]+=)", dn.strip()) if dn.strip().startswith("/") else re.split(r", (?=[A-Za-z.0-9]+=)", dn.strip())
    pairs = [p.split("=", 1) for p in parts if "=" in p]
    for key in ("CN", "OU", "O", "emailAddress"):
        for k, v in pairs:
            if k == key and v:
                return v
    return None


def serial_text(hex_digits):
    digits = hex_digits.upper().removeprefix("0X")
    if len(digits) % 2:
        digits = "0" + digits
    data = bytes.fromhex(digits)
    if len(data) >= 2 and data[0] == 0 and data[1] & 0x80:
        data = data[1:]
    return "".join(" %02X" % b for b in data)[:255]


def osslsigncode_verify(path):
    out = subprocess.run(["osslsigncode", "verify", "-in", path], capture_output=True, text=True, timeout=120)
    return out.stdout + out.stderr, out.returncode


def parse_verify(text):
    """osslsigncode's verdict over the whole file, and the facts of each
    signature it lists ("Signature Index: N"), the primary one first."""
    sections = re.split(r"Signature Index: \d+", text)
    facts = {"certs": [], "signatures": [parse_signature(s) for s in sections[1:]] or [parse_signature(text)]}
    facts["digest_ok"] = facts["signatures"][0]["digest_ok"]
    for m in re.finditer(r"Subject: (.*)\n\s*Issuer : (.*)\n\s*Serial : ([0-9A-F]+)", text):
        facts["certs"].append({"subject": m.group(1), "issuer": m.group(2), "serial": m.group(3)})
    facts["succeeded"] = "\nSucceeded" in text or text.rstrip().endswith("Succeeded")
    return facts


def parse_signature(section):
    """The facts of one signature's part of osslsigncode's text."""
    facts = {}
    m = re.search(r"Message digest algorithm\s*:\s*(\S+)", section)
    facts["algorithm"] = m.group(1) if m else None
    m = re.search(r"Current message digest\s*:\s*([0-9A-F]+)", section)
    n = re.search(r"Calculated message digest\s*:\s*([0-9A-F]+)", section)
    facts["digest_ok"] = bool(m and n and m.group(1) == n.group(1))
    for key, label in (("program", "Text description"), ("more_info", "URL description")):
        m = re.search(r"\t%s: (.*)" % label, section)
        facts[key] = m.group(1) if m else None
    m = re.search(r"Signer's certificate:\s*-+\s*Signer #0:\s*Subject: ([^\n]*)\n\s*Issuer : ([^\n]*)\n\s*Serial : ([0-9A-F]+)",
                  section)
    facts["signer"] = {"subject": m.group(1), "issuer": m.group(2), "serial": m.group(3)} if m else None
    counter = section.split("Countersignatures:")[1] if "Countersignatures:" in section else ""
    m = re.search(r"Timestamp time: (\w+ +\d+ [\d:]+ \d+) GMT", counter)
    facts["stamp_time"] = datetime.strptime(" ".join(m.group(1).split()), "%b %d %H:%M:%S %Y") if m else None
    m = re.search(r"\tIssuer: (.*)\n\s*Serial: ([0-9A-F]+)", counter)
    facts["stamp_issuer"], facts["stamp_serial"] = (m.group(1), m.group(2)) if m else (None, None)
    return facts


def openssl_signer(der):
    with tempfile.NamedTemporaryFile(suffix=".der") as f:
        f.write(der)
        f.flush()
        out = subprocess.run(["openssl", "pkcs7", "-inform", "DER", "-in", f.name, "-print"],
                             capture_output=True, text=True, timeout=120).stdout
    m = re.search(r"signer_info:.*?issuer_and_serial: *\n\s*issuer: (.*)\n\s*serial: (\S+)", out, re.S)
    return (m.group(1), m.group(2)) if m else (None, None)


def lower_pairs(result):
    return [(oracle.cell(r, 1), oracle.cell(r, 2)) for r in oracle.rows(result, "lower")]


def find_after(pairs, header, member):
    """Value of `member` in the block that starts at the row `header`."""
    try:
        start = [m for m, _ in pairs].index(header)
    except ValueError:
        return None
    for m, v in pairs[start + 1:]:
        if m == "":
            return None
        if m == member:
            return v
    return None


def signature_blocks(pairs):
    """The lower rows cut before each "Nested Signature:" row: the primary
    signature's rows, then one block per nested signature."""
    blocks = [[]]
    for member, value in pairs:
        if member == "Nested Signature:":
            blocks.append([])
        blocks[-1].append((member, value))
    return blocks


def check_signature(ctx, entry, report, view, signature):
    pairs = lower_pairs(view)
    verify_text, _ = osslsigncode_verify(entry.path)
    facts = parse_verify(verify_text)
    validity = pairs[0][1] if pairs else None
    if not facts["digest_ok"]:
        report.expect(entry.name, "Validity", validity, "Broken")
    else:
        want = "SIGNED & VERIFIED" if facts["succeeded"] else "Signature present but not trusted"
        report.expect(entry.name, "Validity", validity, want)
    blocks = signature_blocks(pairs)
    signatures = facts["signatures"]
    # A dual-signed file (a SHA-1 signer with a SHA-256 signature nested in
    # its unsigned attributes) shows one block per signature, in the order
    # osslsigncode lists them.
    report.expect(entry.name, "signature blocks", len(blocks), len(signatures))
    check_primary(entry, report, blocks[0], signatures[0], facts, signature)
    for index, (block, nested) in enumerate(zip(blocks[1:], signatures[1:]), 1):
        check_nested(entry, report, "nested %d " % index, block, nested, facts)


def check_primary(entry, report, pairs, primary, facts, signature):
    values = dict(pairs)
    report.expect(entry.name, "Program Name", values.get("Program Name"), primary["program"])
    report.expect(entry.name, "MoreInfo Link", values.get("MoreInfo Link"), primary["more_info"])

    issuer_dn, serial = openssl_signer(signature)
    if not issuer_dn:
        report.fail(entry.name, "openssl pkcs7 -print shows no signer")
        return
    signer = next((c for c in facts["certs"] if serial_text(c["serial"]) == serial_text(serial)), None)
    report.expect(entry.name, "signer Serial Number", find_after(pairs, "Signer Certificate:", "Serial Number"),
                  serial_text(serial))
    report.expect(entry.name, "signer Issuer Name", find_after(pairs, "Signer Certificate:", "Issuer Name"),
                  simple_name(issuer_dn))
    if signer:
        report.expect(entry.name, "signer Subject Name", find_after(pairs, "Signer Certificate:", "Subject Name"),
                      simple_name(signer["subject"]))
    else:
        report.fail(entry.name, "osslsigncode shows no certificate with the signer's serial")
    check_stamp(entry, report, "", pairs, primary, facts)


def check_nested(entry, report, what, pairs, nested, facts):
    values = dict(pairs)
    header = "Nested Signature:"
    report.expect(entry.name, what + "digest", values.get(header), nested["algorithm"])
    report.expect(entry.name, what + "Program Name", values.get("Program Name"), nested["program"])
    report.expect(entry.name, what + "MoreInfo Link", values.get("MoreInfo Link"), nested["more_info"])
    signer = nested["signer"]
    if signer is None:
        report.fail(entry.name, what + "signature: osslsigncode shows no signer certificate")
        return
    report.expect(entry.name, what + "signer Serial Number", find_after(pairs, header, "Serial Number"),
                  serial_text(signer["serial"]))
    report.expect(entry.name, what + "signer Issuer Name", find_after(pairs, header, "Issuer Name"),
                  simple_name(signer["issuer"]))
    report.expect(entry.name, what + "signer Subject Name", find_after(pairs, header, "Subject Name"),
                  simple_name(signer["subject"]))
    check_stamp(entry, report, what, pairs, nested, facts)


def check_stamp(entry, report, what, pairs, signature, facts):
    """The one time-stamp block of a signature's rows against its countersignature."""
    members = [m for m, _ in pairs]
    headers = [h for h in ("TimeStamp Certificate:", "TimeStamp Certificate (RFC 3161):") if h in members]
    if signature["stamp_time"] is None:
        report.expect(entry.name, what + "time stamp blocks", headers, [])
        return
    if len(headers) != 1:
        report.fail(entry.name, what + "signature: expected one time-stamp block, got %r" % headers)
        return
    header = headers[0]
    report.expect(entry.name, what + "stamp Serial Number", find_after(pairs, header, "Serial Number"),
                  serial_text(signature["stamp_serial"]))
    report.expect(entry.name, what + "stamp Issuer Name", find_after(pairs, header, "Issuer Name"),
                  simple_name(signature["stamp_issuer"]))
    stamper = next((c for c in facts["certs"] if c["serial"] == signature["stamp_serial"]), None)
    if stamper:
        report.expect(entry.name, what + "stamp Subject Name", find_after(pairs, header, "Subject Name"),
                      simple_name(stamper["subject"]))
    report.expect(entry.name, what + "stamp TimeDateStamp", find_after(pairs, header, "TimeDateStamp"),
                  signature["stamp_time"].strftime("%Y/%m/%d %H:%M:%S"))


def check_patched_copy(ctx, entry, report, pe):
    section = next((s for s in pe.sections if s.SizeOfRawData >= 16 and s.PointerToRawData > 0), None)
    if section is None:
        return
    with tempfile.TemporaryDirectory() as folder:
        copy = os.path.join(folder, entry.name)
        shutil.copyfile(entry.path, copy)
        with open(copy, "r+b") as f:
            at = section.PointerToRawData + section.SizeOfRawData // 2
            f.seek(at)
            byte = f.read(1)
            f.seek(at)
            f.write(bytes([byte[0] ^ 0xFF]))
        view = ctx.node(copy, NODE)
        pairs = lower_pairs(view)
        report.expect(entry.name, "patched copy Validity", pairs[0][1] if pairs else None, "Broken")
        report.expect(entry.name, "patched copy mark", oracle.marks(oracle.rows(view)[0]) if oracle.rows(view) else None,
                      {2: oracle.RED})
        facts = parse_verify(osslsigncode_verify(copy)[0])
        report.expect(entry.name, "osslsigncode on the patched copy: digest intact", facts["digest_ok"], False)


def check_file(ctx, entry, report):
    pe, errors = ctx.pe(entry)
    if pe is None:
        return
    address, size = security_directory(entry.data)
    present = NODE in oracle.labels(ctx.tree(entry.path))
    if address == 0 and size == 0:
        report.expect(entry.name, "node present", present, False)
        return
    if not present:
        report.fail(entry.name, "no %s node for directory %08X/%08X" % (NODE, address, size))
        return
    view = ctx.node(entry.path, NODE)
    upper = [tuple(r["cells"]) for r in oracle.rows(view)]
    report.expect(entry.name, "table rows", upper, reference_table(entry.data, address, size))
    signature = first_signature(entry.data, address, size)
    pairs = lower_pairs(view)
    if signature is None:
        report.expect(entry.name, "lower list of an unsigned file", pairs, [("Validity", "Not signed"), ("", "")])
        return
    check_signature(ctx, entry, report, view, signature)
    check_patched_copy(ctx, entry, report, pe)


if __name__ == "__main__":
    os.environ["TZ"] = "UTC"
    if shutil.which("osslsigncode") is None or shutil.which("openssl") is None:
        oracle.skip("osslsigncode or openssl is missing")
    oracle.main(check_file, needs_pefile=True)
