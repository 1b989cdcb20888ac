/*
  Identification.yar: the rules behind TORV's "Identification" node.

  TORV reads this file from the folder it runs from. Each rule that matches
  becomes one row of the node. Edit it, or add rules of your own, in YARA's
  language; the node uses these meta entries of a rule:

    kind            what the rule identifies, one of: "compiler", "linker",
                    "language runtime", "packer", "protector", "installer",
                    "archive or script bundle", ".NET runtime" (required;
                    a rule without a known kind is listed with kind "other")
    name            the name shown in the row (default: the rule's name)
    version         a version known from the rule itself
    version_string  the identifier of one of the rule's strings ("$v"): the
                    version is read from the text of its first match, from
                    the first digit on
    evidence        shown when the rule has no string matches (rules that
                    test only structures, such as section names)

  The evidence column of a row names the first string match of the rule:
  its identifier, file offset and where in the file it lies.

  Rules must compile with libyara 4.2 and later ("import "pe"" is available).
  The node scans in libyara's fast mode: a string that a condition tests only
  for being there records its first match and no more, so a file that
  repeats it thousands of times costs nothing. Keep strings that way: test
  positions with uint8/uint16/uint32 reads (or a string "at" a constant
  offset) rather than with "#", "@", "in" or "of". A string that only
  supplies a version is referenced as "($v or true)", so that YARA does not
  reject it as unreferenced.
*/

import "pe"

private rule is_pe
{
    condition:
        uint16(0) == 0x5A4D and uint32(uint32(0x3C)) == 0x00004550
}

// ---- packers -------------------------------------------------------------

rule upx
{
    meta:
        kind = "packer"
        name = "UPX"
        version_string = "$version"
        evidence = "section names UPX0 and UPX1"
    strings:
        $version = /[0-9]\.[0-9]{2}\x00UPX!/
        $marker = "UPX!"
    condition:
        is_pe and ($version or true) and
        ((for any s in pe.sections : (s.name == "UPX0")) and
         (for any s in pe.sections : (s.name == "UPX1" or s.name == "UPX2")) or
         ($marker and for any s in pe.sections : (s.name == "UPX1") and
          for any i in (0 .. 0x3FC) : (uint32(i) == 0x21585055)))  // "UPX!" in the headers
}

rule mpress
{
    meta:
        kind = "packer"
        name = "MPRESS"
        evidence = "section names .MPRESS1 and .MPRESS2"
    condition:
        is_pe and
        for any s in pe.sections : (s.name == ".MPRESS1") and
        for any s in pe.sections : (s.name == ".MPRESS2")
}

rule aspack
{
    meta:
        kind = "packer"
        name = "ASPack"
        evidence = "section name .aspack"
    condition:
        is_pe and for any s in pe.sections : (s.name == ".aspack")
}

rule pecompact
{
    meta:
        kind = "packer"
        name = "PECompact"
        evidence = "section names PEC2, PEC2TO or pec1"
    strings:
        $name = "PECompact2"
    condition:
        is_pe and
        (for any s in pe.sections : (s.name == "PEC2" or s.name == "PEC2TO" or s.name == "PEC2MO" or s.name == "pec1") or
         ($name and for any i in (0 .. 0x3F6) : (uint32(i) == 0x6F436550 and uint32(i + 4) == 0x6361706D)))
}

rule upack
{
    meta:
        kind = "packer"
        name = "Upack"
    strings:
        $stub = "MZKERNEL32.DLL"
    condition:
        $stub at 0 and uint32(0x3C) < 0x40 and uint32(uint32(0x3C)) == 0x00004550
}

rule fsg
{
    meta:
        kind = "packer"
        name = "FSG"
    strings:
        $marker = "FSG!"
    condition:
        is_pe and $marker and for any i in (0 .. 0x1FC) : (uint32(i) == 0x21475346)  // "FSG!" in the headers
}

rule petite
{
    meta:
        kind = "packer"
        name = "Petite"
        evidence = "section name .petite"
    condition:
        is_pe and for any s in pe.sections : (s.name == ".petite")
}

// ---- protectors ----------------------------------------------------------

rule themida_winlicense
{
    meta:
        kind = "protector"
        name = "Themida/WinLicense"
        evidence = "section names .themida, .winlice or .boot"
    condition:
        is_pe and
        for any s in pe.sections : (s.name == ".themida" or s.name == ".winlice" or s.name == "Themida" or s.name == "WinLicen")
}

rule vmprotect
{
    meta:
        kind = "protector"
        name = "VMProtect"
        evidence = "section names .vmp0, .vmp1 or .vmp2"
    condition:
        is_pe and
        for any s in pe.sections : (s.name == ".vmp0" or s.name == ".vmp1" or s.name == ".vmp2")
}

rule enigma
{
    meta:
        kind = "protector"
        name = "Enigma Protector"
        evidence = "section names .enigma1 and .enigma2"
    condition:
        is_pe and for any s in pe.sections : (s.name == ".enigma1" or s.name == ".enigma2")
}

rule confuserex
{
    meta:
        kind = "protector"
        name = "ConfuserEx (.NET obfuscator)"
        version_string = "$version"
    strings:
        $attribute = "ConfusedByAttribute"
        $version = /ConfuserEx v[0-9][0-9.]*/
    condition:
        is_pe and ($version or true) and $attribute
}

rule dotfuscator
{
    meta:
        kind = "protector"
        name = "Dotfuscator (.NET obfuscator)"
    strings:
        $attribute = "DotfuscatorAttribute"
    condition:
        is_pe and $attribute
}

rule smartassembly
{
    meta:
        kind = "protector"
        name = "SmartAssembly (.NET obfuscator)"
    strings:
        $attribute = "SmartAssembly.Attributes"
        $powered = "PoweredByAttribute"
    condition:
        is_pe and $attribute and $powered
}

rule babel_obfuscator
{
    meta:
        kind = "protector"
        name = "Babel (.NET obfuscator)"
    strings:
        $attribute = "BabelObfuscatorAttribute"
    condition:
        is_pe and $attribute
}

rule eazfuscator
{
    meta:
        kind = "protector"
        name = "Eazfuscator.NET"
    strings:
        $attribute = "EazfuscatorAttribute"
    condition:
        is_pe and $attribute
}

// ---- installers, archives and script bundles ------------------------------

rule nsis
{
    meta:
        kind = "installer"
        name = "NSIS"
        version_string = "$version"
    strings:
        $header = { EF BE AD DE 4E 75 6C 6C 73 6F 66 74 49 6E 73 74 }  // 0xDEADBEEF "NullsoftInst"
        $version = /Nullsoft Install System v[0-9][0-9A-Za-z.+~-]*/
    condition:
        is_pe and ($version or true) and $header and pe.overlay.size > 0 and
        // the first header, at a multiple of 512 bytes into the overlay
        for any i in (0 .. 127) : (uint32(pe.overlay.offset + i * 512 + 4) == 0xDEADBEEF and
                                   uint32(pe.overlay.offset + i * 512 + 8) == 0x6C6C754E)
}

rule inno_setup
{
    meta:
        kind = "installer"
        name = "Inno Setup"
        version_string = "$data"
    strings:
        $data = /Inno Setup Setup Data \([0-9][0-9.]*[^)]{0,8}\)/
        $messages = "Inno Setup Messages ("
        $loader = "Inno Setup" wide ascii
        $offsets = { 72 44 6C 50 74 53 CD E6 D7 7B 0B 2A }  // "rDlPtS" setup loader offset table
    condition:
        is_pe and ($data or $messages or ($loader and $offsets))
}

rule seven_zip_sfx
{
    meta:
        kind = "archive or script bundle"
        name = "7-Zip self-extracting archive"
    strings:
        $archive = { 37 7A BC AF 27 1C }
        $config = ";!@Install@!UTF-8!"
    condition:
        is_pe and pe.overlay.size > 0 and $archive and
        ((uint32be(pe.overlay.offset) == 0x377ABCAF and uint16be(pe.overlay.offset + 4) == 0x271C) or $config)
}

rule wix_burn
{
    meta:
        kind = "installer"
        name = "WiX Burn bundle"
        evidence = "section name .wixburn"
    condition:
        is_pe and for any s in pe.sections : (s.name == ".wixburn")
}

rule pyinstaller
{
    meta:
        kind = "archive or script bundle"
        name = "PyInstaller"
    strings:
        $cookie = { 4D 45 49 0C 0B 0A 0B 0E }  // "MEI\x0C\x0B\x0A\x0B\x0E"
        $manifest = "pyi-windows-manifest-filename"
    condition:
        is_pe and ($cookie or $manifest)
}

rule autoit
{
    meta:
        kind = "archive or script bundle"
        name = "AutoIt script"
    strings:
        $marker = "AU3!EA06"
        $marker_old = "AU3!EA05"
        $banner = ">>>AUTOIT SCRIPT<<<" wide ascii
        $compiled = "This is a third-party compiled AutoIt script." wide ascii
    condition:
        is_pe and ($marker or $marker_old or $banner or $compiled)
}

rule electron
{
    meta:
        kind = "archive or script bundle"
        name = "Electron application"
    strings:
        $run_as_node = "ELECTRON_RUN_AS_NODE"
        $asar = "electron.asar"
    condition:
        is_pe and $run_as_node and $asar
}

rule squirrel
{
    meta:
        kind = "installer"
        name = "Squirrel installer"
    strings:
        $pdb = /squirrel\.windows\\[^\x00]{0,80}\\Setup\.pdb/ nocase
        $update = "Update.exe" wide ascii
        $squirrel = "SquirrelSetup" wide ascii
    condition:
        is_pe and ($pdb or ($squirrel and $update))
}

// ---- language runtimes ---------------------------------------------------

rule go_runtime
{
    meta:
        kind = "language runtime"
        name = "Go"
        version_string = "$version"
    strings:
        $build_id = "Go build ID: \""
        $buildinf = "\xff Go buildinf:"
        $runtime = "runtime.gopanic"
        $version = /go1\.[0-9]{1,2}(\.[0-9]{1,2})?/
    condition:
        is_pe and ($build_id or $buildinf or ($runtime and $version))
}

rule rust_runtime
{
    meta:
        kind = "language runtime"
        name = "Rust"
    strings:
        $panic = "rust_panic"
        $backtrace = "RUST_BACKTRACE"
        $source = /rustc[\/\\][0-9a-f]{40}/
        $toolchain = /\.rustup[\/\\]toolchains[\/\\]/
    condition:
        is_pe and ($panic or $backtrace) and ($source or $toolchain or ($panic and $backtrace))
}

rule delphi
{
    meta:
        kind = "language runtime"
        name = "Delphi"
    strings:
        $rtl = "SOFTWARE\\Borland\\Delphi\\RTL"
        $embarcadero = "SOFTWARE\\Embarcadero\\" wide ascii
        $boolean = { 07 42 6F 6F 6C 65 61 6E }  // RTTI: length 7, "Boolean"
        $tobject = { 07 54 4F 62 6A 65 63 74 }  // RTTI: length 7, "TObject"
    condition:
        is_pe and ($rtl or $embarcadero or ($boolean and $tobject))
}

rule cpp_builder
{
    meta:
        kind = "language runtime"
        name = "C++Builder"
    strings:
        $borland = "Borland C++ - Copyright" wide ascii
        $memory_manager = "borlndmm.dll" nocase
        $runtime = /cc32[0-9]{2,3}(mt)?\.dll/ nocase
    condition:
        is_pe and ($borland or $memory_manager or $runtime)
}

rule nim_runtime
{
    meta:
        kind = "language runtime"
        name = "Nim"
    strings:
        $main = "NimMain"
        $module = "NimMainModule"
        $fatal = "fatal.nim"
        $sysfatal = "sysFatal"
    condition:
        is_pe and ($module or ($main and ($fatal or $sysfatal)) or ($fatal and $sysfatal))
}

rule mingw_gcc
{
    meta:
        kind = "compiler"
        name = "GCC (MinGW-w64)"
        version_string = "$gcc"
    strings:
        $gcc = /GCC: \(GNU\) [0-9][0-9A-Za-z.\-]*/
        $runtime = "Mingw-w64 runtime failure:"
    condition:
        is_pe and ($gcc or $runtime)
}

rule visual_basic
{
    meta:
        kind = "language runtime"
        name = "Visual Basic 5/6"
    strings:
        $dll = /MSVBVM[56]0\.DLL/ nocase
        $signature = "VB5!"
    condition:
        is_pe and $dll and $signature
}
