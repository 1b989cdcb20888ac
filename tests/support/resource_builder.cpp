/*
 * Lays out a PE resource tree in one byte buffer, as a type → name → language hierarchy. Items are
 * grouped into types, names within each type and languages within each name, each in order of
 * first appearance. BuildResources writes the root directory, then works depth first: each type's
 * name directory, then that type's language directories. After all directories come every 16-byte
 * data entry, then the length-prefixed UTF-16 strings of named entries, and last each item's bytes
 * aligned to 4. It reports the offsets tests need to corrupt single fields. ImageWithResources
 * places the buffer as the only section of a PE32 image and points data directory 2 at it.
 */
#include "tests/support/resource_builder.h"

#include <map>

namespace torv::test {

namespace {

// Identity of a type or a name: both the id and the string are compared, so two keys with the same
// string but different ids stay separate.
struct Key {
  uint16_t id;
  std::u16string name;
  bool operator==(const Key& other) const { return id == other.id && name == other.name; }
};

// Find-or-append: returns the first equal element's index, appending the value when absent, so
// indexes follow first appearance; the search is linear.
template <typename T>
size_t IndexOf(std::vector<T>& list, const T& value) {
  for (size_t i = 0; i < list.size(); ++i)
    if (list[i] == value) return i;
  list.push_back(value);
  return list.size() - 1;
}

// Writes only the directory header fields this builder sets: the dword at +4 is zeroed, the
// named-entry count goes at +12 and the id-entry count at +14; other header bytes are not written
// here.
void PutDirectory(Bytes& b, uint32_t at, uint16_t named, uint16_t ids) {
  Put32(b, at + 4, 0);
  Put16(b, at + 12, named);
  Put16(b, at + 14, ids);
}

}  // namespace

BuiltResources BuildResources(const std::vector<ResourceItem>& items, uint32_t sectionRva) {
  std::vector<Key> types;
  std::vector<std::vector<Key>> names;               // per type
  std::vector<std::vector<std::vector<size_t>>> languages;  // per type, per name: item indexes
  for (size_t i = 0; i < items.size(); ++i) {
    const size_t t = IndexOf(types, Key{items[i].typeId, items[i].typeName});
    // The comma keeps both resizes under the if, so names[t] and languages[t] always exist
    // together for a new type.
    if (names.size() <= t) names.resize(t + 1), languages.resize(t + 1);
    const size_t n = IndexOf(names[t], Key{items[i].nameId, items[i].name});
    if (languages[t].size() <= n) languages[t].resize(n + 1);
    languages[t][n].push_back(i);
  }
  BuiltResources out;
  // One slot per item in input order; the walk below fills them in tree order.
  out.dataEntries.resize(items.size());
  out.data.resize(items.size());
  out.nameEntries.resize(items.size());
  Bytes& b = out.bytes;
  std::vector<std::pair<uint32_t, std::u16string>> strings;  // entry offset, name
  // The root header is 16 bytes and each type entry 8, so everything else starts after them; with
  // 2 types, next is 32.
  uint32_t next = 16 + 8 * static_cast<uint32_t>(types.size());
  const auto named = [](const std::vector<Key>& keys) {
    uint16_t n = 0;
    for (const auto& k : keys) n += !k.name.empty();
    return n;
  };
  // Id entries are the total minus the named ones.
  PutDirectory(b, 0, named(types), static_cast<uint16_t>(types.size() - named(types)));
  std::vector<std::pair<uint32_t, size_t>> dataEntries;  // offset of entry, item
  for (size_t t = 0; t < types.size(); ++t) {
    const uint32_t typeEntry = 16 + 8 * static_cast<uint32_t>(t);
    // A named entry's first dword is filled in only in the string pass, once the string's offset
    // is known.
    if (types[t].name.empty()) Put32(b, typeEntry, types[t].id);
    else strings.push_back({typeEntry, types[t].name});
    const uint32_t nameDirectory = next;
    // The high bit marks the offset as pointing to a subdirectory, not a data entry.
    Put32(b, typeEntry + 4, 0x80000000u | nameDirectory);
    PutDirectory(b, nameDirectory, named(names[t]), static_cast<uint16_t>(names[t].size() - named(names[t])));
    next = nameDirectory + 16 + 8 * static_cast<uint32_t>(names[t].size());
    for (size_t n = 0; n < names[t].size(); ++n) {
      const uint32_t nameEntry = nameDirectory + 16 + 8 * static_cast<uint32_t>(n);
      if (names[t][n].name.empty()) Put32(b, nameEntry, names[t][n].id);
      else strings.push_back({nameEntry, names[t][n].name});
      const uint32_t languageDirectory = next;
      Put32(b, nameEntry + 4, 0x80000000u | languageDirectory);
      const auto& langs = languages[t][n];
      // Languages are always id entries, so the named count is 0.
      PutDirectory(b, languageDirectory, 0, static_cast<uint16_t>(langs.size()));
      next = languageDirectory + 16 + 8 * static_cast<uint32_t>(langs.size());
      for (size_t l = 0; l < langs.size(); ++l) {
        const uint32_t languageEntry = languageDirectory + 16 + 8 * static_cast<uint32_t>(l);
        Put32(b, languageEntry, items[langs[l]].language);
        dataEntries.push_back({languageEntry, langs[l]});
        // Every language of the same name records the same name entry.
        out.nameEntries[langs[l]] = nameEntry;
      }
    }
  }
  // Data entries follow every directory in tree-walk order, and dataEntries maps each back to its
  // item. With one item: root 0..24, name directory 24..48, language directory 48..72, data entry
  // 72..88.
  for (const auto& [languageEntry, item] : dataEntries) {
    Put32(b, languageEntry + 4, next);
    out.dataEntries[item] = next;
    next += 16;
  }
  // Each string is a 16-bit length in code units, then the code units; the entry's first dword
  // gets the high bit plus the string's offset.
  for (const auto& [entry, name] : strings) {
    Put32(b, entry, 0x80000000u | next);
    Put16(b, next, static_cast<uint16_t>(name.size()));
    for (size_t i = 0; i < name.size(); ++i) Put16(b, next + 2 + 2 * static_cast<uint32_t>(i), name[i]);
    next += 2 + 2 * static_cast<uint32_t>(name.size());
  }
  for (size_t i = 0; i < items.size(); ++i) {
    // Each item's bytes start 4-aligned, e.g. 90 becomes 92.
    next = (next + 3) & ~3u;
    const uint32_t entry = out.dataEntries[i];
    // The data entry's first field is an RVA, the section RVA plus the offset in the section; then
    // come size, code page and a zero dword.
    Put32(b, entry, sectionRva + next);
    Put32(b, entry + 4, static_cast<uint32_t>(items[i].data.size()));
    Put32(b, entry + 8, items[i].codePage);
    Put32(b, entry + 12, 0);
    out.data[i] = next;
    // std::copy does not grow the buffer, so room is made first.
    if (b.size() < next + items[i].data.size()) b.resize(next + items[i].data.size());
    std::copy(items[i].data.begin(), items[i].data.end(), b.begin() + next);
    next += static_cast<uint32_t>(items[i].data.size());
  }
  // Keeps the buffer as long as the last offset reached, even when the last item is empty.
  if (b.size() < next) b.resize(next);
  return out;
}

Bytes ImageWithResources(const std::vector<ResourceItem>& items) {
  const BuiltResources built = BuildResources(items, kResourceSectionRva);
  SectionSpec rsrc{".rsrc"};
  rsrc.characteristics = 0x40000040;
  rsrc.data = built.bytes;
  return PeBuilder::Pe32()
      .AddSection(rsrc)
      .Directory(2, kResourceSectionRva, static_cast<uint32_t>(built.bytes.size()))
      .Build();
}

}  // namespace torv::test
