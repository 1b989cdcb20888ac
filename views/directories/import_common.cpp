/*
 * Shared helpers of the import-style views: bounded reading of 8-bit names, data-directory reads,
 * and a cache that puts each platform look-up behind a map, so a repeated name costs one search.
 * CheckLibraryName asks the cache first for the library's path and then for that path's
 * description, and it marks the name cell along the way. OrdinalName keys its table by
 * OrdinalBaseName, so differently spelled names of one library share one read.
 */
#include "views/directories/import_common.h"

#include <algorithm>

#include "document/document.h"
#include "document/text.h"
#include "views/fit_column.h"

namespace torv {

namespace {

bool Ends(uint8_t byte, NameEnd end) {
  switch (end) {
    case NameEnd::Nul: return byte == 0;
    case NameEnd::Control: return byte <= 0x1F;
    // A byte of 0x80 or above is negative as int8_t, so it also ends the name: 0xE9 reads as -23.
    case NameEnd::SignedControl: return static_cast<int8_t>(byte) <= 0x1F;
  }
  return true;
}

char16_t AsciiLower(char16_t c) { return c >= u'A' && c <= u'Z' ? static_cast<char16_t>(c + 32) : c; }

bool EqualsNoCase(std::u16string_view a, std::u16string_view b) {
  return a.size() == b.size() &&
         std::equal(a.begin(), a.end(), b.begin(), [](char16_t x, char16_t y) { return AsciiLower(x) == AsciiLower(y); });
}

}  // namespace

std::optional<DirectoryEntry> ReadDataDirectory(const FileImage& image, int index) {
  const auto layout = LocateHeaders(image);
  if (!layout) return std::nullopt;
  const uint64_t at = layout->dataDirectories + static_cast<uint64_t>(index) * 8;
  DirectoryEntry entry{image.U32(at), image.U32(at + 4)};
  if (entry.address == 0 && entry.size == 0) return std::nullopt;
  return entry;
}

std::optional<std::u16string> ReadName(const FileImage& image, uint64_t offset, size_t capacity, NameEnd end) {
  if (offset >= image.PaddedSize()) return std::nullopt;
  // One span of at most capacity + 1 bytes: the name and its end.
  const uint64_t available = std::min<uint64_t>(image.PaddedSize() - offset, uint64_t{capacity} + 1);
  const auto bytes = image.Bytes(offset, available);
  std::u16string name;
  for (uint8_t byte : bytes) {
    if (Ends(byte, end)) return name;
    if (name.size() == capacity) return name;  // cut at the capacity
    name.push_back(static_cast<char16_t>(byte));
  }
  // The loop ran out of bytes. Only a name of exactly `capacity` characters that ends the data is
  // kept; "AB" at the end of the data with no end byte gives nothing.
  if (name.size() == capacity) return name;
  return std::nullopt;
}

const std::optional<std::u16string>& LookupCache::FindSystemDll(std::u16string_view name) {
  if (const auto it = found_.find(name); it != found_.end()) return it->second;
  // Misses are stored too, so a library not on the system is searched for only once. Map nodes do
  // not move, so the returned reference stays valid while the cache lives.
  return found_.emplace(std::u16string(name), platform::FindSystemDll(name)).first->second;
}

const std::u16string& LookupCache::FileDescription(std::u16string_view path) {
  if (const auto it = descriptions_.find(path); it != descriptions_.end()) return it->second;
  return descriptions_.emplace(std::u16string(path), platform::ReadFileDescription(path)).first->second;
}

std::optional<std::u16string> LookupCache::OrdinalName(std::u16string_view libraryName, uint16_t ordinal) {
  const std::u16string base = OrdinalBaseName(libraryName);
  auto it = ordinals_.find(base);
  // There is one table per base name; a failed read is cached as nothing, and every ordinal of
  // that library then has no name.
  if (it == ordinals_.end()) it = ordinals_.emplace(base, platform::ReadOrdinalNames(base)).first;
  if (!it->second) return std::nullopt;
  const auto name = it->second->find(ordinal);
  if (name == it->second->end()) return std::nullopt;
  return name->second;
}

// For example, "WS2_32.dll" becomes "ws2_32".
std::u16string OrdinalBaseName(std::u16string_view libraryName) {
  std::u16string base;
  for (char16_t c : libraryName) {
    if (c == u'.' || c <= 0x1F) break;
    base.push_back(AsciiLower(c));
  }
  return base;
}

std::u16string CheckLibraryName(Document& doc, LookupCache& cache, int32_t row, int32_t column,
                                std::u16string_view name) {
  // The last dot starts the extension, so "a.b.DLL" is checked as ".DLL", which passes because the
  // comparison ignores ASCII case.
  const size_t dot = name.rfind(u'.');
  if (dot == std::u16string_view::npos) {
    MarkCell(doc, row, column, kOrangeMark);
    return {};
  }
  if (!doc.image.isDriver && !EqualsNoCase(name.substr(dot), u".dll")) MarkCell(doc, row, column, kOrangeMark);
  // A wrong extension marks the cell, but the library is still looked up.
  const auto& path = cache.FindSystemDll(name);
  if (!path) {
    MarkCell(doc, row, column, kOrangeMark);
    return {};
  }
  return cache.FileDescription(*path);
}

std::optional<std::u16string> UndecorateIfDecorated(std::u16string_view name) {
  if (name.find(u"@@") == std::u16string_view::npos) return std::nullopt;
  return platform::UndecorateName(name);
}

// 0x12 gives "0012", and 0x12345 gives all five digits.
std::u16string Hex4Wide(uint32_t value) { return value > 0xFFFF ? HexMin(value) : Hex4(value); }

void AutoSizeColumns(ResultList& list, size_t first, size_t last) {
  constexpr size_t kLongest = 512;
  for (size_t column = first; column <= last && column < list.Columns().size(); ++column)
    FitColumnToText(list, column, kLongest);
}

}  // namespace torv
