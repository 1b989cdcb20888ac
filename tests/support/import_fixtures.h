// Byte layouts of export, import, bound-import, delay-import and version
// resource tables for crafted test images. Each builder lays its table out
// from a given RVA (everything it points at lies inside the returned bytes),
// for PeBuilder::PlaceAt.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "tests/support/pe_builder.h"

namespace torv::test {

struct ExportSpec {
  std::string dllName = "test.dll";
  uint32_t base = 1;
  uint32_t timeDateStamp = 0;
  std::vector<uint32_t> functions;      // RVAs; 0 for a hole
  std::vector<std::string> forwarders;  // per function: a forwarder text (the RVA is then set to it), or ""
  struct Name {
    std::string text;
    uint16_t index;  // into functions
  };
  std::vector<Name> names;
  std::optional<uint32_t> numberOfFunctions;  // overrides functions.size()
  std::optional<uint32_t> numberOfNames;
};
// The export directory at `rva` with its tables and texts; `directorySize`
// receives the size to put in data directory 0 (the forwarders lie inside it).
Bytes ExportTable(uint32_t rva, const ExportSpec& spec, uint32_t* directorySize);

struct ImportSpec {
  std::string library;
  struct Function {
    std::string name;            // by name when `ordinal` is not set
    uint16_t hint = 0;
    std::optional<uint16_t> ordinal;
  };
  std::vector<Function> functions;
  bool withOriginalFirstThunk = true;
  uint32_t timeDateStamp = 0;
};
// Import descriptors (terminated), their thunk arrays (OFT and FT), hint/name
// entries and library names, from `rva`. Entries are 8 bytes wide when is64.
Bytes ImportTable(uint32_t rva, bool is64, const std::vector<ImportSpec>& libraries);

// Delay-load descriptors for the same specs. In address form (rvaForm
// false) every address field and name-table value holds RVA + imageBase.
Bytes DelayImportTable(uint32_t rva, bool is64, bool rvaForm, uint64_t imageBase,
                       const std::vector<ImportSpec>& libraries);

struct BoundSpec {
  std::string library;
  uint32_t timeDateStamp = 0;
  struct Forwarder {
    std::string library;
    uint32_t timeDateStamp = 0;
  };
  std::vector<Forwarder> forwarders;
};
// Bound-import descriptors (terminated) followed by the names; name offsets
// are relative to the table's start.
Bytes BoundImportTable(const std::vector<BoundSpec>& libraries);

// A resource directory at `rva` with one version resource whose
// FileDescription (for the first translation) is `description`.
Bytes VersionResourceSection(uint32_t rva, const std::u16string& description, uint16_t language = 0x0409,
                             uint16_t codePage = 0x04B0);

// A PE32+ DLL named nothing in particular that exports `names` at ordinals
// Base.., and carries a version resource with `description`.
Bytes SystemDll(const std::vector<std::string>& names, uint32_t base, const std::u16string& description);

}  // namespace torv::test
