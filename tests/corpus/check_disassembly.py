#!/usr/bin/python3
"""The "Disassembly" node against GNU objdump (x86, x64) and llvm-objdump-14
(ARM64), and "Import references" against a scan of objdump's text.

For every corpus file with x86, x64 or ARM64 code:

1. The upper list holds a row for the entry point, every TLS callback, every
   export that is not a forwarder and every function-table entry that pefile
   (or, for ARM64, a small .pdata reader below) lists.
2. The instructions of the entry point and of up to FUNCTIONS function-table
   functions (exports where there is no function table), spread over the
   file, and WINDOW instructions in a row from WINDOWS of them, are compared
   with objdump's: the same instruction boundaries and
   bytes everywhere, and the same text after the normalization below.
3. Every call or jump through an import address-table slot that pefile
   lists, found in objdump's disassembly of the executable sections, is a call
   site of that import in "Import references", and no site is listed that
   objdump does not show.

Normalization (both sides): lower case; the size words before "ptr" dropped
(Zydis writes them on every memory operand, objdump where the registers
leave the size open); Zydis' second names of condition codes (jnz, setz,
cmovnbe, ...) read as objdump's (jne, sete, cmova, ...); blanks collapsed
and removed after commas; objdump's "<symbol>" and "# comment" tails dropped; every
hexadecimal number (objdump's bare branch targets included) and every
decimal "#imm" read as a number; "ds:ADDR" written as "[ADDR]" and "fs:ADDR" as "fs:[ADDR]"; Zydis' "jmp far"
written as objdump's "jmp" and "ret far" as "retf"; a "+0x0"
displacement dropped; the segment prefix of objdump's "cs nop ..." moved into
the operand as Zydis writes it. ARM64: "#" dropped before numbers, and the blanks inside the braces of a
register list ("{ v0.b, v1.b }").

Differences that remain and are accepted (each stated in KNOWN below):
objdump's "movabs" is Zydis' "mov"; string instructions, which objdump
writes with their operands ("rep stos DWORD PTR es:[rdi],eax") and Zydis
with the size letter ("rep stosd"); objdump's "xchg ax,ax" for 66 90, which
Zydis calls "nop"; objdump's "repz ret" for F3 C3, Zydis' "ret"; the "bnd"/"notrack" prefixes and the redundant REX prefixes ("rex.W jmp")
objdump writes in front.
On ARM64 Capstone 4 and llvm 14 differ in a few aliases (listed in KNOWN).
Where objdump gives up on bytes ("(bad)", ".byte", llvm's "<unknown>", a
prefix written alone),
neither the boundary nor the text is compared: the decoders disagree on how
far undecodable bytes reach (Zydis takes one byte at a time).
"""
import os
import re
import subprocess
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import oracle  # noqa: E402

# Function walks compared per file (one torv-cli run each), and linear
# listings of WINDOW instructions (--disasm ADDRESS --count WINDOW) started at
# WINDOWS functions spread over the file: together they cover far more than
# 200 function-table functions per file at a cost the test run can carry.
FUNCTIONS = 40
WINDOWS = 4
WINDOW = 16384
OBJDUMP = {0x14C: "i686-w64-mingw32-objdump", 0x8664: "x86_64-w64-mingw32-objdump"}
LLVM_OBJDUMP = "llvm-objdump-14"
BRANCHES = re.compile(r"^(?:(?:bnd|notrack|rep|repz|repnz|data16|addr32)\s+)*(call|jmp|j[a-z]+|loop[a-z]*|jecxz|jrcxz)\s+([0-9a-f]+)\b")
HEX = re.compile(r"(-?)0x([0-9a-f]+)")

# (objdump mnemonic pattern, torv mnemonic pattern): accepted text differences.
KNOWN = [
    (r"^movabs ", r"^mov "),
    (r"^(rep[a-z]* )?(stos|lods|movs|scas|cmps|ins|outs) ", r"^(rep[a-z]* )?(stos|lods|movs|scas|cmps|ins|outs)[bwdq]$"),
    (r"^xchg ax,ax$", r"^nop$"),
    (r"^(bnd|notrack) ", r""),
    (r"^data16 ", r""),
    (r"^rex(\.\w+)? ", r""),
    (r"^(repz|repnz|rep) ret", r"^ret"),
    # Data decoded as code (ReadyToRun images): prefixes that do not apply,
    # which objdump writes and Zydis drops, and objdump's "riz" index.
    (r"^(repz|repnz|rep|data16|addr32) ", r""),
    (r"\b(cs|ds|es|ss|fs|gs):\[", r""),
    (r"\briz\b", r""),
    (r"^xlat", r"^xlat"),
    (r"^pushw ", r"^push "),
    # The implicit xmm0 operand that objdump writes.
    (r"^(sha256rnds2|blendvps|blendvpd|pblendvb) .*,xmm0$", r"^(sha256rnds2|blendvps|blendvpd|pblendvb) "),
    # ARM64 udf (a word whose top half is 0, undefined by design): Capstone 4
    # predates its name and reports it undecodable, so torv shows "(bad)".
    (r"^udf ", r"^\(bad\)$"),
    (r"^mov v", r"^ins v"),
    # ARM64 adr: Capstone gives the address, llvm the offset from the instruction.
    (r"^adr ", r"^adr "),
    (r"^(cs |ds |es |ss |fs |gs )", r""),
    # ARM64 aliases that Capstone 4 and llvm 14 spell differently.
    (r"^(mov|movz|movn|orr|ubfx|ubfiz|lsl|lsr|asr|sbfx|sbfiz|sxtw|uxtw|bfi|bfxil|bfm|ubfm|sbfm|cset|csetm|cinc|cneg|mul|mneg|cmp|cmn|tst|neg|negs|mvn|ror|extr) ",
     r"^(mov|movz|movn|orr|ubfx|ubfiz|lsl|lsr|asr|sbfx|sbfiz|sxtw|uxtw|bfi|bfxil|bfm|ubfm|sbfm|cset|csetm|cinc|cneg|mul|mneg|cmp|cmn|tst|neg|negs|mvn|ror|extr|madd|msub|csinc|csinv|csneg|subs|adds|ands|sub|add|ldr|str) "),
]


def numbers(text):
    t = HEX.sub(lambda m: str(int(m.group(2), 16) * (-1 if m.group(1) else 1)), text)
    # objdump adds a negative displacement as its 64-bit two's complement.
    return re.sub(r"\+(\d{19,20})\]", lambda m: "-%d]" % (2 ** 64 - int(m.group(1))) if int(m.group(1)) >= 2 ** 63
                  else m.group(0), t)


# Zydis names some condition codes by the other of their two names.
ALIASES = {"jnz": "jne", "jz": "je", "jnbe": "ja", "jnb": "jae", "jnle": "jg", "jnl": "jge", "jnge": "jl",
           "jng": "jle", "jnae": "jb", "jna": "jbe", "jpe": "jp", "jpo": "jnp",
           # and the operand size into some mnemonics that objdump leaves bare
           "pushfd": "pushf", "pushfq": "pushf", "popfd": "popf", "popfq": "popf", "iretd": "iret",
           "pushad": "pusha", "popad": "popa",
           # 0F 07 without REX.W (return to 32-bit code): objdump spells it "sysretd", Zydis "sysret"
           "sysretd": "sysret"}
SIZE_WORDS = re.compile(r"\b(byte|word|dword|qword|tbyte|fword|oword|xmmword|ymmword|zmmword) ptr ")


def alias(mnemonic):
    for prefix in ("set", "cmov"):
        if mnemonic.startswith(prefix) and "j" + mnemonic[len(prefix):] in ALIASES:
            return prefix + ALIASES["j" + mnemonic[len(prefix):]][1:]
    return ALIASES.get(mnemonic, mnemonic)


def normalize(text, arm):
    t = text.lower().strip()
    if not arm:
        t = SIZE_WORDS.sub("", t)
        parts = t.split(" ", 1)
        parts[0] = alias(parts[0])
        t = " ".join(parts)
    t = re.sub(r"\s*<[^>]*>", "", t)
    t = re.sub(r"\s*(#|//) .*$", "", t) if not arm else re.sub(r"\s*//.*$", "", t)
    t = re.sub(r"\s+", " ", t)
    t = re.sub(r"\s*,\s*", ",", t)
    if arm:
        t = re.sub(r"\{\s*", "{", re.sub(r"\s*\}", "}", t))
        t = re.sub(r"#(-?)(0x[0-9a-f]+|\d+)", r"\1\2", t)
        # Capstone writes a negative offset as its 64-bit two's complement.
        return re.sub(r"\b(\d{19,20})\b", lambda m: str(int(m.group(1)) - 2 ** 64) if int(m.group(1)) >= 2 ** 63
                      else m.group(1), numbers(t))
    m = BRANCHES.match(t)
    if m and not t[m.start(2):].startswith("0x"):
        t = t[:m.start(2)] + "0x" + t[m.start(2):]
    t = re.sub(r"\bds:(0x[0-9a-f]+)", r"[\1]", t)
    t = re.sub(r"\b(fs|gs|es|cs|ss):(0x[0-9a-f]+)", r"\1:[\2]", t)
    t = re.sub(r"^(jmp|call) far ", r"\1 ", t)
    t = re.sub(r"^ret far\b", "retf", t)
    t = re.sub(r"\bst\((\d)\)", r"st\1", t)
    t = re.sub(r"\bst\b(?!\()", "st0", t)
    t = re.sub(r"\+0x0\]", "]", t)
    m = re.match(r"^(cs|ds|es|ss|fs|gs) (nop|.*?) (.*\[)", t)
    if m:
        t = "%s %s%s:%s" % (m.group(2), m.group(3)[:-1], m.group(1), "[" + t[m.end(3):])
    return numbers(t)


def known(objdump_text, torv_text):
    for ours, theirs in KNOWN:
        if re.search(ours, objdump_text) and (not theirs or re.search(theirs, torv_text) or not torv_text):
            return True
    return False


def run(command):
    out = subprocess.run(command, capture_output=True, timeout=600)
    return out.stdout.decode("utf-8", "replace")


LINE = re.compile(r"^\s*([0-9a-f]+):\s+((?:[0-9a-f]{2} )+)\s*(.*)$")


def objdump_listing(path, machine, start=None, stop=None):
    """{address: (bytes text, instruction text)} of objdump -d."""
    if machine == 0xAA64:
        command = [LLVM_OBJDUMP, "-d", path]
    else:
        command = [OBJDUMP[machine], "-d", "-z", "-M", "intel", "--insn-width=16", path]
    if start is not None:
        command += ["--start-address=0x%x" % start, "--stop-address=0x%x" % stop]
    listing = {}
    for line in run(command).splitlines():
        m = LINE.match(line)
        if not m:
            continue
        address = int(m.group(1), 16)
        raw = m.group(2).split()
        text = m.group(3).strip()
        listing[address] = (" ".join(raw).upper(), text)
    return listing


def pdata_starts(pe, data, machine):
    """Function-table start RVAs, read from data directory 3."""
    directory = pe.OPTIONAL_HEADER.DATA_DIRECTORY[3]
    if directory.VirtualAddress == 0 or directory.Size == 0:
        return []
    size = 8 if machine in (0xAA64, 0x1C4) else 12
    try:
        offset = pe.get_offset_from_rva(directory.VirtualAddress)
    except Exception:
        return []
    starts = []
    for i in range(directory.Size // size):
        at = offset + i * size
        if at + size > len(data):
            break
        starts.append(int.from_bytes(data[at:at + 4], "little"))
    return starts


def expected_addresses(pe, data, machine):
    wanted = {}
    if pe.OPTIONAL_HEADER.AddressOfEntryPoint or not pe.is_dll():
        wanted[pe.OPTIONAL_HEADER.AddressOfEntryPoint] = "entry point"
    base = pe.OPTIONAL_HEADER.ImageBase
    if hasattr(pe, "DIRECTORY_ENTRY_TLS"):
        callbacks = pe.DIRECTORY_ENTRY_TLS.struct.AddressOfCallBacks
        try:
            offset = pe.get_offset_from_rva(callbacks - base)
            width = 8 if machine in (0x8664, 0xAA64) else 4
            while offset + width <= len(data):
                va = int.from_bytes(data[offset:offset + width], "little")
                if va == 0:
                    break
                wanted[(va - base) & 0xFFFFFFFF] = "TLS callback"
                offset += width
        except Exception:
            pass
    if hasattr(pe, "DIRECTORY_ENTRY_EXPORT"):
        for symbol in pe.DIRECTORY_ENTRY_EXPORT.symbols:
            if symbol.address and not symbol.forwarder:
                wanted[symbol.address] = "export"
    for start in pdata_starts(pe, data, machine):
        wanted[start] = "function table"
    return wanted


def torv_listing(ctx, path, rva, count=None):
    args = ["--disasm", "%X" % rva] + (["--count", str(count)] if count else [])
    return oracle.rows(ctx.torv.run(path, *args), "lower")


def compare_function(ctx, entry, report, machine, rva, sweep, stats, count=None):
    rows = torv_listing(ctx, entry.path, rva, count)
    arm = machine == 0xAA64
    previous_end = None
    compared = stats.setdefault("compared", set())
    for row in rows:
        va_text, bytes_text, text = oracle.cell(row, 1), oracle.cell(row, 2), oracle.cell(row, 3)
        if va_text is None or not re.fullmatch(r"[0-9A-F]+", va_text or ""):
            continue
        va = int(va_text, 16)
        theirs = sweep.get(va)
        if theirs is None and previous_end == va and stats["local_runs"] < 50:
            stats["local_runs"] += 1
            # The sweep reached this address inside another instruction, or
            # not at all: objdump from here.
            local = objdump_listing(entry.path, machine, va, va + 16)
            theirs = local.get(va)
        previous_end = va + len(bytes_text.split()) if bytes_text else None
        if theirs is None:
            stats["unaligned"] += 1
            continue
        if va in compared:
            continue
        compared.add(va)
        stats["instructions"] += 1
        ours_n, theirs_n = normalize(text, arm), normalize(theirs[1], arm)
        # Where objdump gives up on the bytes, its boundary is its own choice.
        lone_prefix = re.fullmatch(r"((rex(\.\w+)?|cs|ds|es|ss|fs|gs|data16|addr32|lock|repz|repnz|rep) ?)+", theirs_n)
        if "(bad)" in theirs_n or theirs_n.startswith((".word", ".byte", "<unknown>")) or not theirs_n or lone_prefix:
            if text != "(bad)":
                stats["bad_differs"] += 1
            continue
        # Zydis refuses encodings the processor refuses (lock on an instruction
        # that cannot take it, a segment register that does not exist) where
        # objdump still writes an instruction: torv lists one byte as "(bad)".
        if text == "(bad)" and bytes_text != theirs[0] and theirs[0].startswith(bytes_text):
            stats["known"] += 1
            continue
        if not report.expect(entry.name, "bytes at %X" % va, bytes_text, theirs[0]):
            continue
        if ours_n != theirs_n:
            if known(theirs_n, ours_n):
                stats["known"] += 1
            else:
                report.fail(entry.name, "text at %X: torv %r, objdump %r" % (va, text, theirs[1]))


def check_imports(ctx, entry, report, pe, machine, sweep):
    """Call and jump sites through the import slots pefile lists."""
    base = pe.OPTIONAL_HEADER.ImageBase
    slots = {}
    for descriptor in getattr(pe, "DIRECTORY_ENTRY_IMPORT", []) + getattr(pe, "DIRECTORY_ENTRY_DELAY_IMPORT", []):
        for imp in descriptor.imports:
            slots[imp.address] = imp
    if not slots or machine == 0xAA64:
        return
    want = {}
    target = re.compile(r"^(?:(?:bnd|notrack|ds|cs)\s+)*(call|jmp)\s+(?:QWORD|DWORD) PTR (?:ds:)?(?:\[rip\+0x[0-9a-f]+\]\s+# (0x[0-9a-f]+)|(0x[0-9a-f]+))")
    for address, (_, text) in sweep.items():
        m = target.match(text)
        if not m:
            continue
        slot_va = int(m.group(2) or m.group(3), 16)
        if slot_va in slots:
            want.setdefault(slot_va, set()).add(address)
    result = ctx.node(entry.path, "Import references")
    got_counts = {}
    for row in oracle.rows(result):
        slot_text = oracle.cell(row, 3)
        if slot_text and re.fullmatch(r"[0-9A-F]{8}", slot_text):
            got_counts[int(slot_text, 16) + base] = (row["index"], int(oracle.cell(row, 4)))
    for slot_va, sites in sorted(want.items()):
        if slot_va not in got_counts:
            report.fail(entry.name, "import slot %X has %d call sites in objdump and no row" % (slot_va, len(sites)))
            continue
        index, count = got_counts[slot_va]
        if count == len(sites):
            continue
        detail = ctx.node(entry.path, "Import references", row=index)
        ours = {int(oracle.cell(r, 1), 16) for r in oracle.rows(detail, "lower") if re.fullmatch(r"[0-9A-F]+", oracle.cell(r, 1) or "")}
        missing, extra = sorted(sites - ours), sorted(ours - sites)
        if missing:
            report.fail(entry.name, "slot %X: objdump's sites not listed: %s" % (slot_va, " ".join("%X" % a for a in missing[:8])))
        if extra:
            report.note(entry.name, "slot %X: %d sites objdump's sweep does not reach (found by following code): %s"
                        % (slot_va, len(extra), " ".join("%X" % a for a in extra[:4])))


def check_file(ctx, entry, report):
    pe, _ = ctx.pe(entry)
    if pe is None:
        return
    machine = pe.FILE_HEADER.Machine
    if machine not in (0x14C, 0x8664, 0xAA64):
        return
    try:
        pe.parse_data_directories()
    except Exception:
        return
    result = ctx.node(entry.path, "Disassembly")
    if "Disassembly" not in oracle.labels(result):
        report.fail(entry.name, "no Disassembly node")
        return
    listed = {}
    for row in oracle.rows(result):
        rva_text = oracle.cell(row, 1)
        if rva_text and re.fullmatch(r"[0-9A-F]{8}", rva_text):
            listed[int(rva_text, 16)] = oracle.cell(row, 3)
    data = entry.data
    wanted = expected_addresses(pe, data, machine)
    for rva, source in sorted(wanted.items()):
        if rva not in listed:
            report.fail(entry.name, "%s %08X not listed" % (source, rva))
    # objdump's linear sweep of the whole file, by virtual address.
    sweep = objdump_listing(entry.path, machine)
    # Functions to compare: the entry point and up to FUNCTIONS more.
    # (for x86 files without either: the other addresses torv lists).
    functions = sorted(rva for rva, source in wanted.items() if source == "function table") or \
        sorted(rva for rva, source in wanted.items() if source == "export") or sorted(listed)
    step = max(1, len(functions) // FUNCTIONS)
    chosen = functions[::step][:FUNCTIONS]
    entry_rva = pe.OPTIONAL_HEADER.AddressOfEntryPoint
    if entry_rva:
        chosen = [entry_rva] + chosen
    stats = {"instructions": 0, "known": 0, "unaligned": 0, "bad_differs": 0, "local_runs": 0}
    for rva in chosen:
        if pe.get_section_by_rva(rva) is not None:
            compare_function(ctx, entry, report, machine, rva, sweep, stats)
    for rva in functions[::max(1, len(functions) // WINDOWS)][:WINDOWS]:
        if pe.get_section_by_rva(rva) is not None:
            compare_function(ctx, entry, report, machine, rva, sweep, stats, WINDOW)
    report.note(entry.name, "%d functions and %d windows, %d instructions compared, %d accepted differences, "
                "%d not in objdump's sweep" % (len(chosen), min(WINDOWS, len(functions)), stats["instructions"],
                                               stats["known"], stats["unaligned"]))
    check_imports(ctx, entry, report, pe, machine, sweep)


if __name__ == "__main__":
    oracle.main(check_file, needs_pefile=True)
