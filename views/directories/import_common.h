// Pieces shared by the export, import, bound-import and delay-import views:
// bounded name reading, the library-name check with its system look-ups
// (remembered for one view build), undecoration, and column sizing.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "platform/lookups.h"

namespace torv {

class FileImage;
class ResultList;
struct Document;

// Address and size of data directory `index`; nothing when both are 0 (the
// view then shows nothing) or the headers cannot be read.
struct DirectoryEntry {
  uint32_t address = 0;
  uint32_t size = 0;
};
std::optional<DirectoryEntry> ReadDataDirectory(const FileImage& image, int index);

// Where an 8-bit name ends.
enum class NameEnd {
  Nul,            // at its zero byte (the C library's "%S" conversion)
  Control,        // at the first byte of 0x1F or less
  SignedControl,  // at the first byte that, read as signed, is 0x1F or less (so also at 0x80 and above)
};

// The name at `offset`, each byte widened to one character, cut at
// `capacity` characters. Nothing when the data ends before the name does.
std::optional<std::u16string> ReadName(const FileImage& image, uint64_t offset, size_t capacity, NameEnd end);

// Look-ups on the running system, each made at most once per name (or path,
// or library) while one view is built: a hostile table naming a library a
// million times costs one file-system search.
class LookupCache {
 public:
  const std::optional<std::u16string>& FindSystemDll(std::u16string_view name);
  const std::u16string& FileDescription(std::u16string_view path);
  std::optional<std::u16string> OrdinalName(std::u16string_view libraryName, uint16_t ordinal);

 private:
  std::map<std::u16string, std::optional<std::u16string>, std::less<>> found_;
  std::map<std::u16string, std::u16string, std::less<>> descriptions_;
  std::map<std::u16string, std::optional<platform::OrdinalNames>, std::less<>> ordinals_;
};

// The base name the ordinal look-up uses: the library name up to its first
// "." (or a byte of 0x1F or less), lower-cased.
std::u16string OrdinalBaseName(std::u16string_view libraryName);

// The library-name check of a descriptor row: orange marks on the name cell
// (`column`) for a name without ".", a name that does not end in ".dll"
// (except in drivers) and a library not found on the system. Returns the
// found library's description, or empty.
std::u16string CheckLibraryName(Document& doc, LookupCache& cache, int32_t row, int32_t column,
                                std::u16string_view name);

// The undecorated form of a name that contains "@@", else nothing.
std::optional<std::u16string> UndecorateIfDecorated(std::u16string_view name);

// "%04X" of a 32-bit value: at least four digits, more when needed.
std::u16string Hex4Wide(uint32_t value);

// Gives columns first..last an estimated width that fits title and contents.
void AutoSizeColumns(ResultList& list, size_t first, size_t last);

}  // namespace torv
