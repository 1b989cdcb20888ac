// Look-ups on the running system that the import and export views make:
// where a library lies, its file description, the names of its exports by
// ordinal, and the undecorated form of a C++ symbol name.
//
// platform/win32 asks Windows (system and Windows folders, the version API,
// dbghelp loaded from the system folder); platform/posix searches configured
// folders and reads the files itself. Either way no library named by an
// inspected file is ever mapped into this process: export names and version
// texts come from our own bounded readers (platform/pe_readers.h).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace torv::platform {

// The folders searched for system libraries, in order. An empty list means
// the platform's default: the system and Windows folders on Windows, Wine's
// 64-bit Windows DLL folder (when it exists) elsewhere.
void SetSystemDirectories(std::vector<std::u16string> directories);
std::vector<std::u16string> SystemDirectories();

// True when a library name from a file may be looked up at all: a plain file
// name, without path separator, drive, wildcard or control character, not
// "." or "..", not a DOS device name (CON, NUL, COM1.dll, ...), and at most
// 255 characters. Anything else counts as not found,
// so no path or network share is ever touched on behalf of a file.
bool IsPlainFileName(std::u16string_view name);

// Full path of the library `name` in the system folders (first folder that
// holds it; names match without regard to case), or nothing.
std::optional<std::u16string> FindSystemDll(std::u16string_view name);

// The "FileDescription" string of the file's version resource for the first
// language and code page of its translation table; empty when any piece is
// missing or the file cannot be read.
std::u16string ReadFileDescription(std::u16string_view path);

// The named exports of the system library whose base name is given (the
// library name up to its first ".", lower case): ordinal -> name, the first
// name that the export table gives each ordinal. Nothing when the library is
// not found or is not a PE image with an export directory.
using OrdinalNames = std::unordered_map<uint16_t, std::u16string>;
std::optional<OrdinalNames> ReadOrdinalNames(std::u16string_view baseName);

// The name of one ordinal of that library (ReadOrdinalNames, then one entry).
std::optional<std::u16string> LookupOrdinalName(std::u16string_view baseName, uint16_t ordinal);

// The undecorated form of a Microsoft C++ decorated name, or nothing when it
// cannot be undecorated.
std::optional<std::u16string> UndecorateName(std::u16string_view name);

}  // namespace torv::platform
