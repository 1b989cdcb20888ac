/*
 * Lays out PE export, import, delay-import, bound-import and version-resource tables as byte
 * blocks that begin at a chosen RVA, so every pointer inside a block is an RVA within the same
 * block. Each builder uses an Area: it reserves fixed-size headers first, appends arrays and
 * strings behind them, and then patches the reserved slots with the RVAs that Area handed back.
 * SystemDll combines ExportTable and VersionResourceSection into a PE32+ DLL through
 * PeBuilder::PlaceAt.
 */
#include "tests/support/import_fixtures.h"

namespace torv::test {

namespace {

// A growing byte area that starts at an RVA.
class Area {
 public:
  explicit Area(uint32_t rva) : rva_(rva) {}
  // Every RVA handed out is rva_ plus the current byte count; the P helpers turn an RVA back into
  // an index by subtracting rva_.
  uint32_t Here() const { return rva_ + static_cast<uint32_t>(bytes_.size()); }
  // Zero-filled space whose RVA is returned, so callers can reserve a header now and patch it once
  // later parts are laid out.
  uint32_t Reserve(size_t n) {
    const uint32_t at = Here();
    bytes_.resize(bytes_.size() + n, 0);
    return at;
  }
  // One byte more than the text is reserved and left zero as the terminator; for example "ab" at
  // 0x2010 fills 0x2010..0x2012 and the next Here() is 0x2013.
  uint32_t Text(const std::string& s) {
    const uint32_t at = Reserve(s.size() + 1);
    for (size_t i = 0; i < s.size(); ++i) bytes_[at - rva_ + i] = static_cast<uint8_t>(s[i]);
    return at;
  }
  void Align(size_t n) {
    while (bytes_.size() % n) bytes_.push_back(0);
  }
  void P16(uint32_t at, uint16_t v) { Put16(bytes_, at - rva_, v); }
  void P32(uint32_t at, uint32_t v) { Put32(bytes_, at - rva_, v); }
  void P64(uint32_t at, uint64_t v) { Put64(bytes_, at - rva_, v); }
  // Thunk-width write: 8 bytes for PE32+, otherwise the value cut to 32 bits.
  void Entry(uint32_t at, bool is64, uint64_t v) {
    if (is64) P64(at, v);
    else P32(at, static_cast<uint32_t>(v));
  }
  // Moves the buffer out, leaving the Area empty.
  Bytes Take() { return std::move(bytes_); }

 private:
  uint32_t rva_;
  Bytes bytes_;
};

// Hint/name entries and thunk values of one library; `bias` is added to name RVAs.
std::vector<uint64_t> Thunks(Area& area, bool is64, const ImportSpec& spec, uint64_t bias) {
  std::vector<uint64_t> values;
  for (const auto& f : spec.functions) {
    // An ordinal import sets the top bit (bit 63 or bit 31) with the ordinal in the low bits, and
    // gets no hint/name entry.
    if (f.ordinal) {
      values.push_back((is64 ? uint64_t{1} << 63 : uint64_t{1} << 31) | *f.ordinal);
      continue;
    }
    // A hint/name entry is 2-aligned: a 16-bit hint, then the zero-terminated name. Its thunk
    // value is the entry's RVA plus `bias`.
    area.Align(2);
    const uint32_t at = area.Reserve(2);
    area.P16(at, f.hint);
    area.Text(f.name);
    values.push_back(at + bias);
  }
  return values;
}

uint32_t ThunkArray(Area& area, bool is64, const std::vector<uint64_t>& values) {
  const unsigned width = is64 ? 8 : 4;
  area.Align(8);
  // One extra entry is reserved and left zero as the array's terminator.
  const uint32_t at = area.Reserve((values.size() + 1) * width);
  for (size_t i = 0; i < values.size(); ++i) area.Entry(at + static_cast<uint32_t>(i * width), is64, values[i]);
  return at;
}

// Writes UTF-16LE code units followed by a zero code unit.
void PutWide(Bytes& b, const std::u16string& s) {
  for (char16_t c : s) {
    b.push_back(static_cast<uint8_t>(c));
    b.push_back(static_cast<uint8_t>(c >> 8));
  }
  b.push_back(0);
  b.push_back(0);
}

void Pad4(Bytes& b) {
  while (b.size() % 4) b.push_back(0);
}

// One version block: wLength, wValueLength, wType, key, value, children.
Bytes VersionBlock(const std::u16string& key, const Bytes& value, uint16_t valueLength, uint16_t type,
                   const std::vector<Bytes>& children) {
  // The six header bytes are placeholders, filled in at the end once the size, including padding
  // and children, is known.
  Bytes b(6, 0);
  PutWide(b, key);
  Pad4(b);
  b.insert(b.end(), value.begin(), value.end());
  for (const auto& child : children) {
    Pad4(b);
    b.insert(b.end(), child.begin(), child.end());
  }
  // wLength counts the whole block up to its last child, with no padding after that child.
  Put16(b, 0, static_cast<uint16_t>(b.size()));
  Put16(b, 2, valueLength);
  Put16(b, 4, type);
  return b;
}

// Four lowercase hex digits, high nibble first; for example 0x0409 gives u"0409" and 0x04B0 gives
// u"04b0", so the string-table key becomes u"040904b0".
std::u16string Hex4Lower(uint16_t v) {
  static const char* digits = "0123456789abcdef";
  std::u16string s;
  for (int shift = 12; shift >= 0; shift -= 4) s.push_back(static_cast<char16_t>(digits[(v >> shift) & 0xF]));
  return s;
}

}  // namespace

// Layout: a 40-byte directory, the address table, the name-pointer table, the ordinal table, then
// the forwarder texts, the DLL name and the export names. The directory fields are patched last.
Bytes ExportTable(uint32_t rva, const ExportSpec& spec, uint32_t* directorySize) {
  Area area(rva);
  const uint32_t dir = area.Reserve(40);
  const uint32_t functions = area.Reserve(spec.functions.size() * 4);
  const uint32_t names = area.Reserve(spec.names.size() * 4);
  const uint32_t ordinals = area.Reserve(spec.names.size() * 2);
  area.Align(4);
  for (size_t i = 0; i < spec.functions.size(); ++i) {
    // `forwarders` may be shorter than `functions`; a missing or empty entry keeps the given RVA.
    const bool forwarded = i < spec.forwarders.size() && !spec.forwarders[i].empty();
    area.P32(functions + static_cast<uint32_t>(i * 4), forwarded ? area.Text(spec.forwarders[i]) : spec.functions[i]);
  }
  const uint32_t dllName = area.Text(spec.dllName);
  for (size_t i = 0; i < spec.names.size(); ++i) {
    area.P32(names + static_cast<uint32_t>(i * 4), area.Text(spec.names[i].text));
    area.P16(ordinals + static_cast<uint32_t>(i * 2), spec.names[i].index);
  }
  area.P32(dir + 4, spec.timeDateStamp);
  area.P32(dir + 12, dllName);
  area.P32(dir + 16, spec.base);
  // The count overrides let a test state totals that disagree with the tables actually written.
  area.P32(dir + 20, spec.numberOfFunctions.value_or(static_cast<uint32_t>(spec.functions.size())));
  area.P32(dir + 24, spec.numberOfNames.value_or(static_cast<uint32_t>(spec.names.size())));
  area.P32(dir + 28, functions);
  area.P32(dir + 32, names);
  area.P32(dir + 36, ordinals);
  *directorySize = area.Here() - rva;
  return area.Take();
}

Bytes ImportTable(uint32_t rva, bool is64, const std::vector<ImportSpec>& libraries) {
  Area area(rva);
  // libraries.size()+1 descriptors of 20 bytes; the last one stays zero as the terminator.
  const uint32_t descriptors = area.Reserve((libraries.size() + 1) * 20);
  for (size_t i = 0; i < libraries.size(); ++i) {
    const ImportSpec& spec = libraries[i];
    const uint32_t d = descriptors + static_cast<uint32_t>(i * 20);
    const auto values = Thunks(area, is64, spec, 0);
    const uint32_t ft = ThunkArray(area, is64, values);
    // The OriginalFirstThunk array is a second copy holding the same values. Without it, offset 0
    // stays zero and only the FirstThunk array exists.
    if (spec.withOriginalFirstThunk) area.P32(d, ThunkArray(area, is64, values));
    area.P32(d + 4, spec.timeDateStamp);
    area.P32(d + 12, area.Text(spec.library));
    area.P32(d + 16, ft);
  }
  return area.Take();
}

Bytes DelayImportTable(uint32_t rva, bool is64, bool rvaForm, uint64_t imageBase,
                       const std::vector<ImportSpec>& libraries) {
  Area area(rva);
  // Address form adds the low 32 bits of imageBase to every stored address, since the descriptor
  // fields are 32 bits wide.
  const uint32_t bias = rvaForm ? 0 : static_cast<uint32_t>(imageBase);
  const uint32_t descriptors = area.Reserve((libraries.size() + 1) * 32);
  for (size_t i = 0; i < libraries.size(); ++i) {
    const ImportSpec& spec = libraries[i];
    const uint32_t d = descriptors + static_cast<uint32_t>(i * 32);
    const auto values = Thunks(area, is64, spec, bias);
    // The IAT holds stub addresses before binding; any non-zero value will do.
    std::vector<uint64_t> stubs(values.size(), imageBase + 0x1000);
    const uint32_t iat = ThunkArray(area, is64, stubs);
    const uint32_t names = ThunkArray(area, is64, values);
    area.Align(8);
    // Eight zeroed bytes serve as the module-handle slot the descriptor points at.
    const uint32_t handle = area.Reserve(8);
    // The attributes field is 1 for RVA form and 0 for address form; the fields at 20 and 24 stay
    // zero.
    area.P32(d, rvaForm ? 1 : 0);
    area.P32(d + 4, area.Text(spec.library) + bias);
    area.P32(d + 8, handle + bias);
    area.P32(d + 12, iat + bias);
    area.P32(d + 16, names + bias);
    area.P32(d + 28, spec.timeDateStamp);
  }
  return area.Take();
}

Bytes BoundImportTable(const std::vector<BoundSpec>& libraries) {
  // One 8-byte entry per library and per forwarder, plus a zero terminator. For one library with
  // one forwarder that is 3 entries (24 bytes), so the first name lands at offset 24.
  size_t entries = 1;
  for (const auto& l : libraries) entries += 1 + l.forwarders.size();
  Bytes b(entries * 8, 0);
  // Appends the name with its zero and returns its offset from the table start, cut to 16 bits.
  const auto name = [&](const std::string& s) {
    const auto at = static_cast<uint16_t>(b.size());
    b.insert(b.end(), s.begin(), s.end());
    b.push_back(0);
    return at;
  };
  size_t at = 0;
  for (const auto& l : libraries) {
    Put32(b, at, l.timeDateStamp);
    Put16(b, at + 4, name(l.library));
    // Only library entries carry the forwarder count; in forwarder entries the field at offset 6
    // stays zero.
    Put16(b, at + 6, static_cast<uint16_t>(l.forwarders.size()));
    at += 8;
    for (const auto& f : l.forwarders) {
      Put32(b, at, f.timeDateStamp);
      Put16(b, at + 4, name(f.library));
      at += 8;
    }
  }
  return b;
}

Bytes VersionResourceSection(uint32_t rva, const std::u16string& description, uint16_t language, uint16_t codePage) {
  // The blocks are built innermost first because each wLength depends on its children.
  // FileDescription sits in the language/code-page table inside StringFileInfo, Translation sits
  // in VarFileInfo, and the root holds a 52-byte fixed part with only its signature set.
  Bytes descriptionValue;
  PutWide(descriptionValue, description);
  const Bytes stringEntry =
      VersionBlock(u"FileDescription", descriptionValue, static_cast<uint16_t>(description.size() + 1), 1, {});
  const Bytes table = VersionBlock(Hex4Lower(language) + Hex4Lower(codePage), {}, 0, 1, {stringEntry});
  const Bytes stringInfo = VersionBlock(u"StringFileInfo", {}, 0, 1, {table});
  Bytes pair(4, 0);
  Put16(pair, 0, language);
  Put16(pair, 2, codePage);
  const Bytes translation = VersionBlock(u"Translation", pair, 4, 0, {});
  const Bytes varInfo = VersionBlock(u"VarFileInfo", {}, 0, 1, {translation});
  Bytes fixed(52, 0);
  Put32(fixed, 0, 0xFEEF04BD);
  const Bytes root = VersionBlock(u"VS_VERSION_INFO", fixed, 52, 0, {stringInfo, varInfo});

  // root dir (type 16) -> name dir (id 1) -> language dir -> data entry -> data
  Bytes b(0x80, 0);
  // Writes a 16-byte directory header with one ID entry (NumberOfIdEntries at +14) followed by
  // that entry. Targets with the high bit set are subdirectory offsets relative to the resource
  // start.
  const auto directory = [&](uint32_t at, uint32_t id, uint32_t target) {
    Put16(b, at + 14, 1);
    Put32(b, at + 16, id);
    Put32(b, at + 20, target);
  };
  directory(0x00, 16, 0x80000000u | 0x18);
  directory(0x18, 1, 0x80000000u | 0x30);
  directory(0x30, language, 0x48);
  // The data entry's OffsetToData is an RVA: the root block starts right after the 0x80 bytes of
  // directories.
  Put32(b, 0x48, rva + 0x80);
  Put32(b, 0x4C, static_cast<uint32_t>(root.size()));
  b.insert(b.end(), root.begin(), root.end());
  return b;
}

Bytes SystemDll(const std::vector<std::string>& names, uint32_t base, const std::u16string& description) {
  ExportSpec spec;
  spec.dllName = "system.dll";
  spec.base = base;
  for (size_t i = 0; i < names.size(); ++i) {
    // Function i sits at 0x1000 + i*0x10 and is named through index i, so its ordinal is base + i.
    spec.functions.push_back(0x1000 + static_cast<uint32_t>(i) * 0x10);
    spec.names.push_back({names[i], static_cast<uint16_t>(i)});
  }
  uint32_t exportSize = 0;
  PeBuilder dll = PeBuilder::Pe32Plus();
  // With 0x1000 section alignment the three sections land at 0x1000, 0x2000 and 0x3000, which
  // matches the PlaceAt RVAs. The resource directory size is a fixed 0x400.
  dll.Dll()
      .AddSection(FilledSection(".text", 0x60000020, 0xCC, 0x200))
      .AddSection(FilledSection(".rdata", 0x40000040, 0, 0x1000))
      .AddSection(FilledSection(".rsrc", 0x40000040, 0, 0x1000))
      .PlaceAt(0x2000, ExportTable(0x2000, spec, &exportSize))
      .PlaceAt(0x3000, VersionResourceSection(0x3000, description))
      .Directory(0, 0x2000, exportSize)
      .Directory(2, 0x3000, 0x400);
  return dll.Build();
}

}  // namespace torv::test
