// Delay-import view (data directory 13): one row per delay-load descriptor
// and, for the selected one, its functions in the lower list. A descriptor
// whose Attributes bit 0 is clear holds virtual addresses instead of RVAs
// (address form); the low 32 bits of the image base come off them first.
#include <vector>

#include "document/document.h"
#include "document/text.h"
#include "views/directories/import_common.h"
#include "views/views.h"

namespace torv {

namespace {

// Eight 4-byte fields, whose byte offsets are listed in DescriptorField.
constexpr uint32_t kDescriptorSize = 32;
constexpr size_t kLibraryNameCapacity = 255;
constexpr size_t kFunctionNameCapacity = 255;

// Byte offsets of the fields inside one descriptor. They are used both to read the values and to
// give each edit field its file position.
enum DescriptorField : uint8_t {
  kAttributes = 0, kDllName = 4, kModuleHandle = 8, kIat = 12, kInt = 16, kBoundIat = 20, kUnloadIat = 24, kStamp = 28
};

// Column 0 is Indx, so the data columns start at 1 and follow the order of DescriptorColumns.
enum UpperColumn : size_t {
  kAttributesColumn = 1, kDllNameAddrColumn, kDllNameColumn, kHandleColumn, kIatColumn, kIntColumn,
  kBoundColumn, kUnloadColumn, kStampColumn, kDescriptionColumn
};

std::vector<Column> DescriptorColumns() {
  return {{u"Indx", 0},        {u"Attributes", 61}, {u"Dll Name Addr", 61}, {u"Dll Name", 61},
          {u"HMODULE Addr", 61}, {u"IAT", 61},      {u"INT", 61},           {u"Bound IAT", 61},
          {u"Unload IAT", 61}, {u"TimeDateStamp", 61}, {u"Description (Read from file)", 61}};
}

// Follows the order of FunctionColumns, with Indx in column 0.
enum LowerColumn : size_t { kOftColumn = 1, kHintColumn, kNameColumn, kDemangledColumn, kOrdinalColumn };

std::vector<Column> FunctionColumns() {
  return {{u"Indx", 0}, {u"OFT", 115}, {u"Hint", 115}, {u"Name", 115}, {u"Demangled name", 115}, {u"Ordinal", 70}};
}

// Only the directory's address is used, not its size. The offset is not range-checked here, so
// every caller tests it with SafeRange before reading.
std::optional<uint64_t> DescriptorTable(const FileImage& image) {
  const auto entry = ReadDataDirectory(image, 13);
  if (!entry) return std::nullopt;
  return RvaToOffset(image, entry->address);
}

// An address field of a descriptor, as an RVA.
struct Form {
  // True when bit 0 of Attributes is set.
  bool rvaForm = true;
  uint32_t baseLow = 0;
  // In address form the field is reduced by the low 32 bits of the image base, modulo 2^32. For
  // example, base 0x400000 and field 0x405000 give the RVA 0x5000.
  uint32_t Rva(uint32_t field) const { return rvaForm ? field : field - baseLow; }
};

// The truncation keeps only the low half of a 64-bit base, so 0x140000000 becomes 0x40000000.
Form FormOf(const FileImage& image, uint64_t descriptor) {
  return {(image.U32(descriptor) & 1) != 0, static_cast<uint32_t>(image.imageBase)};
}

// The texts of the address cells (HMODULE, IAT, INT, Bound IAT, Unload IAT).
std::u16string AddressText(const FileImage& image, const Form& form, uint32_t field, bool zeroStaysPlain) {
  // In address form the stored value is shown unchanged. In RVA form the image base is added. The
  // exception is the zeroStaysPlain fields (Bound IAT, Unload IAT), which show the raw RVA on
  // 32-bit images and show only a zero plainly on 64-bit images. For example, with a 32-bit base
  // of 0x400000 an IAT of 0x3000 shows as 403000, while a Bound IAT of 0x3000 shows as 3000.
  if (!form.rvaForm) return HexMin(field);
  if (image.is64) return zeroStaysPlain && field == 0 ? HexMin(0) : Hex16(field + image.imageBase);
  return zeroStaysPlain ? HexMin(field) : HexMin(static_cast<uint32_t>(field + image.imageBase));
}

// The address cells' fields: shown with the image base added, stored without it.
CellField AddressField(const FileImage& image, const Form& form, uint64_t at, bool zeroStaysPlain) {
  const uint32_t field = image.U32(at);
  // This must pick the same cases as AddressText. Every cell that AddressText showed with the base
  // added gets MinusBias, so an edited value has the base taken off before it is written back.
  const bool plain = !form.rvaForm || (zeroStaysPlain && (!image.is64 || field == 0));
  if (plain) return CellField::Number(at, 4);
  return {at, 4, FieldEncoding::MinusBias, image.imageBase};
}

// Reads the same name that ShowDelayImportView shows for this descriptor, or an empty text when
// ReadName yields nothing.
std::u16string LibraryName(const FileImage& image, const Form& form, uint64_t descriptor) {
  const uint64_t at = RvaToOffset(image, form.Rva(image.U32(descriptor + kDllName)));
  return ReadName(image, at, kLibraryNameCapacity, NameEnd::Control).value_or(u"");
}

}  // namespace

void ShowDelayImportView(Document& doc) {
  // The columns are set before any check, so an empty or unreadable directory still shows its
  // headers.
  doc.upper.SetColumns(DescriptorColumns());
  const FileImage& image = doc.image;
  const auto table = DescriptorTable(image);
  // A zero IAT in the first descriptor is treated as an empty table.
  if (!table || !image.SafeRange(*table, kDescriptorSize) || image.U32(*table + kIat) == 0) return;
  const Form form = FormOf(image, *table);  // the first descriptor decides for the table
  // One cache is shared by the library-name checks of all rows.
  LookupCache cache;
  // The walk stops at the first descriptor that lies outside the file, has a zero IAT, or has a
  // name that is not in the file.
  for (uint64_t position = 0;; ++position) {
    const uint64_t at = *table + position * kDescriptorSize;
    if (!image.SafeRange(at, kDescriptorSize)) break;
    // The IAT of position 0 was already found nonzero above.
    if (position > 0 && image.U32(at + kIat) == 0) break;
    const uint64_t nameAt = RvaToOffset(image, form.Rva(image.U32(at + kDllName)));
    if (!image.SafeRange(nameAt, 2)) break;
    const std::u16string name = ReadName(image, nameAt, kLibraryNameCapacity, NameEnd::Control).value_or(u"");
    // The position is used both as the Indx and as the row number that marks and CheckLibraryName
    // refer to.
    const auto row = static_cast<int32_t>(position);
    std::u16string description = CheckLibraryName(doc, cache, row, kDllNameColumn, name);
    const auto field = [&](uint8_t offset) { return image.U32(at + offset); };
    // AddRowN returns the stored index, which is what SetField takes. The cell texts are in
    // UpperColumn order.
    const size_t stored = doc.upper.AddRowN(
        row, {HexMin(field(kAttributes)), HexMin(field(kDllName)), name,
              AddressText(image, form, field(kModuleHandle), false), AddressText(image, form, field(kIat), false),
              AddressText(image, form, field(kInt), false), AddressText(image, form, field(kBoundIat), true),
              AddressText(image, form, field(kUnloadIat), true), HexMin(field(kStamp)), std::move(description)});
    // Each cell edits the descriptor bytes it was read from.
    doc.upper.SetField(stored, kAttributesColumn, CellField::Number(at + kAttributes, 4));
    doc.upper.SetField(stored, kDllNameAddrColumn, CellField::Number(at + kDllName, 4));
    doc.upper.SetField(stored, kHandleColumn, AddressField(image, form, at + kModuleHandle, false));
    doc.upper.SetField(stored, kIatColumn, AddressField(image, form, at + kIat, false));
    doc.upper.SetField(stored, kIntColumn, AddressField(image, form, at + kInt, false));
    doc.upper.SetField(stored, kBoundColumn, AddressField(image, form, at + kBoundIat, true));
    doc.upper.SetField(stored, kUnloadColumn, AddressField(image, form, at + kUnloadIat, true));
    doc.upper.SetField(stored, kStampColumn, CellField::Number(at + kStamp, 4));
    // An empty name gets no edit field. The width is capped at 255 so that it fits the uint8_t.
    if (!name.empty())
      doc.upper.SetField(stored, kDllNameColumn, CellField::Text(nameAt, static_cast<uint8_t>(std::min<size_t>(name.size(), 255))));
  }
  // Indx keeps its fixed width.
  AutoSizeColumns(doc.upper, kDllNameAddrColumn, kDescriptionColumn);
}

void ShowDelayFunctions(Document& doc, int32_t upperIndex) {
  // The lower list is reset first, so an early return leaves it empty.
  PrepareLowerList(doc, FunctionColumns());
  const FileImage& image = doc.image;
  const auto table = DescriptorTable(image);
  if (!table || upperIndex < 0) return;
  // upperIndex is the row position used in ShowDelayImportView, so the descriptor is found by the
  // same stride.
  const uint64_t descriptor = *table + static_cast<uint64_t>(upperIndex) * kDescriptorSize;
  if (!image.SafeRange(descriptor, kDescriptorSize)) return;
  // Unlike the upper view, this uses the selected descriptor's own Attributes bit.
  const Form form = FormOf(image, descriptor);
  const bool is64 = image.is64;
  // Thunk entries are 8 bytes in PE32+ images and 4 bytes otherwise.
  const uint8_t width = is64 ? 8 : 4;
  const uint64_t iat = RvaToOffset(image, form.Rva(image.U32(descriptor + kIat)));
  const uint64_t names = RvaToOffset(image, form.Rva(image.U32(descriptor + kInt)));
  // Entry i of a thunk array, widened to 64 bits, or empty when the read yields nothing.
  const auto entryAt = [&](uint64_t array, uint64_t i) -> std::optional<uint64_t> {
    if (is64) return image.Read<uint64_t>(array + i * 8);
    const auto v = image.Read<uint32_t>(array + i * 4);
    return v ? std::optional<uint64_t>(*v) : std::nullopt;
  };
  // There are no rows unless the first IAT slot can be read.
  if (!entryAt(iat, 0)) return;
  const std::u16string library = LibraryName(image, form, descriptor);
  // This is the top bit of a thunk entry: bit 63 in PE32+ images, bit 31 otherwise.
  const uint64_t ordinalFlag = is64 ? uint64_t{1} << 63 : uint64_t{1} << 31;
  LookupCache cache;
  std::vector<std::pair<size_t, std::vector<std::pair<size_t, CellField>>>> fields;
  // The listing ends at the first INT entry that is unreadable or zero, or at an unreadable IAT
  // slot.
  for (uint64_t i = 0;; ++i) {
    const auto entry = entryAt(names, i);
    const auto slot = entryAt(iat, i);
    if (!entry || *entry == 0 || !slot) break;
    // The OFT column shows the IAT slot in 8 digits on 32-bit images and in 16 digits on 64-bit
    // images in RVA form.
    std::u16string oft;
    if (!is64) oft = Hex8(*slot);
    else if (form.rvaForm) oft = Hex16(*slot);
    else oft = Hex8(*slot + image.imageBase);
    // The OFT cell edits the IAT slot itself, using width bytes.
    std::vector<std::pair<size_t, CellField>> rowFields = {{kOftColumn, CellField::Number(iat + i * width, width)}};
    size_t stored = 0;
    // For an ordinal import the low 16 bits are the ordinal. For example, the 32-bit entry
    // 0x80000010 gives 00000010, followed by the name from the cache when the library's ordinal is
    // known.
    if (*entry & ordinalFlag) {
      const auto ordinal = static_cast<uint16_t>(*entry & 0xFFFF);
      std::u16string text = Hex8(ordinal);
      if (const auto name = cache.OrdinalName(library, ordinal)) text += u" (" + *name + u")";
      stored = doc.lower.AddRowN(0, {oft, u"N/A", u"N/A", u"N/A", text});
      // The OrdinalFlag encoding edits the INT entry while its top bit stays set.
      rowFields.push_back({kOrdinalColumn, {names + i * width, width, FieldEncoding::OrdinalFlag, 0}});
    } else {
      // For a name import the entry holds the hint/name RVA, which is converted through the same
      // form as the descriptor fields.
      const uint64_t hintAt = RvaToOffset(image, form.Rva(static_cast<uint32_t>(*entry)));
      // Room for the 2-byte hint and at least two name bytes is required, or the listing ends.
      if (!image.SafeRange(hintAt, 4)) break;
      const std::u16string name = ReadName(image, hintAt + 2, kFunctionNameCapacity, NameEnd::Nul).value_or(u"");
      std::vector<std::u16string> cells = {oft, Hex4(image.U16(hintAt)), name};
      // The Demangled name column is filled only for decorated names.
      if (auto undecorated = UndecorateIfDecorated(name)) cells.push_back(std::move(*undecorated));
      stored = doc.lower.AddRowN(0, cells);
      rowFields.push_back({kHintColumn, CellField::Number(hintAt, 2)});
      if (!name.empty())
        rowFields.push_back({kNameColumn, CellField::Text(hintAt + 2, static_cast<uint8_t>(std::min<size_t>(name.size(), 255)))});
    }
    // The fields are collected with each stored row and applied only after the whole list is
    // known.
    fields.emplace_back(stored, std::move(rowFields));
  }
  // Every row has the Indx 0 and an edit names its row by that number, so
  // only a list of one row gets editable cells.
  if (fields.size() == 1)
    for (const auto& [column, field] : fields[0].second) doc.lower.SetField(fields[0].first, column, field);
  // Sizes the columns from Name through Ordinal. OFT and Hint keep their widths.
  AutoSizeColumns(doc.lower, kNameColumn, kOrdinalColumn);
}

}  // namespace torv
