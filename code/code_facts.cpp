// Reading the code facts: sections, import slots, exports and the tables
// that name code addresses. Every count read from the file is clamped to the
// entries the file holds, so a hostile count costs no more than the file.
#include "code/code_facts.h"

#include <algorithm>

#include "decoders/section_table.h"
#include "document/file_image.h"
#include "document/text.h"

namespace torv {

namespace {

// The most bytes NameAt reads for one name.
constexpr size_t kNameCapacity = 256;

struct Reader {
  const FileImage& image;
  CodeFacts& facts;

  // The file offset of an RVA when `length` bytes lie in the file there; an offset past the end or
  // a run past the end gives nullopt.
  std::optional<uint64_t> Offset(uint32_t rva, uint64_t length) const {
    const uint64_t offset = RvaToOffset(image, rva);
    if (offset > image.Size() || !image.InFile(offset, length)) return std::nullopt;
    return offset;
  }
  std::optional<uint32_t> U32At(uint32_t rva) const {
    const auto offset = Offset(rva, 4);
    return offset ? std::optional(image.U32(*offset)) : std::nullopt;
  }
  // How many entries of `size` bytes from `offset` the file holds, at most `count`.
  uint64_t Fit(uint64_t offset, uint64_t count, uint64_t size) const {
    if (offset >= image.Size()) return 0;
    return std::min<uint64_t>(count, (image.Size() - offset) / size);
  }
  // Reads at most kNameCapacity bytes, fewer near the file's end, and WidenUntilNul cuts at the
  // first zero; an RVA mapping past the file gives an empty name.
  std::u16string NameAt(uint32_t rva) const {
    const uint64_t offset = RvaToOffset(image, rva);
    if (offset >= image.Size()) return {};
    return WidenUntilNul(image.Bytes(offset, std::min<uint64_t>(kNameCapacity, image.Size() - offset)));
  }
  // Mentions are gathered unsorted from every table and grouped by RVA in MergeMentions; a size of
  // 0 means none is known.
  void Mention(uint32_t rva, CodeSource source, uint32_t detail = 0, uint32_t size = 0) const {
    facts.mentions.push_back({rva, source, detail, size});
  }
};

struct Directory {
  uint32_t rva = 0, size = 0;
};

std::optional<Directory> DataDirectory(const FileImage& image, const HeaderLayout& layout, uint32_t index) {
  // The file's directory count is capped at 16, so an index at or past either gives nothing.
  if (index >= std::min<uint32_t>(image.U32(layout.dataDirectoryCountOffset), 16)) return std::nullopt;
  // Each directory entry is 8 bytes: an RVA, then a size.
  const uint64_t at = layout.dataDirectories + index * 8;
  if (!image.InFile(at, 8)) return std::nullopt;
  const Directory d{image.U32(at), image.U32(at + 4)};
  // A zero RVA marks an unused directory, whatever its size.
  if (d.rva == 0) return std::nullopt;
  return d;
}

void ReadSections(const FileImage& image, const HeaderLayout& layout, CodeFacts& facts) {
  const uint64_t nt = static_cast<uint64_t>(layout.ntHeaders);
  const auto fileAlignment = image.Read<uint32_t>(nt + 0x3C);
  for (uint32_t i = 0; i < layout.numberOfSections; ++i) {
    const auto header = SectionHeaderOffset(image, i);
    // The first unreadable header ends the table, so it may hold fewer than numberOfSections
    // entries.
    if (!header) break;
    CodeSection s;
    s.index = i;
    s.va = image.U32(*header + 12);
    const uint32_t virtualSize = image.U32(*header + 8);
    const uint32_t rawSize = image.U32(*header + 16);
    // A virtual size of zero falls back to the raw size as the extent.
    s.extent = virtualSize != 0 ? virtualSize : rawSize;
    s.rawOffset = LoaderRawStart(image.U32(*header + 20), fileAlignment, layout.numberOfSections > 1);
    const uint64_t inFile = s.rawOffset < image.Size() ? image.Size() - s.rawOffset : 0;
    // The bytes the file actually backs: the least of the header's raw size, what the file holds
    // from rawOffset, and the extent; e.g. raw 0x2000, extent 0x1800 and 0x1000 left in the file
    // give 0x1000.
    s.rawSize = static_cast<uint32_t>(std::min<uint64_t>({rawSize, inFile, s.extent}));
    s.characteristics = image.U32(*header + 36);
    s.name = ShortSectionName(image, *header);
    facts.sections.push_back(std::move(s));
  }
  // SectionOf searches by va; the stable sort keeps header order among sections starting at the
  // same va.
  std::stable_sort(facts.sections.begin(), facts.sections.end(),
                   [](const CodeSection& a, const CodeSection& b) { return a.va < b.va; });
}

// Import descriptors (20 bytes) until the all-zero one; names from the lookup
// table, slots in the address table. At most as many functions in all as the
// file has 4-byte words, however the descriptors share their tables.
void ReadImports(const Reader& r, const Directory& dir, bool is64) {
  const uint32_t width = is64 ? 8 : 4;
  // One budget serves all descriptors, so tables shared between descriptors cannot multiply the
  // count.
  uint64_t budget = r.image.Size() / 4 + 1024;
  for (uint32_t d = 0;; ++d) {
    const uint32_t at = dir.rva + d * 20;
    const auto offset = r.Offset(at, 20);
    if (!offset) break;
    const uint32_t lookup = r.image.U32(*offset), name = r.image.U32(*offset + 12),
                   first = r.image.U32(*offset + 16);
    // Besides the all-zero descriptor, a descriptor running off the file ends the list.
    if (lookup == 0 && name == 0 && first == 0) break;
    const std::u16string library = r.NameAt(name);
    // Names come from the lookup table when given, else from the address table itself; slot RVAs
    // always count from the address table.
    const uint32_t table = lookup != 0 ? lookup : first;
    for (uint32_t i = 0; budget > 0; ++i, --budget) {
      const auto thunkAt = r.Offset(table + i * width, width);
      if (!thunkAt) break;
      const uint64_t thunk = is64 ? r.image.U64(*thunkAt) : r.image.U32(*thunkAt);
      if (thunk == 0) break;
      // The top bit marks an import by ordinal, taken from the low 16 bits, e.g. 0x80000010 on
      // 32-bit gives "#16".
      const bool byOrdinal = is64 ? (thunk >> 63) != 0 : (thunk >> 31) != 0;
      std::u16string function = byOrdinal ? Concat({u"#", DecU(thunk & 0xFFFF)})
                                          : r.NameAt(static_cast<uint32_t>(thunk & 0x7FFFFFFF) + 2);
      // The slot is the address-table entry code goes through, which ImportAt later matches.
      r.facts.imports.push_back({first + i * width, library, std::move(function)});
    }
    // A spent budget ends all descriptors, not only this one.
    if (budget == 0) break;
  }
}

// Delay-load descriptors (32 bytes); version 1 holds RVAs, version 0 addresses.
void ReadDelayImports(const Reader& r, const Directory& dir, bool is64) {
  const uint32_t width = is64 ? 8 : 4;
  uint64_t budget = r.image.Size() / 4 + 1024;
  for (uint32_t d = 0; budget > 0; ++d) {
    const auto offset = r.Offset(dir.rva + d * 32, 32);
    if (!offset) break;
    const uint32_t attributes = r.image.U32(*offset);
    const auto rvaOf = [&](uint32_t value) {
      // With attribute bit 0 clear the fields are absolute addresses: image base 0x400000 and
      // field 0x402000 give RVA 0x2000.
      return (attributes & 1) ? value : static_cast<uint32_t>(value - r.facts.imageBase);
    };
    const uint32_t nameField = r.image.U32(*offset + 4), iatField = r.image.U32(*offset + 12),
                   intField = r.image.U32(*offset + 16);
    // Three zero fields end the list, as does a descriptor running off the file or a spent budget.
    if (nameField == 0 && iatField == 0 && intField == 0) break;
    const std::u16string library = r.NameAt(rvaOf(nameField));
    const uint32_t iat = rvaOf(iatField), names = rvaOf(intField);
    for (uint32_t i = 0; budget > 0; ++i, --budget) {
      const auto thunkAt = r.Offset(names + i * width, width);
      if (!thunkAt) break;
      const uint64_t thunk = is64 ? r.image.U64(*thunkAt) : r.image.U32(*thunkAt);
      if (thunk == 0) break;
      const bool byOrdinal = is64 ? (thunk >> 63) != 0 : (thunk >> 31) != 0;
      std::u16string function =
          byOrdinal ? Concat({u"#", DecU(thunk & 0xFFFF)}) : r.NameAt(rvaOf(static_cast<uint32_t>(thunk)) + 2);
      r.facts.imports.push_back({iat + i * width, library, std::move(function)});
    }
  }
}

void ReadExports(const Reader& r, const Directory& dir) {
  const auto offset = r.Offset(dir.rva, 40);
  if (!offset) return;
  const FileImage& image = r.image;
  // base is the first ordinal; an unnamed export i is shown as #(base + i).
  const uint32_t base = image.U32(*offset + 0x10);
  const uint32_t functions = image.U32(*offset + 0x1C), names = image.U32(*offset + 0x20),
                 ordinals = image.U32(*offset + 0x24);
  const auto eat = r.Offset(functions, 4);
  if (!eat) return;
  // The function count is clamped to the 4-byte entries the file holds from the address table on.
  const uint64_t count = r.Fit(*eat, image.U32(*offset + 0x14), 4);
  r.facts.exportNames.assign(count, std::u16string());
  const auto nameTable = r.Offset(names, 4);
  const auto ordinalTable = r.Offset(ordinals, 2);
  if (nameTable && ordinalTable) {
    // The named count is bounded by the name table and by the file's room for 2-byte ordinal
    // entries.
    const uint64_t named = std::min(r.Fit(*nameTable, image.U32(*offset + 0x18), 4), r.Fit(*ordinalTable, ~0ull, 2));
    for (uint64_t j = 0; j < named; ++j) {
      // The ordinal table holds indices into the address table, so they are compared with count.
      const uint16_t index = image.U16(*ordinalTable + j * 2);
      // The first name for an index wins; a later name for the same entry is dropped.
      if (index < count && r.facts.exportNames[index].empty())
        r.facts.exportNames[index] = r.NameAt(image.U32(*nameTable + j * 4));
    }
  }
  for (uint64_t i = 0; i < count; ++i) {
    if (r.facts.exportNames[i].empty()) r.facts.exportNames[i] = Concat({u"#", DecU(base + i)});
    const uint32_t rva = image.U32(*eat + i * 4);
    // An RVA inside the export directory is a forwarder string, not code, so it is not mentioned;
    // the check is written to stay unsigned.
    const bool forwarder = rva >= dir.rva && rva - dir.rva < dir.size;
    if (rva != 0 && !forwarder) r.Mention(rva, CodeSource::Export, static_cast<uint32_t>(i));
  }
}

// ARM and ARM64 .xdata: the function length and the exception handler.
struct ArmRecord {
  uint32_t length = 0;
  std::optional<uint32_t> handler;
};
ArmRecord ReadArmXdata(const Reader& r, uint32_t xdata, bool arm64) {
  ArmRecord record;
  const auto header = r.U32At(xdata);
  if (!header) return record;
  const uint32_t h = *header;
  // The low 18 bits are the length in units of 4 bytes on ARM64 and 2 on Thumb, e.g. 0x100 on
  // ARM64 is 1024 bytes.
  record.length = (h & 0x3FFFF) * (arm64 ? 4 : 2);
  uint32_t epilogs = arm64 ? (h >> 22) & 0x1F : (h >> 23) & 0x1F;
  uint32_t codeWords = arm64 ? (h >> 27) & 0x1F : (h >> 28) & 0xF;
  uint32_t at = xdata + 4;
  // With both counts zero they come from a second word, and the data after it moves by 4.
  if (epilogs == 0 && codeWords == 0) {
    const auto extended = r.U32At(at);
    if (!extended) return record;
    epilogs = *extended & 0xFFFF;
    codeWords = (*extended >> 16) & 0xFF;
    at += 4;
  }
  // With bit 21 clear, 4-byte epilog scope words follow and are skipped.
  if (!(h & (1u << 21))) at += epilogs * 4;
  at += codeWords * 4;
  // With bit 20 set, the handler RVA follows the unwind code words.
  if (h & (1u << 20)) record.handler = r.U32At(at);
  return record;
}

void ReadFunctionTable(const Reader& r, const Directory& dir) {
  const CodeArch arch = r.facts.arch;
  const bool arm = arch == CodeArch::Arm64 || arch == CodeArch::Thumb;
  // Entries are 12 bytes off ARM, begin, end and unwind RVA, and 8 on ARM, begin and a second
  // word.
  const uint32_t entrySize = arm ? 8 : 12;
  const auto offset = r.Offset(dir.rva, entrySize);
  if (!offset) return;
  // The count comes from dir.size and is clamped to the file.
  const uint64_t count = r.Fit(*offset, dir.size / entrySize, entrySize);
  for (uint64_t i = 0; i < count; ++i) {
    const uint64_t at = *offset + i * entrySize;
    const uint32_t begin = r.image.U32(at), second = r.image.U32(at + 4);
    if (!arm) {
      // An end not past the begin gives size 0, which WalkFunction treats as unknown and follows
      // the flow instead.
      const uint32_t size = second > begin ? second - begin : 0;
      r.Mention(begin, CodeSource::FunctionTable, static_cast<uint32_t>(i), size);
      const uint32_t unwind = r.image.U32(at + 8);
      // An unwind RVA of zero or with bit 0 set is not read.
      const auto info = unwind != 0 && !(unwind & 1) ? r.Offset(unwind, 4) : std::nullopt;
      if (!info) continue;
      // Only versions 1 and 2 are read; the flags are the top 5 bits of the first byte.
      const uint8_t version = r.image.U8(*info) & 7;
      if (version != 1 && version != 2) continue;
      const uint8_t flags = r.image.U8(*info) >> 3;
      const uint8_t codes = r.image.U8(*info + 2);
      // A handler is read only when one of the two low flags is set and the third is clear.
      if ((flags & 3) == 0 || (flags & 4)) continue;
      // The handler RVA follows the 4-byte header and the unwind codes, 2 bytes each, counted up
      // to even: 3 codes put it at unwind + 4 + 8.
      if (const auto handler = r.U32At(unwind + 4 + ((codes + 1u) & ~1u) * 2); handler && *handler != 0)
        r.Mention(*handler, CodeSource::ExceptionHandler, static_cast<uint32_t>(i));
      continue;
    }
    const bool arm64 = arch == CodeArch::Arm64;
    ArmRecord record;
    // Nonzero low bits mean the length is packed in bits 2 to 12 of this word, scaled as in
    // ReadArmXdata; otherwise the word is the xdata RVA.
    if ((second & 3) != 0) record.length = ((second >> 2) & 0x7FF) * (arm64 ? 4 : 2);
    else record = ReadArmXdata(r, second, arm64);
    // On Thumb bit 0 of a code address is set; clearing it puts the mention at the code's byte
    // address.
    const uint32_t thumbBit = arm64 ? 0 : 1;
    r.Mention(begin & ~thumbBit, CodeSource::FunctionTable, static_cast<uint32_t>(i), record.length);
    if (record.handler && *record.handler != 0)
      r.Mention(*record.handler & ~thumbBit, CodeSource::ExceptionHandler, static_cast<uint32_t>(i));
  }
}

void ReadTlsCallbacks(const Reader& r, const Directory& dir, bool is64) {
  // The directory must hold the whole structure, 0x28 bytes on 64-bit and 0x18 on 32-bit.
  const auto tls = r.Offset(dir.rva, is64 ? 0x28 : 0x18);
  if (!tls) return;
  // The callback array is named by an absolute address, turned into an RVA next.
  const uint64_t callbacks = is64 ? r.image.U64(*tls + 0x18) : r.image.U32(*tls + 0x0C);
  const auto arrayRva = r.facts.RvaOf(callbacks);
  if (!arrayRva) return;
  const uint32_t width = is64 ? 8 : 4;
  const auto array = r.Offset(*arrayRva, width);
  if (!array) return;
  // No count is given: entries run to the first zero or to the file's end.
  const uint64_t count = r.Fit(*array, ~0ull, width);
  for (uint64_t i = 0; i < count; ++i) {
    const uint64_t va = is64 ? r.image.U64(*array + i * width) : r.image.U32(*array + i * width);
    if (va == 0) break;
    // Callbacks are absolute addresses; subtracting the image base gives the RVA, truncated to 32
    // bits.
    r.Mention(static_cast<uint32_t>(va - r.facts.imageBase), CodeSource::TlsCallback, static_cast<uint32_t>(i));
  }
}

// SafeSEH handlers and the guard table's functions of the load configuration.
void ReadLoadConfigTables(const Reader& r, const Directory& dir, bool is64) {
  const auto lc = r.Offset(dir.rva, 4);
  if (!lc) return;
  // The first word is the structure's own size; `field` reads only offsets inside it and in the
  // file, so a shorter structure gives nullopt for later fields.
  const uint32_t size = r.image.U32(*lc);
  const auto field = [&](uint32_t at32, uint32_t at64) -> std::optional<uint64_t> {
    const uint32_t at = is64 ? at64 : at32;
    const uint32_t width = is64 ? 8 : 4;
    if (at + width > size || !r.image.InFile(*lc + at, width)) return std::nullopt;
    return is64 ? r.image.U64(*lc + at) : r.image.U32(*lc + at);
  };
  const auto table = [&](std::optional<uint64_t> va, std::optional<uint64_t> count, uint32_t stride,
                         CodeSource source) {
    if (!va || !count || *va == 0) return;
    const auto rva = r.facts.RvaOf(*va);
    if (!rva) return;
    const auto at = r.Offset(*rva, 4);
    if (!at) return;
    // The count is clamped to the file; each entry's first 4 bytes are read as an RVA, `stride`
    // bytes apart.
    const uint64_t n = r.Fit(*at, *count, stride);
    for (uint64_t i = 0; i < n; ++i) r.Mention(r.image.U32(*at + i * stride), source, static_cast<uint32_t>(i));
  };
  table(field(0x40, 0x60), field(0x44, 0x68), 4, CodeSource::SafeSeh);
  const uint32_t guardFlags = static_cast<uint32_t>(field(0x58, 0x90).value_or(0));
  // Guard entries are 4 bytes plus the count in the top 4 bits of the guard flags, e.g. flags
  // 0x10000000 give a stride of 5.
  table(field(0x50, 0x80), field(0x54, 0x88), 4 + ((guardFlags >> 28) & 0xF), CodeSource::GuardFunction);
}

void MergeMentions(CodeFacts& facts) {
  // Ordered by RVA then source, stably, so each address's mentions lie together and firstMention
  // with mentionCount spans them.
  std::stable_sort(facts.mentions.begin(), facts.mentions.end(), [](const CodeMention& a, const CodeMention& b) {
    return a.rva != b.rva ? a.rva < b.rva : a.source < b.source;
  });
  for (uint32_t i = 0; i < facts.mentions.size(); ++i) {
    const CodeMention& m = facts.mentions[i];
    // A new address starts when the RVA changes: mentions at 0x1000, 0x1000 and 0x2000 give two
    // addresses, with counts 2 and 1.
    if (facts.addresses.empty() || facts.addresses.back().rva != m.rva) facts.addresses.push_back({m.rva, 0, i, 0});
    CodeAddress& a = facts.addresses.back();
    ++a.mentionCount;
    // One bit per source, tested by Has.
    a.sources |= 1u << static_cast<unsigned>(m.source);
    // The largest size any mention gives is kept.
    a.size = std::max(a.size, m.size);
  }
}

}  // namespace

bool CodeAddress::Has(CodeSource source) const { return (sources >> static_cast<unsigned>(source)) & 1u; }

const CodeSection* CodeFacts::SectionOf(uint32_t rva) const {
  // upper_bound finds the first section starting above rva; those before it start at or below it.
  auto it = std::upper_bound(sections.begin(), sections.end(), rva,
                             [](uint32_t value, const CodeSection& s) { return value < s.va; });
  // Sections may overlap: the nearest few below are tried.
  for (int tries = 0; it != sections.begin() && tries < 4; ++tries) {
    --it;
    // An extent of 0 still covers its first byte.
    if (rva - it->va < std::max<uint32_t>(it->extent, 1)) return &*it;
  }
  return nullptr;
}

const ImportSlot* CodeFacts::ImportAt(uint32_t slotRva) const {
  // Needs imports sorted by slot, as ReadCodeFacts leaves them.
  const auto it = std::lower_bound(imports.begin(), imports.end(), slotRva,
                                   [](const ImportSlot& s, uint32_t value) { return s.slot < value; });
  return it != imports.end() && it->slot == slotRva ? &*it : nullptr;
}

const CodeAddress* CodeFacts::AddressAt(uint32_t rva) const {
  const auto it = std::lower_bound(addresses.begin(), addresses.end(), rva,
                                   [](const CodeAddress& a, uint32_t value) { return a.rva < value; });
  return it != addresses.end() && it->rva == rva ? &*it : nullptr;
}

int64_t CodeFacts::AddressAtOrBelow(uint32_t rva) const {
  const auto it = std::upper_bound(addresses.begin(), addresses.end(), rva,
                                   [](uint32_t value, const CodeAddress& a) { return value < a.rva; });
  // The index of the last address at or below rva, or -1 when all lie above: addresses 0x1000 and
  // 0x2000 with rva 0x1800 give 0.
  return static_cast<int64_t>(it - addresses.begin()) - 1;
}

std::optional<uint32_t> CodeFacts::RvaOf(uint64_t va) const {
  // Addresses below the image base or more than 4 GiB above it have no RVA.
  if (va < imageBase || va - imageBase > UINT32_MAX) return std::nullopt;
  return static_cast<uint32_t>(va - imageBase);
}

std::span<const uint8_t> CodeFacts::BytesAt(const FileImage& image, uint32_t rva, uint32_t limit) const {
  uint64_t offset = 0, available = 0;
  if (const CodeSection* s = SectionOf(rva)) {
    const uint32_t into = rva - s->va;
    // Within a section only raw data gives bytes; an RVA in the virtual tail past rawSize has
    // none.
    if (into >= s->rawSize) return {};
    offset = s->rawOffset + into;
    available = s->rawSize - into;
  } else if (rva < sizeOfHeaders) {
    offset = rva;
    available = sizeOfHeaders - rva;
  } else {
    return {};
  }
  if (offset >= image.Size()) return {};
  // At most `limit` bytes, and never past the section's raw data or the file's end.
  available = std::min<uint64_t>({available, image.Size() - offset, limit});
  return image.Bytes(offset, available);
}

CodeFacts ReadCodeFacts(const FileImage& image, std::span<const uint32_t> requested, CodeFactsDepth depth) {
  CodeFacts facts;
  const auto layout = LocateHeaders(image);
  if (!layout || !NtHeadersReadable(image)) return facts;
  const uint64_t nt = static_cast<uint64_t>(layout->ntHeaders);
  // is64 follows the optional header's 0x20B magic, and the image base is read at the width it
  // selects.
  const bool is64 = image.U16(nt + 0x18) == 0x20B;
  facts.arch = ArchOfMachine(image.U16(nt + 4), is64);
  facts.imageBase = is64 ? image.U64(nt + 0x30) : image.U32(nt + 0x34);
  facts.entryPoint = image.U32(nt + 0x28);
  facts.sizeOfImage = image.U32(nt + 0x50);
  facts.sizeOfHeaders = image.U32(nt + 0x54);
  ReadSections(image, *layout, facts);
  // The Sections depth stops here, with no mentions, imports or addresses.
  if (depth == CodeFactsDepth::Sections) return facts;
  const Reader r{image, facts};
  const bool dll = (image.U16(nt + 0x16) & 0x2000) != 0;
  // A DLL with entry point 0 has none; any other file's entry point is mentioned even at 0.
  if (facts.entryPoint != 0 || !dll) r.Mention(facts.entryPoint, CodeSource::EntryPoint);
  if (const auto d = DataDirectory(image, *layout, 1)) ReadImports(r, *d, is64);
  if (const auto d = DataDirectory(image, *layout, 13)) ReadDelayImports(r, *d, is64);
  // ImportAt searches by slot; the stable sort keeps read order among equal slots.
  std::stable_sort(facts.imports.begin(), facts.imports.end(),
                   [](const ImportSlot& a, const ImportSlot& b) { return a.slot < b.slot; });
  if (const auto d = DataDirectory(image, *layout, 9)) ReadTlsCallbacks(r, *d, is64);
  if (const auto d = DataDirectory(image, *layout, 0)) ReadExports(r, *d);
  // On x86 the function table is never read, even when the directory is present.
  if (const auto d = DataDirectory(image, *layout, 3); d && facts.arch != CodeArch::X86) ReadFunctionTable(r, *d);
  if (const auto d = DataDirectory(image, *layout, 10)) ReadLoadConfigTables(r, *d, is64);
  for (const uint32_t rva : requested) r.Mention(rva, CodeSource::Requested);
  // Runs last, after every mention is in.
  MergeMentions(facts);
  return facts;
}

namespace {

std::u16string_view SourceText(CodeSource source) {
  switch (source) {
    case CodeSource::EntryPoint: return u"entry point";
    case CodeSource::TlsCallback: return u"TLS callback";
    case CodeSource::Export: return u"export";
    case CodeSource::FunctionTable: return u"function table";
    case CodeSource::SafeSeh: return u"SafeSEH handler";
    case CodeSource::GuardFunction: return u"guard function";
    case CodeSource::ExceptionHandler: return u"exception handler";
    case CodeSource::Requested: return u"requested";
  }
  return u"";
}

}  // namespace

std::u16string NamedByText(const CodeFacts& facts, const CodeAddress& address) {
  std::u16string text;
  // Mentions that repeat a source (a handler named by 500 functions) are
  // said once; exports each with their name, at most a few.
  constexpr uint32_t kExportsShown = 4;
  uint32_t exportsShown = 0;
  std::optional<CodeSource> last;
  for (uint32_t i = 0; i < address.mentionCount; ++i) {
    const CodeMention& m = facts.mentions[address.firstMention + i];
    const bool isExport = m.source == CodeSource::Export;
    // Mentions of one address are sorted by source, so same-source mentions sit together and
    // checking only the last source drops every repeat after the first.
    if (last == m.source && !isExport) continue;
    // exportsShown counts each export seen, so after four the rest are skipped.
    if (isExport && exportsShown++ >= kExportsShown) continue;
    last = m.source;
    if (!text.empty()) text += u"; ";
    text += SourceText(m.source);
    if (isExport && m.detail < facts.exportNames.size()) AppendParts(text, {u" ", facts.exportNames[m.detail]});
    // A TLS callback shows its index in the callback array.
    if (m.source == CodeSource::TlsCallback) AppendParts(text, {u" ", DecU(m.detail)});
  }
  return text;
}

std::u16string ExportNameOf(const CodeFacts& facts, const CodeAddress& address) {
  // The name of the first export among this address's mentions, or empty when none names it.
  for (uint32_t i = 0; i < address.mentionCount; ++i) {
    const CodeMention& m = facts.mentions[address.firstMention + i];
    if (m.source == CodeSource::Export && m.detail < facts.exportNames.size()) return facts.exportNames[m.detail];
  }
  return {};
}

}  // namespace torv
