// Import view (data directory 1, also shown by the IAT node): one row per
// import descriptor, checked against the system's libraries, and the
// functions of the selected descriptor in the lower list.
#include <vector>

#include "document/document.h"
#include "document/text.h"
#include "views/directories/import_common.h"
#include "views/views.h"

namespace torv {

namespace {

// An import descriptor is 20 bytes: OriginalFirstThunk at +0, TimeDateStamp at +4, ForwarderChain
// at +8, Name at +12 and FirstThunk at +16.
constexpr uint32_t kDescriptorSize = 20;
constexpr size_t kLibraryNameCapacity = 4095;
constexpr size_t kFunctionNameCapacity = 4095;

// Upper-list columns after Indx (column 0), in the order in which DescriptorColumns gives their
// titles.
enum UpperColumn : size_t { kNameRva = 1, kName, kOriginalFirstThunk, kTimeDateStamp, kForwarderChain, kFirstThunk, kDescription };

struct DescriptorField {
  size_t column;
  uint8_t offset;
};
// The columns that map back to a 4-byte descriptor field, each with that field's offset in the
// descriptor.
constexpr DescriptorField kDescriptorFields[] = {
    {kNameRva, 12}, {kOriginalFirstThunk, 0}, {kTimeDateStamp, 4}, {kForwarderChain, 8}, {kFirstThunk, 16}};

std::vector<Column> DescriptorColumns() {
  return {{u"Indx", 0},           {u"Name RVA", 0},       {u"Name", 0},       {u"OriginalFirstThunk", 0},
          {u"TimeDate Stamp", 0}, {u"ForwarderChain", 0}, {u"FirstThunk", 0}, {u"Description (Read from file)", 0}};
}

std::optional<uint64_t> DescriptorTable(const FileImage& image) {
  const auto entry = ReadDataDirectory(image, 1);
  if (!entry) return std::nullopt;
  return RvaToOffset(image, entry->address);
}

// Lower-list columns after Indx; kDemangled is filled only for decorated names.
enum LowerColumn : size_t { kOft = 1, kFt, kHint, kFunctionName, kDemangled, kOrdinal };

std::vector<Column> FunctionColumns() {
  return {{u"Indx", 0}, {u"OFT", 115},           {u"FT", 115},     {u"Hint", 70},
          {u"Name", 70}, {u"Demangled name", 115}, {u"Ordinal", 115}};
}

// One thunk array of the selected descriptor; entries 4 or 8 bytes wide.
struct ThunkArray {
  uint64_t offset = 0;
  uint8_t width = 4;
  // 32-bit entries are widened so that both widths can be tested against the same ordinal flag.
  std::optional<uint64_t> Entry(const FileImage& image, uint64_t i) const {
    const uint64_t at = offset + i * width;
    if (width == 8) return image.Read<uint64_t>(at);
    const auto v = image.Read<uint32_t>(at);
    return v ? std::optional<uint64_t>(*v) : std::nullopt;
  }
  // The file offset of entry i, used for cell fields without reading the entry.
  uint64_t At(uint64_t i) const { return offset + i * width; }
};

std::u16string ThunkText(uint64_t value, bool is64) { return is64 ? Hex16(value) : Hex8(value); }

}  // namespace

void ShowImportView(Document& doc) {
  doc.upper.SetColumns(DescriptorColumns());
  const FileImage& image = doc.image;
  const auto table = DescriptorTable(image);
  if (!table || !image.SafeRange(*table, kDescriptorSize)) return;
  LookupCache cache;
  // Row numbers are descriptor positions, so ShowImportFunctions can find the descriptor again
  // from the selected row's index.
  for (uint64_t position = 0;; ++position) {
    const uint64_t at = *table + position * kDescriptorSize;
    // A FirstThunk of 0 ends the table even when other fields are set; so does a descriptor that
    // runs past the file.
    if (!image.SafeRange(at, kDescriptorSize) || image.U32(at + 16) == 0) break;
    const uint32_t nameRva = image.U32(at + 12);
    const uint64_t nameAt = RvaToOffset(image, nameRva);
    // A name RVA that maps to fewer than 2 readable bytes ends the list rather than adding an
    // empty row.
    if (!image.SafeRange(nameAt, 2)) break;
    // Library names end at any control byte. An unreadable name shows as empty, and
    // CheckLibraryName then marks it for having no dot.
    const std::u16string name = ReadName(image, nameAt, kLibraryNameCapacity, NameEnd::Control).value_or(u"");
    const auto row = static_cast<int32_t>(position);
    std::u16string description = CheckLibraryName(doc, cache, row, kName, name);
    const size_t stored = doc.upper.AddRowN(row, {Hex8(nameRva), name, Hex8(image.U32(at)), Hex8(image.U32(at + 4)),
                                                 Hex8(image.U32(at + 8)), Hex8(image.U32(at + 16)), std::move(description)});
    for (const auto& field : kDescriptorFields) doc.upper.SetField(stored, field.column, CellField::Number(at + field.offset, 4));
    // The text field records at most 255 characters because its length is a uint8_t.
    if (!name.empty()) doc.upper.SetField(stored, kName, CellField::Text(nameAt, static_cast<uint8_t>(std::min<size_t>(name.size(), 255))));
  }
  AutoSizeColumns(doc.upper, 1, 7);
}

void ShowImportFunctions(Document& doc, int32_t upperIndex) {
  PrepareLowerList(doc, FunctionColumns());
  const FileImage& image = doc.image;
  const auto table = DescriptorTable(image);
  if (!table || upperIndex < 0) return;
  // upperIndex is the descriptor position that ShowImportView used as the row number.
  const uint64_t descriptor = *table + static_cast<uint64_t>(upperIndex) * kDescriptorSize;
  if (!image.SafeRange(descriptor, kDescriptorSize)) return;
  const bool is64 = image.is64;
  const uint8_t width = is64 ? 8 : 4;
  const std::u16string library =
      ReadName(image, RvaToOffset(image, image.U32(descriptor + 12)), kLibraryNameCapacity, NameEnd::Control).value_or(u"");
  const ThunkArray ft{RvaToOffset(image, image.U32(descriptor + 16)), width};
  const uint32_t oftRva = image.U32(descriptor);
  const std::optional<ThunkArray> oft =
      oftRva != 0 ? std::optional<ThunkArray>(ThunkArray{RvaToOffset(image, oftRva), width}) : std::nullopt;
  // If the first FirstThunk entry cannot be read, the lower list stays empty.
  if (!ft.Entry(image, 0)) return;
  // Names and ordinals come from OriginalFirstThunk, or from FirstThunk when that RVA is 0; in
  // that case the OFT column says N/A.
  const ThunkArray& source = oft ? *oft : ft;
  const uint64_t ordinalFlag = is64 ? uint64_t{1} << 63 : uint64_t{1} << 31;
  LookupCache cache;
  for (uint64_t i = 0;; ++i) {
    const auto entry = source.Entry(image, i);
    // The list ends at the first source entry that is zero or unreadable.
    if (!entry || *entry == 0) break;
    std::u16string oftText = u"N/A";
    if (oft) {
      const auto value = oft->Entry(image, i);
      if (!value) break;
      oftText = ThunkText(*value, is64);
    }
    // FT shows as 0 when its entry cannot be read; only the source array ends the list.
    const std::u16string ftText = ThunkText(ft.Entry(image, i).value_or(0), is64);
    const auto row = static_cast<int32_t>(i);
    if (*entry & ordinalFlag) {
      // An ordinal entry shows its low 16 bits in the Ordinal column. For example, ordinal 0x17 in
      // PE32 shows as "00000017", followed by the name that the system's table gives for that
      // library and ordinal.
      const auto ordinal = static_cast<uint16_t>(*entry & 0xFFFF);
      std::u16string text = ThunkText(ordinal, is64);
      if (const auto name = cache.OrdinalName(library, ordinal)) text += u" (" + *name + u")";
      const size_t stored = doc.lower.AddRowN(row, {oftText, ftText, u"N/A", u"N/A", u"N/A", text});
      if (oft) doc.lower.SetField(stored, kOft, CellField::Number(oft->At(i), width));
      doc.lower.SetField(stored, kFt, CellField::Number(ft.At(i), width));
      doc.lower.SetField(stored, kOrdinal, {source.At(i), width, FieldEncoding::OrdinalFlag, 0});
      continue;
    }
    // PE32: bit 31 is the ordinal flag; PE32+: the low 32 bits are the RVA.
    const uint32_t hintRva = is64 ? static_cast<uint32_t>(*entry) : static_cast<uint32_t>(*entry & 0x7FFFFFFFu);
    const uint64_t hintAt = RvaToOffset(image, hintRva);
    // The hint and at least two more bytes must be in range, otherwise the list ends.
    if (!image.SafeRange(hintAt, 4)) break;
    // Function names end at a control byte or at any byte of 0x80 and above.
    const std::u16string name =
        ReadName(image, hintAt + 2, kFunctionNameCapacity, NameEnd::SignedControl).value_or(u"");
    const std::u16string hint = Hex4(image.U16(hintAt));
    const auto undecorated = UndecorateIfDecorated(name);
    const size_t stored = undecorated ? doc.lower.AddRow(row, {oftText, ftText, hint, name, *undecorated})
                                      : doc.lower.AddRow(row, {oftText, ftText, hint, name});
    if (oft) doc.lower.SetField(stored, kOft, CellField::Number(oft->At(i), width));
    doc.lower.SetField(stored, kFt, CellField::Number(ft.At(i), width));
    doc.lower.SetField(stored, kHint, CellField::Number(hintAt, 2));
    doc.lower.SetField(stored, kOrdinal, {source.At(i), width, FieldEncoding::OrdinalFlag, 0});
    if (!name.empty())
      doc.lower.SetField(stored, kFunctionName, CellField::Text(hintAt + 2, static_cast<uint8_t>(std::min<size_t>(name.size(), 255))));
  }
  AutoSizeColumns(doc.lower, kOft, kOrdinal);
}

}  // namespace torv
