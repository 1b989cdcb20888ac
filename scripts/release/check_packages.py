#!/usr/bin/python3
"""Checks the release packages that scripts/package.sh wrote.

  check_packages.py RELEASE_DIR [--shot-tool torv-shot.exe] [--sample FILE]
                    [--screenshot OUT.png]

Prints one line per check, "PASS: NAME", "FAIL: NAME: WHY" or "SKIP: NAME:
WHY" (scripts/test-all.sh counts them), and exits 1 when a check failed.

- sums: SHA256SUMS lists every package and each one matches;
- contents (each package): the files a user needs, flat beside the programs;
  TORV.exe's version resource is the package's version; TORV.ini sets
  nothing and names every setting the programs read;
- imports (each Windows package): every .exe and .dll imports only Windows'
  own DLLs (the allow-list below), import and delay-import tables alike;
- run (win64, under wine64 in $WINEPREFIX): the unzipped torv-cli.exe gives
  a --report whose SHA-256 is the sample's and finds Suspicious.txt and
  Identification.yar beside itself; the unzipped TORV.exe starts on the
  sample (torv-shot --program), shows its window titled with the sample's
  name, closes with exit code 0 and has written its placement into the
  shipped TORV.ini; torv-shot lying in a copy of the package pictures the
  main window made from the package's files;
- run (linux): the unpacked torv-cli gives the same report.
"""
import argparse
import hashlib
import pathlib
import re
import shutil
import subprocess
import sys
import tarfile
import tempfile
import zipfile

import pefile

REPO = pathlib.Path(__file__).resolve().parents[2]

# The DLLs every supported Windows (7 and later) has in its system folder.
SYSTEM_DLLS = {
    "advapi32.dll", "bcrypt.dll", "comctl32.dll", "comdlg32.dll", "crypt32.dll", "dbghelp.dll",
    "gdi32.dll", "imagehlp.dll", "iphlpapi.dll", "kernel32.dll", "msvcrt.dll", "ntdll.dll",
    "ole32.dll", "oleaut32.dll", "psapi.dll", "rpcrt4.dll", "secur32.dll", "shell32.dll",
    "shlwapi.dll", "user32.dll", "userenv.dll", "uxtheme.dll", "version.dll", "winhttp.dll",
    "wintrust.dll", "ws2_32.dll",
}

WINDOWS_FILES = {
    "TORV.exe", "dossier.dll", "torv-cli.exe", "Identification.yar", "Suspicious.txt", "TORV.ini",
    "README.txt", "LICENSE.txt", "licenses/yara.txt", "licenses/ssdeep.txt", "licenses/GPL-2.txt",
    "licenses/zlib.txt", "licenses/mingw-w64.txt",
}
LINUX_FILES = {
    "torv-cli", "Identification.yar", "Suspicious.txt", "README.txt", "LICENSE.txt", "licenses/GPL-2.txt",
}

failed = False


def report(status, name, why=""):
    global failed
    failed |= status == "FAIL"
    print(f"{status}: {name}" + (f": {why}" if why else ""), flush=True)


def version():
    text = (REPO / "CMakeLists.txt").read_text()
    return re.search(r"^project\(torv VERSION ([0-9.]+)", text, re.M).group(1)


def check_sums(release, packages):
    sums = release / "SHA256SUMS"
    if not sums.is_file():
        return report("FAIL", "package sums", "no SHA256SUMS")
    listed = {}
    for line in sums.read_text().splitlines():
        digest, name = line.split(maxsplit=1)
        listed[name.lstrip("*")] = digest
    problems = [f"{p.name} not listed" for p in packages if p.name not in listed]
    for name, digest in listed.items():
        path = release / name
        if not path.is_file():
            problems.append(f"{name} missing")
        elif hashlib.sha256(path.read_bytes()).hexdigest() != digest:
            problems.append(f"{name} does not match")
    report("FAIL" if problems else "PASS", "package sums", "; ".join(problems))


def members(archive):
    """{path inside the package folder: bytes} of a zip or tar.gz with one top folder."""
    if archive.suffix == ".zip":
        with zipfile.ZipFile(archive) as z:
            items = {i.filename: z.read(i) for i in z.infolist() if not i.is_dir()}
    else:
        with tarfile.open(archive) as t:
            items = {m.name: t.extractfile(m).read() for m in t.getmembers() if m.isfile()}
    top = archive.name.removesuffix(".zip").removesuffix(".tar.gz") + "/"
    return {name.removeprefix(top): data for name, data in items.items() if name.startswith(top)}, \
        [name for name in items if not name.startswith(top)]


def settings_read_by_code():
    """(section, key) pairs the programs read or write, from their sources; a
    section alone as (section, None)."""
    pairs = set()
    for folder in ("app", "dossier"):
        for path in sorted((REPO / folder).rglob("*.[ch]*")):
            text = path.read_text(errors="replace")
            pairs |= {(section, None) for section in re.findall(r'u"(\[\w+\])"', text)}
            for section, key in re.findall(r'Setting[s]?\([^;]*?u"(\[\w+\])",\s*u"(\w+)=?"', text):
                pairs.add((section, key))
            for section in re.findall(r'ReadService\([^;]*?u"(\[\w+\])"', text):
                for key in re.findall(r'ReadSetting\(settingsPath, section, u"(\w+)=?"', text):
                    pairs.add((section, key))
    return pairs


def check_ini(text):
    """Problems of the shipped TORV.ini: a key that is set, a setting left out."""
    problems, section, named = [], None, set()
    for line in text.splitlines():
        if line.startswith("["):
            section = line.strip()
            named.add((section, None))
        elif line.strip() and not line.startswith(";"):
            problems.append(f"TORV.ini sets '{line}' (every setting ships commented out)")
        m = re.match(r";(\w+)=", line)
        if m and section:
            named.add((section, m.group(1)))
    if "\n" in text.replace("\r\n", ""):
        problems.append("TORV.ini has lines without CR LF")
    missing = sorted(f"{s} {k or ''}".strip() for s, k in settings_read_by_code() - named)
    if missing:
        problems.append("TORV.ini does not name " + ", ".join(missing))
    return problems


def pe_version(data):
    pe = pefile.PE(data=data, fast_load=True)
    pe.parse_data_directories([pefile.DIRECTORY_ENTRY["IMAGE_DIRECTORY_ENTRY_RESOURCE"]])
    if not hasattr(pe, "VS_FIXEDFILEINFO"):
        return None
    info = pe.VS_FIXEDFILEINFO[0]
    return f"{info.FileVersionMS >> 16}.{info.FileVersionMS & 0xFFFF}.{info.FileVersionLS >> 16}"


def check_contents(archive, expected, v):
    files, stray = members(archive)
    problems = [f"{name} outside the package folder" for name in stray]
    problems += [f"{name} missing" for name in sorted(expected - files.keys())]
    problems += [f"{name} empty" for name in sorted(expected & files.keys()) if not files[name]]
    if "TORV.exe" in files:
        found = pe_version(files["TORV.exe"])
        if found != v:
            problems.append(f"TORV.exe has version {found}, the package {v}")
    if "TORV.ini" in files:
        problems += check_ini(files["TORV.ini"].decode("utf-8"))
    report("FAIL" if problems else "PASS", f"package contents {archive.name}", "; ".join(problems))
    return files


def check_imports(archive, files):
    problems = []
    for name, data in sorted(files.items()):
        if not name.lower().endswith((".exe", ".dll")):
            continue
        pe = pefile.PE(data=data, fast_load=True)
        pe.parse_data_directories([pefile.DIRECTORY_ENTRY["IMAGE_DIRECTORY_ENTRY_IMPORT"],
                                   pefile.DIRECTORY_ENTRY["IMAGE_DIRECTORY_ENTRY_DELAY_IMPORT"]])
        for entry in getattr(pe, "DIRECTORY_ENTRY_IMPORT", []) + getattr(pe, "DIRECTORY_ENTRY_DELAY_IMPORT", []):
            dll = entry.dll.decode("ascii", "replace")
            if dll.lower() not in SYSTEM_DLLS:
                problems.append(f"{name} imports {dll}, which is not a Windows system DLL")
    report("FAIL" if problems else "PASS", f"package imports {archive.name}", "; ".join(problems))


def windows_path(path):
    return "Z:" + str(path).replace("/", "\\")


def run(command, timeout=120):
    try:
        return subprocess.run(command, capture_output=True, timeout=timeout, stdin=subprocess.DEVNULL)
    except subprocess.TimeoutExpired:
        return None


def cli_problems(result, sample, label):
    """Problems of a torv-cli run: its exit, the report's SHA-256."""
    if result is None:
        return [f"{label} timed out"]
    out = result.stdout.decode("utf-8", "replace")
    if result.returncode != 0:
        return [f"{label} exited with {result.returncode}: {result.stderr.decode('utf-8', 'replace')[-400:]}"]
    digest = hashlib.sha256(sample.read_bytes()).hexdigest()
    if digest not in out.lower():
        return [f"{label}: the report has no SHA256 {digest}"]
    return []


def beside_problems(cli, sample_arg):
    """Problems finding Suspicious.txt and Identification.yar beside the program."""
    problems = []
    for node, sign in (("Suspicious", "Failed to open Suspicious.txt"), ("Identification", "Identification.yar")):
        result = run(cli + [sample_arg, "--node", node])
        if result is None or result.returncode != 0:
            problems.append(f"--node {node} failed")
        elif sign in result.stdout.decode("utf-8", "replace"):
            problems.append(f"--node {node} reports a problem with its file: {sign}")
    return problems


def check_win64_run(archive, sample, shot_tool, screenshot):
    wine_run = str(REPO / "scripts" / "wine-run")
    with tempfile.TemporaryDirectory(prefix="torv-package-") as temp:
        temp = pathlib.Path(temp)
        with zipfile.ZipFile(archive) as z:
            z.extractall(temp)
        folder = temp / archive.name.removesuffix(".zip")
        cli = [wine_run, windows_path(folder / "torv-cli.exe")]
        problems = cli_problems(run(cli + [windows_path(sample), "--report"]), sample, "torv-cli.exe --report")
        problems += beside_problems(cli, windows_path(sample))
        report("FAIL" if problems else "PASS", "package run win64 torv-cli.exe", "; ".join(problems))

        if not shot_tool or not pathlib.Path(shot_tool).is_file():
            return report("SKIP", "package run win64 TORV.exe", "no torv-shot.exe to start it with")
        # The tool runs from a folder of its own: TORV.exe sees only the package's files.
        tool_dir = temp / "tool"
        tool_dir.mkdir()
        shutil.copy(shot_tool, tool_dir / "torv-shot.exe")
        result = run([wine_run, windows_path(tool_dir / "torv-shot.exe"), "--program",
                      windows_path(folder / "TORV.exe"), windows_path(sample)])
        problems = []
        if result is None:
            problems.append("torv-shot --program timed out")
        elif result.returncode != 0:
            problems.append(result.stderr.decode("utf-8", "replace").strip()[-400:] or f"exit {result.returncode}")
        else:
            ini = (folder / "TORV.ini").read_bytes().decode("utf-8")
            placement = re.search(r"^\[MainWindow\]\r\n((?:\w+=-?\d+\r\n)+)", ini, re.M)
            if not placement or "Botton=" not in placement.group(1) or ";MinLength=2" not in ini:
                problems.append("TORV.ini lost its comments or got no window placement when TORV closed")
        # The picture: the main window made in-process by torv-shot lying in a
        # second copy of the package, so that it reads the package's files.
        if not problems and screenshot:
            shot_dir = temp / "shot"
            with zipfile.ZipFile(archive) as z:
                z.extractall(shot_dir)
            shot_folder = shot_dir / folder.name
            shutil.copy(shot_tool, shot_folder / "torv-shot.exe")
            bmp = temp / "window.bmp"
            result = run([wine_run, windows_path(shot_folder / "torv-shot.exe"), windows_path(bmp),
                          windows_path(sample), "--node", "Suspicious"])
            if result is None or result.returncode != 0 or not bmp.is_file():
                problems.append("no picture of the window from the package's files")
            else:
                pathlib.Path(screenshot).parent.mkdir(parents=True, exist_ok=True)
                subprocess.run([sys.executable, str(REPO / "scripts" / "bmp2png.py"), str(bmp), str(screenshot)],
                               check=False)
        report("FAIL" if problems else "PASS", "package run win64 TORV.exe", "; ".join(problems))
        if not problems and screenshot:
            print(f"  picture of the window from the package: {screenshot}", flush=True)


def check_linux_run(archive, sample):
    with tempfile.TemporaryDirectory(prefix="torv-package-") as temp:
        with tarfile.open(archive) as t:
            t.extractall(temp)
        cli = [str(pathlib.Path(temp) / archive.name.removesuffix(".tar.gz") / "torv-cli")]
        problems = cli_problems(run(cli + [str(sample), "--report"]), sample, "torv-cli --report")
        problems += beside_problems(cli, str(sample))
        report("FAIL" if problems else "PASS", "package run linux torv-cli", "; ".join(problems))


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    parser.add_argument("release", type=pathlib.Path)
    parser.add_argument("--shot-tool", help="torv-shot.exe of the win64 tree")
    parser.add_argument("--sample", type=pathlib.Path, help="a PE file to open (default: the unzipped torv-cli.exe)")
    parser.add_argument("--screenshot", help="where the picture of the unzipped TORV.exe goes (PNG)")
    args = parser.parse_args()
    v = version()
    names = [f"TORV-{v}-win64.zip", f"TORV-{v}-win32.zip", f"torv-cli-{v}-linux-x86_64.tar.gz",
             f"TORV-{v}-source.tar.gz"]
    packages = [args.release / n for n in names if (args.release / n).is_file()]
    for n in names:
        if not (args.release / n).is_file():
            report("FAIL", f"package {n}", "not written")
    check_sums(args.release, packages)
    with tempfile.TemporaryDirectory(prefix="torv-sample-") as temp:
        for archive in packages:
            if archive.name.endswith("-source.tar.gz"):
                continue
            windows = archive.suffix == ".zip"
            files = check_contents(archive, WINDOWS_FILES if windows else LINUX_FILES, v)
            sample = args.sample
            if not sample or not sample.is_file():  # no corpus: the package's own program
                sample = pathlib.Path(temp) / archive.name
                sample.write_bytes(files.get("torv-cli.exe") or files.get("torv-cli") or b"")
            if windows:
                check_imports(archive, files)
            if archive.name.endswith("-win64.zip"):
                check_win64_run(archive, sample, args.shot_tool, args.screenshot)
            elif not windows:
                check_linux_run(archive, sample)
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
