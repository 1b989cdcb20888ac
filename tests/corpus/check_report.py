#!/usr/bin/python3
"""torv-cli FILE --report against independent tools, for every corpus file
and for small crafted inputs (0 bytes, 50-255 bytes, odd lengths, a file that
is not PE).

Each measure has its own oracle:
  MD5, SHA1, SHA256     md5sum, sha1sum, sha256sum
  SSDEEP                ssdeep -s -b
  TLSH                  Debian's tlsh 3.4.4 for inputs of 256 bytes and more
                        (it prints no "T1" and refuses shorter inputs); below
                        that, the reference digest in this file, which is held
                        against the tool on every input the tool accepts
  CRC32                 python's zlib.crc32
  File Entropy          Shannon entropy summed in single precision, here
  ImpHash               pefile's get_imphash(); where pefile finds no imports
                        it gives "", where the report gives 32 zeros (its
                        text for "imports nothing")
  Authentihash(PE256)   osslsigncode: "Calculated message digest" of the file
                        (an unsigned file is signed with a throw-away key first)
  version strings       pefile's StringTable of the first translation
  File Type             pefile: no line for a DLL, 64-bit for AMD64/ARM64
  times, attributes     os.stat, with TZ=UTC
  File Size             the file's length with the units and rounding of the report

Environment: TORV_CLI (torv-cli), TORV_CORPUS_DIR (the corpus).
"""
import datetime
import hashlib
import math
import os
import shutil
import struct
import subprocess
import sys
import tempfile
import zlib

import oracle

VERSION_NAMES = ["ProductVersion", "FileVersion", "FileDescription", "CompanyName", "ProductName",
                 "InternalName", "Comments", "LegalCopyright", "LegalTrademarks", "SpecialBuild",
                 "PrivateBuild", "OriginalFilename"]

# ---- reference TLSH (128 buckets, 1-byte checksum) -------------------------
PEARSON = bytes([
    1, 87, 49, 12, 176, 178, 102, 166, 121, 193, 6, 84, 249, 230, 44, 163, 14, 197, 213, 181, 161, 85, 218, 80,
    64, 239, 24, 226, 236, 142, 38, 200, 110, 177, 104, 103, 141, 253, 255, 50, 77, 101, 81, 18, 45, 96, 31, 222,
    25, 107, 190, 70, 86, 237, 240, 34, 72, 242, 20, 214, 244, 227, 149, 235, 97, 234, 57, 22, 60, 250, 82, 175,
    208, 5, 127, 199, 111, 62, 135, 248, 174, 169, 211, 58, 66, 154, 106, 195, 245, 171, 17, 187, 182, 179, 0,
    243, 132, 56, 148, 75, 128, 133, 158, 100, 130, 126, 91, 13, 153, 246, 216, 219, 119, 68, 223, 78, 83, 88,
    201, 99, 122, 11, 92, 32, 136, 114, 52, 10, 138, 30, 48, 183, 156, 35, 61, 26, 143, 74, 251, 94, 129, 162,
    63, 152, 170, 7, 115, 167, 241, 206, 3, 150, 55, 59, 151, 220, 90, 53, 23, 131, 125, 173, 15, 238, 79, 95,
    89, 16, 105, 137, 225, 224, 217, 160, 37, 123, 118, 73, 2, 157, 46, 116, 9, 145, 134, 228, 207, 212, 202,
    215, 69, 229, 27, 188, 67, 124, 168, 252, 42, 4, 29, 108, 21, 247, 19, 205, 39, 203, 233, 40, 186, 147, 198,
    192, 155, 33, 164, 191, 98, 204, 165, 180, 117, 76, 140, 36, 210, 172, 41, 54, 159, 8, 185, 232, 113, 196,
    231, 47, 146, 120, 51, 65, 28, 144, 254, 221, 93, 189, 194, 139, 112, 43, 71, 109, 184, 209])


def f32(x):
    return struct.unpack("<f", struct.pack("<f", x))[0]


def tlsh_reference(data):
    """The TLSH 4 digest with "T1", or "" below 50 bytes or for too uniform input."""
    if len(data) < 50:
        return ""
    t = PEARSON
    buckets = [0] * 256
    checksum = 0
    for i in range(4, len(data)):
        a, b, c, d, e = data[i], data[i - 1], data[i - 2], data[i - 3], data[i - 4]
        checksum = t[t[t[t[0] ^ a] ^ b] ^ checksum]
        for salt, x, y in ((2, b, c), (3, b, d), (5, c, d), (7, c, e), (11, b, e), (13, d, e)):
            buckets[t[t[t[t[salt] ^ a] ^ x] ^ y]] += 1
    eff = buckets[:128]
    if sum(1 for v in eff if v) <= 64:
        return ""
    ordered = sorted(eff)
    q1, q2, q3 = ordered[31], ordered[63], ordered[95]
    if q3 == 0:
        return ""
    n = len(data)
    log = math.log(f32(n))
    if n <= 656:
        lvalue = math.floor(log / 0.4054651)
    elif n <= 3199:
        lvalue = math.floor(log / 0.26236426 - 8.72777)
    else:
        lvalue = math.floor(log / 0.095310180 - 62.5472)
    lvalue &= 0xFF
    swap = lambda v: ((v << 4) | (v >> 4)) & 0xFF
    q1r = int(f32(f32(q1 * 100) / f32(q3))) % 16
    q2r = int(f32(f32(q2 * 100) / f32(q3))) % 16
    code = []
    for i in range(32):
        h = 0
        for j in range(4):
            k = eff[4 * i + j]
            h += (3 if k > q3 else 2 if k > q2 else 1 if k > q1 else 0) << (2 * j)
        code.append(h)
    out = bytes([swap(checksum), swap(lvalue), (q1r << 4) | q2r] + code[::-1])
    return "T1" + out.hex().upper()


# ---- other references --------------------------------------------------------
def entropy_reference(data):
    size = f32(float(len(data)))
    e = f32(0.0)
    for value in range(256):
        c = data.count(value)
        if c:
            p = f32(c / size)
            e = f32(e - p * (math.log(p) / math.log(2)))
    return "%02.5f" % e


def size_line(n):
    single = f32(float(n))
    for limit, unit in ((1 << 30, "GiB"), (1 << 20, "MiB"), (1 << 10, "KiB")):
        if n >= limit:
            return "%0.2f %s (%d  bytes)" % (single / limit, unit, n)
    return "%d  bytes" % n


def tool_digest(tool, path):
    out = subprocess.run([tool, "-b", path], capture_output=True, check=True).stdout.decode()
    return out.split()[0].upper()


def ssdeep_of(path):
    lines = subprocess.run(["ssdeep", "-s", "-b", path], capture_output=True).stdout.decode().splitlines()
    return lines[1].split(",")[0] if len(lines) > 1 else None


def tlsh_tool(path):
    out = subprocess.run(["tlsh", "-f", path], capture_output=True).stdout.decode().strip()
    digest = out.split()[0] if out else ""
    return digest if len(digest) == 70 else None


class Signer:
    """A throw-away key and certificate for osslsigncode."""

    def __init__(self, folder):
        self.folder = folder
        self.key = os.path.join(folder, "key.pem")
        self.cert = os.path.join(folder, "cert.pem")
        subprocess.run(["openssl", "req", "-x509", "-newkey", "rsa:2048", "-nodes", "-keyout", self.key,
                        "-out", self.cert, "-days", "2", "-subj", "/CN=torv test"], capture_output=True, check=True)

    def authentihash(self, path, data):
        """osslsigncode's digest of the file, or None where it cannot read it."""
        target = path
        if b"Calculated message digest" not in self._verify(path):
            target = os.path.join(self.folder, "signed.bin")
            if os.path.exists(target):
                os.remove(target)
            subprocess.run(["osslsigncode", "sign", "-certs", self.cert, "-key", self.key, "-h", "sha256",
                            "-in", path, "-out", target], capture_output=True)
            if not os.path.exists(target):
                return None
        # The report's digest is SHA-256: of a dual-signed file (a SHA-1
        # signer with a nested SHA-256 signature) take the SHA-256 signature's.
        algorithm = None
        for line in self._verify(target).decode("utf-8", "replace").splitlines():
            if line.startswith("Message digest algorithm"):
                algorithm = line.split(":", 1)[1].strip().upper()
            elif line.startswith("Calculated message digest") and algorithm == "SHA256":
                return line.split(":", 1)[1].strip().upper()
        return None

    @staticmethod
    def _verify(path):
        return subprocess.run(["osslsigncode", "verify", "-in", path], capture_output=True).stdout


def parse_report(text):
    """{label: value} of the report's "Label:<tabs>value" lines, plus the line order."""
    values, order = {}, []
    for line in text.split("\r\n")[2:]:
        if ":" not in line:
            continue
        label, value = line.split(":", 1)
        values[label] = value.lstrip("\t")
        order.append(label)
    return values, order


def run_report(ctx, path):
    """The report's text and the file's times as stat gives them right after it
    (before the other tools read the file and move its access time)."""
    with open(path, "rb") as f:
        f.read()  # a first read moves a new file's access time once; later reads leave it
    env = dict(os.environ, TZ="UTC")
    out = subprocess.run([ctx.torv.cli, path, "--report"], capture_output=True, env=env, timeout=300)
    if out.returncode != 0:
        raise oracle.TorvError("exit %d: %s" % (out.returncode, out.stderr.decode(errors="replace")))
    return out.stdout.decode("utf-8"), expected_times(path)


def expected_times(path):
    info = os.stat(path)

    def text(ns):
        t = datetime.datetime.fromtimestamp(ns // 10**9, datetime.timezone.utc)
        return "%02d/%02d/%d  %02d:%02d:%02d:%02d" % (t.month, t.day, t.year, t.hour, t.minute, t.second,
                                                      (ns % 10**9) // 10**6)

    return text(info.st_mtime_ns), text(info.st_atime_ns)


def check_measures(ctx, name, path, data, values, times, report):
    expect = lambda what, want: report.expect(name, what, values.get(what), want)
    expect("File Size", size_line(len(data)))
    expect("File Entropy", entropy_reference(data))
    expect("CRC32", "%X" % zlib.crc32(data))
    expect("MD5", tool_digest("md5sum", path))
    expect("SHA1", tool_digest("sha1sum", path))
    expect("SHA256", tool_digest("sha256sum", path))
    want_ssdeep = ssdeep_of(path)
    if want_ssdeep is not None:
        expect("SSDEEP", want_ssdeep)
    want_tlsh = tlsh_reference(data)
    expect("TLSH", want_tlsh)
    tool = tlsh_tool(path)
    if len(data) >= 256:
        # The reference digest is only as good as its agreement with the tool.
        report.expect(name, "reference TLSH vs tlsh 3.4.4", want_tlsh[2:] or None, tool)
    modified, accessed = times
    expect("Modified", modified)
    expect("Accessed", accessed)
    expect("Attributes", "Archive")


def check_pe(ctx, entry, values, order, report, signer):
    name = entry.name
    pe = None
    if ctx.pefile is not None:
        try:
            pe = ctx.pefile.PE(entry.path)
        except Exception as error:
            report.note(name, "pefile refuses the file: %s" % error)
    reference = import_hash_reference(entry.data, pefile_ordinal_name(ctx.pefile))
    report.expect(name, "ImpHash (reference)", values.get("ImpHash"), reference)
    if pe is not None:
        want = pe.get_imphash().upper() or "0" * 32
        if reference != want:
            # The report reads imports where the loader finds them, with the
            # viewer's own address rule; pefile drops descriptors whose names
            # lie in the headers and aligns every small raw pointer down.
            report.note(name, "ImpHash %s differs from pefile's %s by the address rule or pefile's "
                              "checks; held against the reference decoder" % (reference, want))
        else:
            report.expect(name, "ImpHash", values.get("ImpHash"), want)
        is_dll = bool(pe.FILE_HEADER.Characteristics & 0x2000)
        machine = pe.FILE_HEADER.Machine
        want_type = None if is_dll else ("64-bit Windows-based" if machine in (0x8664, 0xAA64, 0x200)
                                         else "32-bit Windows-based")
        report.expect(name, "File Type", values.get("File Type"), want_type)
        report.expect(name, "version strings", [(k, values[k]) for k in order if k in VERSION_NAMES],
                      pefile_versions(pe))
    want_hash = signer.authentihash(entry.path, entry.data)
    if want_hash is None:
        report.note(name, "osslsigncode cannot read the file: Authentihash not compared")
        return
    report.expect(name, "Authentihash(PE256)", values.get("Authentihash(PE256)"), want_hash)
    if len(entry.data) < (4 << 20) and not signed(entry.data, pe):
        # The same file with a length that is not a multiple of 8: hashed with zero padding.
        odd = os.path.join(signer.folder, "odd-length.bin")
        with open(odd, "wb") as f:
            f.write(entry.data + b"\x01\x02\x03")
        text, _ = run_report(ctx, odd)
        report.expect(name, "Authentihash(PE256) of the file + 3 bytes", parse_report(text)[0].get(
            "Authentihash(PE256)"), signer.authentihash(odd, None))


def signed(data, pe):
    return pe is not None and len(pe.OPTIONAL_HEADER.DATA_DIRECTORY) > 4 and \
        pe.OPTIONAL_HEADER.DATA_DIRECTORY[4].Size != 0


def pefile_versions(pe):
    """(name, value) of the first translation's string table, in report order."""
    translations, tables = [], []
    for info in getattr(pe, "FileInfo", []) or []:
        for block in info if isinstance(info, list) else [info]:
            for var in getattr(block, "Var", []) or []:
                pair = var.entry.get(b"Translation") or var.entry.get("Translation")
                if pair:
                    translations.append(pair.split())
            tables.extend(getattr(block, "StringTable", []) or [])
    if not translations:
        return []
    lang, codepage = (int(x, 16) for x in translations[0][:2])
    wanted = ("%04X%04X" % (lang, codepage)).lower()
    for table in tables:
        if table.LangID.decode(errors="replace").lower() == wanted:
            strings = {k.decode("utf-8", "replace"): v.decode("utf-8", "replace") for k, v in table.entries.items()}
            return [(n, strings[n]) for n in VERSION_NAMES if strings.get(n)]
    return []


# ---- reference import hash, step by step as the report defines it ----------
def u16(d, o):
    return struct.unpack_from("<H", d, o)[0] if 0 <= o and o + 2 <= len(d) else None


def u32(d, o):
    return struct.unpack_from("<I", d, o)[0] if 0 <= o and o + 4 <= len(d) else None


def u64(d, o):
    return struct.unpack_from("<Q", d, o)[0] if 0 <= o and o + 8 <= len(d) else None


def rva_to_offset(d, rva):
    """The viewer's address rule: below 0x1000 the RVA itself; else the section whose
    interval [VA(i), VA(i+1)) holds it (else the last); its raw pointer rounded down to
    0x200 when FileAlignment is 0x200 or more, else below 0x200 counted as 0 when
    there is more than one section."""
    if rva < 0x1000:
        return rva
    nt = struct.unpack_from("<i", d, 0x3C)[0]
    count = u16(d, nt + 6)
    optional_size = u16(d, nt + 0x14)
    if count is None or optional_size is None:
        return len(d) + 1
    table = nt + 0x18 + optional_size
    last = (count - 1) & 0xFFFF
    index = last
    for i in range(last + 1):
        va = u32(d, table + 40 * i + 12)
        nxt = u32(d, table + 40 * (i + 1) + 12) if i < last else None
        if va is None:
            return len(d) + 1
        if rva >= va and (nxt is None or rva < nxt):
            index = i
            break
    va, raw = u32(d, table + 40 * index + 12), u32(d, table + 40 * index + 20)
    if va is None or raw is None:
        return len(d) + 1
    file_alignment = u32(d, nt + 0x3C)
    if file_alignment is not None and file_alignment >= 0x200:
        raw &= ~0x1FF
    elif last != 0 and raw < 0x200:
        raw = 0
    return (raw - va + rva) & 0xFFFFFFFF


def import_hash_reference(d, ordinal_name):
    if d[:2] != b"MZ" or len(d) < 0x40:
        return ""
    nt = u32(d, 0x3C)
    if nt + 248 > len(d):
        return ""
    wide = u16(d, nt + 0x18) == 0x20B
    size, read = (8, u64) if wide else (4, u32)
    top = 1 << (size * 8 - 1)
    parts = []
    rva = u32(d, nt + (0x90 if wide else 0x80))
    at = rva_to_offset(d, rva) if rva else None
    while at is not None and at + 20 <= len(d) and u32(d, at + 16):
        lookup, stamp, _, name_rva, address = struct.unpack_from("<5I", d, at)
        name_at = rva_to_offset(d, name_rva)
        if name_at >= len(d):
            break
        end = name_at
        while end < len(d) and d[end] > 0x1F:
            end += 1
        library = d[name_at:end].decode("latin-1")
        if library[-3:].lower() in ("dll", "ocx", "sys") and "." in library:
            library = library[:library.rindex(".")]
        address_at = rva_to_offset(d, address)
        if read(d, address_at) is None:
            return ""
        tested = lookup if stamp == 0xFFFFFFFF or read(d, address_at) == 0 else address
        if read(d, rva_to_offset(d, tested)) is None:
            return ""
        entry_at = rva_to_offset(d, lookup or address)
        while True:
            entry = read(d, entry_at)
            if not entry:
                break
            if entry & top:
                function = ordinal_name(library.lower(), entry & 0xFFFF)
            else:
                hint = rva_to_offset(d, entry & (0xFFFFFFFF if wide else 0x7FFFFFFF))
                if hint + 2 > len(d):
                    break
                end = hint + 2
                while end < len(d) and 0x1F < d[end] < 0x80:
                    end += 1
                function = d[hint + 2:end].decode("latin-1")
            parts.append(library + "." + function)
            entry_at += size
        at += 20
    if not parts:
        return "0" * 32
    return hashlib.md5(",".join(parts).lower().encode("latin-1")).hexdigest().upper()


def pefile_ordinal_name(pefile_module):
    """Names of imports by ordinal from pefile's own tables (ordN elsewhere)."""
    from pefile import ordlookup
    return lambda library, ordinal: ordlookup.ordLookup(library.encode("latin-1") + b".dll", ordinal,
                                                        make_name=True).decode()


def check_file(ctx, entry, report, signer):
    text, times = run_report(ctx, entry.path)
    values, order = parse_report(text)
    check_measures(ctx, entry.name, entry.path, entry.data, values, times, report)
    if entry.data[:2] == b"MZ" and "ImpHash" in values:
        check_pe(ctx, entry, values, order, report, signer)
    elif ctx.pefile is not None:
        try:
            ctx.pefile.PE(data=entry.data, fast_load=True)
            report.fail(entry.name, "pefile reads a PE file, the report has no ImpHash")
        except Exception:
            pass


def crafted_inputs():
    """Small inputs where the length is what matters."""
    seed = hashlib.sha256(b"torv").digest()
    noise = b"".join(hashlib.sha256(seed + bytes([i])).digest() for i in range(160))
    text = b"The quick brown fox jumps over the lazy dog; " * 20
    yield "empty", b""
    for n in (1, 49, 50, 51, 63, 99, 127, 128, 200, 255, 256, 257, 511, 512, 513, 600, 1023, 1024, 1025, 4097):
        yield "noise-%d" % n, noise[:n]
        yield "text-%d" % n, text[:n]
    yield "uniform-300", b"A" * 300
    yield "not-pe-mz", b"MZ" + noise[:700]


def check_crafted(ctx, report, signer, folder):
    for name, data in crafted_inputs():
        path = os.path.join(folder, name)
        with open(path, "wb") as f:
            f.write(data)
        text, times = run_report(ctx, path)
        values, order = parse_report(text)
        check_measures(ctx, name, path, data, values, times, report)
        report.expect(name, "hash block", [k for k in order if k in ("ImpHash", "MD5", "SHA1", "SHA256",
                                                                     "Authentihash(PE256)")],
                      ["MD5", "SHA1", "SHA256"])
        report.expect(name, "File Type", values.get("File Type"),
                      "MS-DOS \u2013 based" if data[:2] == b"MZ" else None)
        tool = tlsh_tool(path)
        if len(data) < 256:
            report.expect(name, "tlsh 3.4.4 refuses short input", tool, None)
        print("ok  crafted %s" % name if not report.failed(name) else "BAD crafted %s" % name)


def main():
    ctx = oracle.environment(needs_pefile=True)
    for tool in ("md5sum", "sha1sum", "sha256sum", "ssdeep", "tlsh", "osslsigncode", "openssl"):
        if shutil.which(tool) is None:
            oracle.skip("%s is not installed" % tool)
    report = oracle.Report()
    files = list(oracle.corpus_files(ctx.corpus))
    if not files:
        oracle.skip("the corpus directory %s holds no files" % ctx.corpus)
    with tempfile.TemporaryDirectory() as folder:
        signer = Signer(folder)
        crafted = os.path.join(folder, "crafted")
        os.mkdir(crafted)
        check_crafted(ctx, report, signer, crafted)
        for entry in files:
            try:
                check_file(ctx, entry, report, signer)
            except oracle.TorvError as error:
                report.fail(entry.name, str(error))
            print("%s %s" % ("BAD " if report.failed(entry.name) else "ok  ", entry.name))
    for note in report.notes:
        print("note " + note)
    print("%d files, %d disagreements" % (len(files), report.failures))
    sys.exit(1 if report.failures else 0)


if __name__ == "__main__":
    main()
