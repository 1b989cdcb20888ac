// Builds a resource directory (type -> name -> language -> data) as the
// linker lays it out, for a section at a given RVA; tests then break it on
// purpose through the offsets it reports.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "tests/support/pe_builder.h"

namespace torv::test {

struct ResourceItem {
  uint16_t typeId = 0;
  std::u16string typeName;  // non-empty: a named type
  uint16_t nameId = 1;
  std::u16string name;      // non-empty: a named entry
  uint16_t language = 0;
  Bytes data;
  uint32_t codePage = 0;
};

struct BuiltResources {
  Bytes bytes;
  // Offsets inside `bytes`, one per item in the order given.
  std::vector<uint32_t> dataEntries;  // the 16-byte data entry
  std::vector<uint32_t> data;         // the item's bytes
  std::vector<uint32_t> nameEntries;  // the item's entry in its type's name directory
};

// Types appear in the order of their first item, names likewise within a
// type; each name holds its items as languages.
BuiltResources BuildResources(const std::vector<ResourceItem>& items, uint32_t sectionRva);

// A PE32 image whose only section ".rsrc" at 0x1000 holds the resources and
// that data directory 2 names.
Bytes ImageWithResources(const std::vector<ResourceItem>& items);
inline constexpr uint32_t kResourceSectionRva = 0x1000;

}  // namespace torv::test
