// The look-ups that are the same on every platform: the plain-name rule and
// the ordinal names, read from the library file with our own reader.
#include <string>

#include "document/file_image.h"
#include "platform/common/library_file.h"
#include "platform/common/pe_readers.h"
#include "platform/lookups.h"
#include "platform/platform.h"

namespace torv::platform {

namespace {

constexpr size_t kMaxFileNameLength = 255;

char16_t Upper(char16_t c) { return c >= u'a' && c <= u'z' ? static_cast<char16_t>(c - 32) : c; }

// CON, PRN, AUX, NUL, COM1..9, LPT1..9, CONIN$, CONOUT$, with or without an
// extension: Windows opens the device, whatever the folder in front.
bool IsDeviceName(std::u16string_view name) {
  std::u16string stem;
  for (char16_t c : name.substr(0, name.find(u'.'))) stem.push_back(Upper(c));
  while (!stem.empty() && stem.back() == u' ') stem.pop_back();
  if (stem == u"CON" || stem == u"PRN" || stem == u"AUX" || stem == u"NUL" || stem == u"CONIN$" || stem == u"CONOUT$")
    return true;
  return stem.size() == 4 && (stem.starts_with(u"COM") || stem.starts_with(u"LPT")) && stem[3] >= u'1' && stem[3] <= u'9';
}

}  // namespace

bool IsPlainFileName(std::u16string_view name) {
  if (name.empty() || name.size() > kMaxFileNameLength || name == u"." || name == u".." || IsDeviceName(name))
    return false;
  for (char16_t c : name) {
    if (c < 0x20 || c == 0x7F) return false;
    switch (c) {
      case u'\\': case u'/': case u':':            // separators and drives
      case u'*': case u'?': case u'<': case u'>':  // wildcards, the DOS ones too
      case u'"': case u'|':
        return false;
      default:
        break;
    }
  }
  return true;
}

std::optional<OrdinalNames> ReadOrdinalNames(std::u16string_view baseName) {
  if (baseName.empty()) return std::nullopt;
  const std::u16string fileName = std::u16string(baseName) + u".dll";
  const auto path = FindSystemDll(fileName);
  if (!path) return std::nullopt;
  // The export section alone usually holds the table and its names; where
  // anything was missing from it, the whole file gives the same answer.
  if (auto library = LibraryFile::Open(*path)) {
    const RvaRange directory = library->Directory(0);
    if (const auto part = library->Image({directory})) {
      bool complete = false;
      auto names = ExportNamesByOrdinal(*part, &complete);
      if (names && complete && !names->empty()) return names;
    }
  }
  const auto whole = ReadLibraryWhole(*path);
  if (!whole) return std::nullopt;
  return ExportNamesByOrdinal(*whole);
}

std::u16string ReadDescriptionOfLibrary(std::u16string_view path) {
  // The start of the resource section holds the resource tree; then only
  // the version data is read. Where that is not enough, the whole file.
  static constexpr uint32_t kTreeWindows[] = {0x10000, 0x100000};
  auto library = LibraryFile::Open(path);
  for (uint32_t window : kTreeWindows) {
    if (!library) break;
    const auto tree = library->RestOfSection(library->Directory(2).rva, window);
    const auto first = tree ? library->Image({*tree}) : std::nullopt;
    const auto data = first ? FindVersionData(*first) : std::nullopt;
    const auto both = data ? library->Image({*tree, {data->rva, data->size}}) : std::nullopt;
    if (both) {
      bool complete = false;
      std::u16string description = VersionFileDescription(*both, &complete);
      if (complete && !description.empty()) return description;
    }
  }
  const auto whole = ReadLibraryWhole(path);
  return whole ? VersionFileDescription(*whole) : std::u16string();
}

std::optional<std::u16string> LookupOrdinalName(std::u16string_view baseName, uint16_t ordinal) {
  const auto names = ReadOrdinalNames(baseName);
  if (!names) return std::nullopt;
  const auto it = names->find(ordinal);
  if (it == names->end()) return std::nullopt;
  return it->second;
}

}  // namespace torv::platform
