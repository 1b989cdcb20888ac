// The labels of the sixteen data-directory nodes.
#include <array>

#include "document/document.h"

namespace torv {

namespace {

// Position is the data-directory index, 0 (export) to 15 ("Reserved").
constexpr std::array<std::u16string_view, 16> kDirectoryNames = {
    u"DIRECTORY_ENTRY_EXPORT",       u"DIRECTORY_ENTRY_IMPORT",       u"DIRECTORY_ENTRY_RESOURCE",
    u"DIRECTORY_ENTRY_EXCEPTION",    u"DIRECTORY_ENTRY_SECURITY",     u"DIRECTORY_ENTRY_BASERELOC",
    u"DIRECTORY_ENTRY_DEBUG",        u"DIRECTORY_ENTRY_ARCHITECTURE", u"DIRECTORY_ENTRY_GLOBALPTR",
    u"DIRECTORY_ENTRY_TLS",          u"DIRECTORY_ENTRY_LOAD_CONFIG",  u"DIRECTORY_ENTRY_BOUND_IMPORT",
    u"DIRECTORY_ENTRY_IAT",          u"DIRECTORY_ENTRY_DELAY_IMPORT", u"DIRECTORY_ENTRY_COM_DESCRIPTOR",
    u"Reserved"};

}  // namespace

// Indexes outside 0..15, negative ones included, give an empty view.
std::u16string_view DirectoryName(int index) {
  return index >= 0 && index < static_cast<int>(kDirectoryNames.size()) ? kDirectoryNames[static_cast<size_t>(index)]
                                                                        : std::u16string_view();
}

}  // namespace torv
