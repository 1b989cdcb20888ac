// The structures the load configuration points to: the dynamic value
// relocation table, the enclave configuration, the volatile metadata and its
// access and range tables.
#include <array>
#include <vector>

#include "document/document.h"
#include "document/text.h"
#include "views/directories/load_config.h"

namespace torv {

namespace {

// Column set shared by the dynamic relocation, enclave and volatile metadata views; the enclave
// and volatile metadata views later refit columns 1 and 2 to their content.
std::vector<Column> MemberValueComment() {
  return {{u"Indx", 0}, {u"Member", 150}, {u"Value", 100}, {u"Comment", 350}};
}

// Only widths 2 and 8 get their own digit count (4 and 16); every other width, including the 4
// most fields use, prints 8 hex digits.
std::u16string HexOfWidth(uint64_t value, unsigned width) {
  switch (width) {
    case 2: return Hex4(value);
    case 8: return Hex16(value);
    default: return Hex8(value);
  }
}

// Uses the same width dispatch as HexOfWidth so a value is read and shown at one size; nothing
// comes back when the bytes are not readable.
std::optional<uint64_t> ReadOfWidth(const FileImage& image, uint64_t offset, unsigned width) {
  switch (width) {
    case 2: return image.Read<uint16_t>(offset);
    case 8: return image.Read<uint64_t>(offset);
    default: return image.Read<uint32_t>(offset);
  }
}

// A header field row read at `offset`; nothing added when it cannot be read.
std::optional<uint64_t> AddHeaderField(Document& doc, int32_t index, std::u16string_view member, uint64_t offset,
                                       uint8_t width, std::u16string_view comment = {}) {
  // The value is returned as well as shown, so callers can use a field they just listed, such as
  // the table's Size.
  const auto value = ReadOfWidth(doc.image, offset, width);
  if (value) AddFieldRow(doc, index, member, HexOfWidth(*value, width), comment, CellField::Number(offset, width));
  return value;
}

// File offset of a structure a load-configuration pointer field (a virtual
// address) leads to; nothing when the field is missing or 0.
std::optional<uint64_t> PointedStructure(const FileImage& image, int32_t row) {
  const auto at = LocateLoadConfig(image);
  if (!at) return std::nullopt;
  // A field that lies beyond the structure's Size reads as 0, so it is treated the same as a null
  // pointer.
  const uint64_t va = LoadConfigValue(image, *at, row).value_or(0);
  if (va == 0) return std::nullopt;
  // Only the low 32 bits are used: a VA of 0x140012000 with image base 0x140000000 gives RVA
  // 0x12000, which is then mapped to a file offset.
  return RvaToOffset(image, VirtualAddressToRva(image, va));
}

// ---- dynamic value relocation table -----------------------------------------

// IMAGE_DYNAMIC_RELOCATION_TABLE: Version, Size, then (version 1) entries of
// Symbol (pointer-sized), BaseRelocSize and that many bytes of relocation blocks.
std::optional<uint64_t> DynamicRelocTableOffset(const FileImage& image) {
  // Unlike the other pointers, this table is found by a section number and an offset into that
  // section's raw data, not by a virtual address.
  const auto at = LocateLoadConfig(image);
  const auto layout = LocateHeaders(image);
  if (!at || !layout) return std::nullopt;
  const auto offset = LoadConfigValue(image, *at, kLcDynamicValueRelocTableOffset);
  const auto section = LoadConfigValue(image, *at, kLcDynamicValueRelocTableSection);
  // The section number counts from 1; anything outside the table names no section.
  if (!offset || !section || *section < 1 || *section > layout->numberOfSections) return std::nullopt;
  // Section 2 gives the header at sectionTable + 1 * kSectionHeaderSize; 0x14 into a section
  // header is PointerToRawData.
  const uint64_t header = layout->sectionTable + (*section - 1) * kSectionHeaderSize;
  const auto rawData = image.Read<uint32_t>(header + 0x14);
  if (!rawData) return std::nullopt;
  // The sum is done in 64 bits, so a large offset field cannot wrap around.
  return uint64_t{*rawData} + *offset;
}

// Rows from `index` on: a blank row, then Symbol and BaseRelocSize per entry.
void AddDynamicRelocations(Document& doc, uint64_t table, uint32_t tableSize, int32_t index) {
  const FileImage& image = doc.image;
  const uint8_t symbolWidth = image.is64 ? 8 : 4;
  constexpr uint64_t kHeaderSize = 8;
  // Positions count from the table start and skip the 8-byte Version and Size; Size counts only
  // the bytes after them, hence end = 8 + tableSize.
  uint64_t position = kHeaderSize;
  const uint64_t end = kHeaderSize + tableSize;
  // An entry is read only when its Symbol and BaseRelocSize both fit: with 64-bit symbols and
  // tableSize 0x20, end is 0x28, and an entry at 8 with BaseRelocSize 0x10 moves position to 0x24,
  // where 0x24 + 12 > 0x28 ends the loop.
  while (position + symbolWidth + 4 <= end) {
    const uint64_t entry = table + position;
    const auto symbol = ReadOfWidth(image, entry, symbolWidth);
    const auto blocks = image.Read<uint32_t>(entry + symbolWidth);
    if (!symbol || !blocks) return;
    // The separating blank row comes only before the first entry, so an empty table adds no rows.
    if (position == kHeaderSize) AddRow(doc, ListId::Upper, index++, u"", u"", u"");
    const auto name = DynamicRelocationName(*symbol);
    AddHeaderField(doc, index++, u"Symbol", entry, symbolWidth, name.value_or(u""));
    AddHeaderField(doc, index++, u"BaseRelocSize", entry + symbolWidth, 4);
    // The entry's relocation blocks are skipped; even with BaseRelocSize 0 the position still
    // grows by the entry header, so the loop always moves forward.
    position += symbolWidth + 4 + uint64_t{*blocks};
  }
}

// ---- enclave configuration --------------------------------------------------

struct EnclaveField {
  std::u16string_view name;
  uint8_t offset32, offset64, width32, width64;  // width 16: a 16-byte identifier
};
// The two layouts agree up to EnclaveSize, which is 8 bytes in PE32+ and moves the last two fields
// 4 bytes further.
constexpr std::array<EnclaveField, 13> kEnclaveFields = {{
    {u"Size", 0x00, 0x00, 4, 4},
    {u"MinimumRequiredConfigSize", 0x04, 0x04, 4, 4},
    {u"PolicyFlags", 0x08, 0x08, 4, 4},
    {u"NumberOfImports", 0x0C, 0x0C, 4, 4},
    {u"ImportList", 0x10, 0x10, 4, 4},
    {u"ImportEntrySize", 0x14, 0x14, 4, 4},
    {u"FamilyID", 0x18, 0x18, 16, 16},
    {u"ImageID", 0x28, 0x28, 16, 16},
    {u"ImageVersion", 0x38, 0x38, 4, 4},
    {u"SecurityVersion", 0x3C, 0x3C, 4, 4},
    {u"EnclaveSize", 0x40, 0x40, 4, 8},
    {u"NumberOfThreads", 0x44, 0x48, 4, 4},
    {u"EnclaveFlags", 0x48, 0x4C, 4, 4},
}};
using EnclaveValues = std::array<uint64_t, kEnclaveFields.size()>;
// Positions in kEnclaveFields (and in EnclaveValues); they must follow the order of the table
// above.
constexpr size_t kPolicyFlagsField = 2;
constexpr size_t kEnclaveFlagsField = 12;
constexpr size_t kIdentifierLength = 16;

// Two-digit hex bytes joined by spaces, e.g. {0x01, 0xAB} becomes "01 AB".
std::u16string IdentifierText(std::span<const uint8_t> bytes) {
  std::u16string text;
  for (const uint8_t b : bytes) {
    if (!text.empty()) text += u' ';
    text += Hex2(b);
  }
  return text;
}

// One enclave field row; false when it cannot be read.
bool AddEnclaveField(Document& doc, int32_t index, const EnclaveField& field, uint64_t base,
                     EnclaveValues& values) {
  const bool is64 = doc.image.is64;
  const uint64_t offset = base + (is64 ? field.offset64 : field.offset32);
  const uint8_t width = is64 ? field.width64 : field.width32;
  // Identifiers are only shown and not stored, so their slots in `values` stay 0.
  if (width == kIdentifierLength) {
    const auto bytes = doc.image.Bytes(offset, kIdentifierLength);
    if (bytes.empty()) return false;
    AddRow(doc, ListId::Upper, index, field.name, IdentifierText(bytes), u"");
    return true;
  }
  const auto value = AddHeaderField(doc, index, field.name, offset, width);
  if (!value) return false;
  // The row index is used as the slot, which matches the field's position because
  // ShowEnclaveConfiguration lists the fields from row 0, one row each.
  values[static_cast<size_t>(index)] = *value;
  return true;
}

// The enclave's imports (IMAGE_ENCLAVE_IMPORT): NumberOfImports entries of
// ImportEntrySize bytes at ImportList, each with its match type at 0 and the
// RVA of the imported image's name at 0x48.
constexpr size_t kNumberOfImportsField = 3;
constexpr size_t kImportListField = 4;
constexpr size_t kImportEntrySizeField = 5;
constexpr uint32_t kImportNameOffset = 0x48;
constexpr uint64_t kMaxImportName = 256;

std::u16string_view MatchTypeName(uint32_t type) {
  static constexpr std::array<std::u16string_view, 5> kNames = {
      u"IMAGE_ENCLAVE_IMPORT_MATCH_NONE", u"IMAGE_ENCLAVE_IMPORT_MATCH_UNIQUE_ID",
      u"IMAGE_ENCLAVE_IMPORT_MATCH_AUTHOR_ID", u"IMAGE_ENCLAVE_IMPORT_MATCH_FAMILY_ID",
      u"IMAGE_ENCLAVE_IMPORT_MATCH_IMAGE_ID"};
  // Match types 0..4 have names; any other value gets an empty comment.
  return type < kNames.size() ? kNames[type] : u"";
}

// A zero-terminated name of at most kMaxImportName bytes; empty for RVA 0 or when unreadable.
std::u16string NameAt(const FileImage& image, uint32_t rva) {
  if (rva == 0) return {};
  const uint64_t offset = RvaToOffset(image, rva);
  uint64_t length = kMaxImportName;
  while (length > 0 && !image.SafeRange(offset, length)) length /= 2;
  return WidenUntilNul(image.Bytes(offset, length));
}

int32_t AddEnclaveImports(Document& doc, const EnclaveValues& values, int32_t index) {
  const FileImage& image = doc.image;
  const uint64_t count = values[kNumberOfImportsField];
  const uint64_t stride = values[kImportEntrySizeField];
  // An entry must reach past the name RVA at 0x48 (stride of at least 0x4C); with no imports, no
  // list or a shorter stride no Imports section is shown.
  if (count == 0 || values[kImportListField] == 0 || stride < kImportNameOffset + 4) return index;
  AddRow(doc, ListId::Upper, index++, u"", u"", u"");
  AddRow(doc, ListId::Upper, index++, u"Imports:", u"", u"");
  const uint64_t list = RvaToOffset(image, static_cast<uint32_t>(values[kImportListField]));
  for (uint64_t i = 0; i < count; ++i) {
    const uint64_t entry = list + i * stride;
    const auto matchType = image.Read<uint32_t>(entry);
    const auto name = image.Read<uint32_t>(entry + kImportNameOffset);
    // The first unreadable entry ends the list; rows already added stay.
    if (!matchType || !name) break;
    AddFieldRow(doc, index++, u"   " + NameAt(image, *name), Hex8(*matchType), MatchTypeName(*matchType),
                CellField::Number(entry, 4));
  }
  // Returns the next free row index.
  return index;
}

// ---- volatile metadata ------------------------------------------------------

struct VolatileMetadata {
  // `offset` is a file offset; the tables are RVAs with sizes in bytes.
  uint64_t offset = 0;
  uint32_t accessTable = 0, accessTableSize = 0;
  uint32_t rangeTable = 0, rangeTableSize = 0;
};
// The header: Size, two 16-bit versions, then the RVA and size of each of the two tables.
constexpr uint64_t kVolatileMetadataSize = 0x18;

std::optional<VolatileMetadata> ReadVolatileMetadata(const FileImage& image) {
  const auto offset = PointedStructure(image, kLcVolatileMetadataPointer);
  // The whole header is checked once, so the unchecked U32 reads below stay inside the file.
  if (!offset || !image.SafeRange(*offset, kVolatileMetadataSize)) return std::nullopt;
  return VolatileMetadata{*offset, image.U32(*offset + 0x08), image.U32(*offset + 0x0C), image.U32(*offset + 0x10),
                          image.U32(*offset + 0x14)};
}

}  // namespace

void ShowDynamicValueRelocTable(Document& doc) {
  // Columns are set before any early return, so an empty view still shows its headings.
  doc.upper.SetColumns(MemberValueComment());
  // With GuardFlags 0, or a structure too short to reach it, nothing is listed.
  if (LoadConfigGuardFlags(doc.image) == 0) return;
  const auto table = DynamicRelocTableOffset(doc.image);
  if (!table) return;
  if (!AddHeaderField(doc, 0, u"Version", *table, 4)) return;
  const auto size = AddHeaderField(doc, 1, u"Size", *table + 4, 4);
  // Version was already shown as readable at row 0, so this plain read stays in range.
  const auto version = doc.image.U32(*table);
  // Entries are listed only for version 1 and only when Size was readable.
  if (size && version == 1) AddDynamicRelocations(doc, *table, static_cast<uint32_t>(*size), 2);
}

void ShowEnclaveConfiguration(Document& doc) {
  doc.upper.SetColumns(MemberValueComment());
  const auto base = PointedStructure(doc.image, kLcEnclaveConfigurationPointer);
  if (!base) return;
  EnclaveValues values{};
  int32_t index = 0;
  for (const EnclaveField& field : kEnclaveFields)
    if (!AddEnclaveField(doc, index++, field, *base, values)) return;

  AddRow(doc, ListId::Upper, index++, u"", u"", u"");
  AddRow(doc, ListId::Upper, index++, u"PolicyFlags:", u"", u"");
  const uint64_t policy = values[kPolicyFlagsField];
  // Only PolicyFlags 0 and 1 get a line; any other value leaves the heading alone.
  if (policy == 1) AddRow(doc, ListId::Upper, index++, u"   Enclave permits debugging", u"", u"");
  if (policy == 0) AddRow(doc, ListId::Upper, index++, u"   Enclave does not permit debugging", u"", u"");
  AddRow(doc, ListId::Upper, index++, u"", u"", u"");
  AddRow(doc, ListId::Upper, index++, u"EnclaveFlags:", u"", u"");
  // Only bit 0 of EnclaveFlags is explained.
  if (values[kEnclaveFlagsField] & 1)
    AddRow(doc, ListId::Upper, index++, u"   Image suitable for primary image in enclave", u"", u"");
  AddEnclaveImports(doc, values, index);
  doc.upper.SetColumnWidth(1, LoadConfigContentWidth(doc, 1));
  doc.upper.SetColumnWidth(2, LoadConfigContentWidth(doc, 2));
}

void ShowVolatileMetadata(Document& doc) {
  doc.upper.SetColumns(MemberValueComment());
  const auto metadata = ReadVolatileMetadata(doc.image);
  if (metadata) {
    const uint64_t at = metadata->offset;
    AddHeaderField(doc, 0, u"Size", at, 4);
    AddHeaderField(doc, 1, u"Min Version", at + 4, 2);
    AddHeaderField(doc, 2, u"Max Version", at + 6, 2);
    AddHeaderField(doc, 3, u"VolatileAccessTable", at + 0x08, 4);
    AddHeaderField(doc, 4, u"VolatileAccessTableSize", at + 0x0C, 4);
    AddHeaderField(doc, 5, u"VolatileRangeInfoTable", at + 0x10, 4);
    AddHeaderField(doc, 6, u"VolatileRangeInfoTableSize", at + 0x14, 4);
    // The flag is set even when the metadata is missing, so the child nodes are added at most once
    // however often this view is shown.
    if (!doc.childrenAdded.volatileMetadata) {
      // A child node is added only for a table with a nonzero size.
      if (metadata->accessTableSize != 0) doc.tree.AddChildNode(u"Volatile Access Table");
      if (metadata->rangeTableSize != 0) doc.tree.AddChildNode(u"Volatile Info Table");
    }
  }
  doc.childrenAdded.volatileMetadata = true;
  doc.upper.SetColumnWidth(1, LoadConfigContentWidth(doc, 1));
}

void ShowVolatileAccessTable(Document& doc) {
  doc.upper.SetColumns({{u"Indx", 0}, {u"Address", 150}});
  const auto metadata = ReadVolatileMetadata(doc.image);
  if (!metadata) return;
  const FileImage& image = doc.image;
  const uint64_t start = RvaToOffset(image, metadata->accessTable);
  // Whole 4-byte entries only: a size of 0x0A gives 2 entries and the extra 2 bytes are ignored.
  const uint32_t count = metadata->accessTableSize / 4;
  for (uint32_t i = 0; i < count; ++i) {
    const uint64_t entry = start + uint64_t{i} * 4;
    const auto rva = image.Read<uint32_t>(entry);
    if (!rva) return;
    const size_t row = doc.upper.AddRow(static_cast<int32_t>(i), {VirtualAddressText(image, *rva)});
    // The cell shows a virtual address while the file holds an RVA; the image base as bias lets an
    // edited address be stored as address minus base.
    doc.upper.SetField(row, 1, {entry, 4, FieldEncoding::MinusBias, image.imageBase});
  }
}

void ShowVolatileInfoTable(Document& doc) {
  doc.upper.SetColumns({{u"Indx", 0}, {u"Range From", 150}, {u"Range To", 150}});
  const auto metadata = ReadVolatileMetadata(doc.image);
  if (!metadata) return;
  const FileImage& image = doc.image;
  const uint64_t start = RvaToOffset(image, metadata->rangeTable);
  // Each range entry is 8 bytes: a 32-bit RVA, then a 32-bit size.
  const uint32_t count = metadata->rangeTableSize / 8;
  for (uint32_t j = 0; j < count; ++j) {
    const uint64_t entry = start + uint64_t{j} * 8;
    const auto rva = image.Read<uint32_t>(entry);
    const auto size = image.Read<uint32_t>(entry + 4);
    if (!rva || !size) return;
    // The end is summed in 64 bits and shown as the virtual address of RVA + size.
    const uint64_t end = uint64_t{*rva} + *size;
    const size_t row = doc.upper.AddRow(static_cast<int32_t>(j), {VirtualAddressText(image, *rva),
                                                                 VirtualAddressText(image, end)});
    doc.upper.SetField(row, 1, {entry, 4, FieldEncoding::MinusBias, image.imageBase});
    // Range To uses base + RVA as its bias, so an edited end address is stored as end minus start,
    // i.e. as the size.
    doc.upper.SetField(row, 2, {entry + 4, 4, FieldEncoding::MinusBias, image.imageBase + *rva});
  }
}

}  // namespace torv
