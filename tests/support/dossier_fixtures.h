// Crafted import tables and version resources for the tests of the
// file-information report.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "tests/support/pe_builder.h"

namespace torv::test {

// One imported function: by name, or by ordinal when `name` is empty.
struct ImphashFunctionSpec {
  std::string name;
  uint16_t ordinal = 0;
};

struct LibrarySpec {
  std::string name;
  std::vector<ImphashFunctionSpec> functions;
  bool lookupTable = true;    // OriginalFirstThunk set (else 0, the address table is walked)
  uint32_t timeStamp = 0;     // 0xFFFFFFFF: bound
  uint32_t addressRva = 0;    // non-zero: FirstThunk forced to this value
};

// An import directory laid out from `rva`: descriptors, then per library its
// lookup table, address table, name and hint/name entries. Entries are 64-bit
// for PE32+.
Bytes ImportTable(uint32_t rva, const std::vector<LibrarySpec>& libraries, bool pe32Plus);

// A resource directory at `rva` that holds one version resource (type 16,
// name 1, language 0x409). `translation` false leaves out VarFileInfo.
Bytes VersionResource(uint32_t rva, const std::vector<std::pair<std::u16string, std::u16string>>& strings,
                      uint16_t language, uint16_t codePage, bool translation);

}  // namespace torv::test
