/*
 * Builds byte images of a PE import directory and of a version resource for tests, placed at a
 * given RVA so internal pointers are correct. The helpers append little-endian 16-bit values and
 * zero-pad to four-byte boundaries. VersionBlock builds one nested version block, leaving its
 * header to be patched after the children are known; VersionResource stacks these blocks under a
 * three-level resource directory.
 */
#include "tests/support/dossier_fixtures.h"

#include <cstdio>

namespace torv::test {

namespace {

void Append(Bytes& out, const Bytes& more) { out.insert(out.end(), more.begin(), more.end()); }
void Pad4(Bytes& b) {
  while (b.size() % 4) b.push_back(0);
}
void Append16(Bytes& b, uint16_t v) {
  b.push_back(static_cast<uint8_t>(v));
  b.push_back(static_cast<uint8_t>(v >> 8));
}

// One VS_VERSIONINFO block: header, key, value, children.
Bytes VersionBlock(const std::u16string& key, const Bytes& value, uint16_t valueLength, bool text,
                   const std::vector<Bytes>& children) {
  // The six-byte header (length, value length, type) is left zero here and filled after the
  // block's size is known.
  Bytes b(6, 0);
  for (char16_t c : key) Append16(b, c);
  Append16(b, 0);
  Pad4(b);
  Append(b, value);
  // Every child starts on a four-byte boundary; the block's length counts no padding after the
  // last child.
  for (const Bytes& child : children) {
    Pad4(b);
    Append(b, child);
  }
  Put16(b, 0, static_cast<uint16_t>(b.size()));
  // The caller picks the unit: characters including the terminator for text values, bytes for
  // binary ones.
  Put16(b, 2, valueLength);
  Put16(b, 4, text ? 1 : 0);
  return b;
}

Bytes TextValue(const std::u16string& s) {
  Bytes b;
  for (char16_t c : s) Append16(b, c);
  Append16(b, 0);
  return b;
}

}  // namespace

Bytes ImportTable(uint32_t rva, const std::vector<LibrarySpec>& libraries, bool pe32Plus) {
  const uint32_t entry = pe32Plus ? 8 : 4;
  // One 20-byte descriptor per library, plus one all-zero descriptor that ends the list.
  Bytes out((libraries.size() + 1) * 20, 0);
  for (size_t i = 0; i < libraries.size(); ++i) {
    const LibrarySpec& lib = libraries[i];
    // Includes the zero entry that ends the table. Example: two functions in PE32 give 3*4 = 12
    // bytes; with one library at rva 0x2000, the lookup table is at 0x2028, the address table at
    // 0x2034 and the name at 0x2040.
    const uint32_t tableBytes = static_cast<uint32_t>((lib.functions.size() + 1) * entry);
    // out grows every iteration, so each library's tables follow the previous library's data.
    const uint32_t lookup = rva + static_cast<uint32_t>(out.size());
    const uint32_t address = lookup + tableBytes;
    const uint32_t name = address + tableBytes;
    Bytes tables(2 * tableBytes, 0);
    Bytes names(lib.name.begin(), lib.name.end());
    names.push_back(0);
    Pad4(names);
    uint32_t hintAt = name + static_cast<uint32_t>(names.size());
    for (size_t f = 0; f < lib.functions.size(); ++f) {
      const ImphashFunctionSpec& fn = lib.functions[f];
      uint64_t value;
      if (fn.name.empty()) {
        // An empty name imports by ordinal: the top bit of the entry is set, and the ordinal sits
        // in the low bits.
        value = (pe32Plus ? uint64_t{1} << 63 : uint64_t{1} << 31) | fn.ordinal;
      } else {
        value = hintAt;
        // A hint/name entry: a zero two-byte hint, the name with its terminator, then padding to
        // four bytes.
        Bytes hint(2, 0);
        hint.insert(hint.end(), fn.name.begin(), fn.name.end());
        hint.push_back(0);
        Pad4(hint);
        Append(names, hint);
        hintAt += static_cast<uint32_t>(hint.size());
      }
      // The lookup table and the address table receive identical entries.
      for (uint32_t table : {0u, tableBytes}) {
        if (pe32Plus)
          Put64(tables, table + f * entry, value);
        else
          Put32(tables, table + f * entry, static_cast<uint32_t>(value));
      }
    }
    // Descriptor fields: +0 lookup table RVA, +4 timestamp, +12 DLL name RVA, +16 address table
    // RVA; +8 stays zero.
    Put32(out, i * 20, lib.lookupTable ? lookup : 0);
    Put32(out, i * 20 + 4, lib.timeStamp);
    Put32(out, i * 20 + 12, name);
    Put32(out, i * 20 + 16, lib.addressRva ? lib.addressRva : address);
    Append(out, tables);
    Append(out, names);
  }
  return out;
}

Bytes VersionResource(uint32_t rva, const std::vector<std::pair<std::u16string, std::u16string>>& strings,
                      uint16_t language, uint16_t codePage, bool translation) {
  std::vector<Bytes> entries;
  for (const auto& [name, value] : strings)
    entries.push_back(VersionBlock(name, TextValue(value), static_cast<uint16_t>(value.size() + 1), true, {}));
  // The table key is eight hex digits of the language then the code page. Example: 0x0409 and
  // 0x04B0 give "040904B0".
  char table[9];
  std::snprintf(table, sizeof table, "%04X%04X", language, codePage);
  const std::u16string tableKey(table, table + 8);
  std::vector<Bytes> top = {
      VersionBlock(u"StringFileInfo", {}, 0, true, {VersionBlock(tableKey, {}, 0, true, entries)})};
  if (translation) {
    Bytes pair;
    Append16(pair, language);
    Append16(pair, codePage);
    top.push_back(VersionBlock(u"VarFileInfo", {}, 0, true, {VersionBlock(u"Translation", pair, 4, false, {})}));
  }
  // The 52-byte fixed part is all zeros except its signature.
  Bytes fixed(52, 0);
  Put32(fixed, 0, 0xFEEF04BD);
  const Bytes info = VersionBlock(u"VS_VERSION_INFO", fixed, 52, false, top);

  // Root -> type 16 -> name 1 -> language -> data entry -> the block.
  Bytes out(3 * 24 + 16, 0);
  const auto directory = [&](uint32_t at, uint32_t id, uint32_t target) {
    // The count of ID entries in this directory is 1.
    Put16(out, at + 14, 1);
    Put32(out, at + 16, id);
    Put32(out, at + 20, target);
  };
  // A set top bit marks a target that is another directory; the language entry at 48 points to the
  // data entry at 72 without it.
  directory(0, 16, 0x80000000u | 24);
  directory(24, 1, 0x80000000u | 48);
  directory(48, language, 72);
  // The data entry points at the block, which is appended right after the 88 bytes.
  Put32(out, 72, rva + static_cast<uint32_t>(out.size()));
  Put32(out, 76, static_cast<uint32_t>(info.size()));
  Append(out, info);
  return out;
}

}  // namespace torv::test
