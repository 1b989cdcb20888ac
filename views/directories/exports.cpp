// Export view: the export directory's eleven fields in the upper list and
// every exported function in the lower list, first the named ones in the
// order of the name table, then those exported by ordinal only.
#include <array>
#include <vector>

#include "decoders/section_text.h"
#include "document/document.h"
#include "document/text.h"
#include "document/time_stamp.h"
#include "views/directories/import_common.h"
#include "views/views.h"

namespace torv {

namespace {

// The directory's fields end at offset 40, and LocateExportDirectory requires all of them to be
// readable.
constexpr uint32_t kDirectorySize = 40;
constexpr size_t kNameCapacity = 4095;
// Indices of the upper list's Value and Comment columns, and the row of "Dll Name" (entry 4 of
// kFields), for cell marks.
constexpr int32_t kValueColumn = 2;
constexpr int32_t kCommentColumn = 3;
constexpr int32_t kNameRow = 4;

struct ExportField {
  std::u16string_view member;
  uint8_t offset;
  uint8_t width;
};

// Each field's byte offset in the directory and its width; 2-byte fields are read with U16 and
// shown with Hex4, all others with U32 and Hex8.
constexpr std::array<ExportField, 11> kFields = {{{u"Characteristics", 0, 4},
                                                  {u"TimeDateStamp", 4, 4},
                                                  {u"MajorVersion", 8, 2},
                                                  {u"MinorVersion", 10, 2},
                                                  {u"Dll Name", 12, 4},
                                                  {u"Base", 16, 4},
                                                  {u"NumberOfFunctions", 20, 4},
                                                  {u"NumberOfNames", 24, 4},
                                                  {u"AddressOfFunctions", 28, 4},
                                                  {u"AddressOfNames", 32, 4},
                                                  {u"AddressOfNameOrdinals", 36, 4}}};

struct ExportDirectory {
  uint64_t offset = 0;     // of the directory in the file
  uint32_t rva = 0;        // the data directory's address and size: the forwarder range
  uint32_t size = 0;
  uint32_t base = 0;
  uint32_t numberOfFunctions = 0;
  uint32_t numberOfNames = 0;
  uint32_t addressOfFunctions = 0;
  uint32_t addressOfNames = 0;
  uint32_t addressOfNameOrdinals = 0;

  // A function RVA that falls inside the export data directory's own range points at a forwarder
  // string rather than code. The sum is taken in 64 bits so a range near the top of the address
  // space does not wrap: rva 0xFFFFF000 with size 0x2000 still covers 0xFFFFF800.
  bool IsForwarder(uint32_t functionRva) const {
    return functionRva >= rva && uint64_t{functionRva} < uint64_t{rva} + size;
  }
};

// Returns nothing when data directory 0 cannot be read or the directory's 40 bytes are not in
// range. Otherwise it copies the six fields the function list needs.
std::optional<ExportDirectory> LocateExportDirectory(const FileImage& image) {
  const auto entry = ReadDataDirectory(image, 0);
  if (!entry) return std::nullopt;
  ExportDirectory d;
  d.rva = entry->address;
  d.size = entry->size;
  d.offset = RvaToOffset(image, d.rva);
  if (!image.SafeRange(d.offset, kDirectorySize)) return std::nullopt;
  d.base = image.U32(d.offset + 16);
  d.numberOfFunctions = image.U32(d.offset + 20);
  d.numberOfNames = image.U32(d.offset + 24);
  d.addressOfFunctions = image.U32(d.offset + 28);
  d.addressOfNames = image.U32(d.offset + 32);
  d.addressOfNameOrdinals = image.U32(d.offset + 36);
  return d;
}

// Comment and marks of the "Dll Name" row.
std::u16string DllNameComment(Document& doc, uint32_t nameRva, size_t storeRow) {
  // When fewer than 2 bytes are readable, the value cell is marked red and the comment stays
  // empty. A name that differs from the file's own name is marked orange on both cells.
  const uint64_t at = RvaToOffset(doc.image, nameRva);
  if (!doc.image.SafeRange(at, 2)) {
    MarkCell(doc, kNameRow, kValueColumn, kRedMark);
    return {};
  }
  // An unreadable name compares as empty.
  const std::u16string name = ReadName(doc.image, at, kNameCapacity, NameEnd::Nul).value_or(u"");
  if (name != FileNameOf(doc.path)) {
    MarkCell(doc, kNameRow, kValueColumn, kOrangeMark);
    MarkCell(doc, kNameRow, kCommentColumn, kOrangeMark);
  }
  doc.upper.SetField(storeRow, kCommentColumn,
                     CellField::Text(at, static_cast<uint8_t>(std::min<size_t>(std::max<size_t>(name.size(), 1), 255))));
  return name;
}

// A zero stamp gets no comment. A reproducible build shows the hash text instead of a date. A
// stamp in the future is marked orange on both cells.
std::u16string StampComment(Document& doc, int32_t row, uint32_t stamp) {
  if (stamp == 0) return {};
  if (IsReproducibleBuild(doc.image)) return u"Reproducible build hash";
  const StampText text = FormatTimeStamp(stamp);
  if (text.future) {
    MarkCell(doc, row, kValueColumn, kOrangeMark);
    MarkCell(doc, row, kCommentColumn, kOrangeMark);
  }
  return text.comment;
}

// Row 1 is TimeDateStamp. Zero values are greyed, except on the name row, whose marks come from
// DllNameComment. The comment is set after AddFieldRow because DllNameComment needs the stored
// row.
void ShowDirectoryRows(Document& doc, const ExportDirectory& d) {
  const FileImage& image = doc.image;
  for (size_t i = 0; i < kFields.size(); ++i) {
    const ExportField& f = kFields[i];
    const auto row = static_cast<int32_t>(i);
    const uint64_t at = d.offset + f.offset;
    const uint32_t value = f.width == 2 ? image.U16(at) : image.U32(at);
    const size_t stored = AddFieldRow(doc, row, f.member, f.width == 2 ? Hex4(value) : Hex8(value), u"",
                                      CellField::Number(at, f.width));
    std::u16string comment;
    if (row == 1) comment = StampComment(doc, row, value);
    else if (row == kNameRow) comment = DllNameComment(doc, value, stored);
    if (value == 0 && row != kNameRow) MarkCell(doc, row, kValueColumn, kGreyMark);
    if (!comment.empty()) doc.upper.MutableStore().SetText(stored, kCommentColumn, comment);
  }
}

// ---- the function list -------------------------------------------------------

enum LowerColumn : size_t { kOrdinal = 1, kAddress, kNameRva, kName, kDemangled, kForwarded };

std::vector<Column> FunctionColumns() {
  return {{u"Indx", 0},   {u"Ordinal", 50},         {u"RVA - Section name", 210}, {u"Name RVA", 100},
          {u"Name", 100}, {u"Demangled name", 100}, {u"Forwarded to", 100}};
}

// Lists the exports from a private copy of the function table. Each named row zeroes the entry it
// used, so OrdinalOnlyRows then lists only the nonzero entries that no name reached.
class FunctionList {
 public:
  FunctionList(Document& doc, const ExportDirectory& d) : doc_(doc), image_(doc.image), d_(d) {}

  // A table with no entries, or one that does not fit in the file, shows nothing. So does a table
  // whose first entry is 0, and in that case the lower list is not even prepared.
  void Show() {
    const uint64_t functions = RvaToOffset(image_, d_.addressOfFunctions);
    if (!image_.SafeRange(functions, 4)) return;
    // The whole table must be readable before anything is copied, so a
    // hostile count never allocates more than the file holds.
    if (d_.numberOfFunctions == 0 || !image_.SafeRange(functions, uint64_t{d_.numberOfFunctions} * 4)) return;
    functionsAt_ = functions;
    copy_.resize(d_.numberOfFunctions);
    for (uint32_t i = 0; i < d_.numberOfFunctions; ++i) copy_[i] = image_.U32(functions + uint64_t{i} * 4);
    if (copy_[0] == 0) return;
    PrepareLowerList(doc_, FunctionColumns());
    // A forwarder that cannot be read ends the list with no ordinal-only rows. Those rows are also
    // skipped when there are more names than functions.
    if (!NamedRows()) return Finish();
    if (d_.numberOfNames <= d_.numberOfFunctions) OrdinalOnlyRows();
    Finish();
  }

 private:
  // False when a forwarder ends the list.
  bool NamedRows() {
    const uint64_t names = RvaToOffset(image_, d_.addressOfNames);
    const uint64_t ordinals = RvaToOffset(image_, d_.addressOfNameOrdinals);
    for (uint32_t i = 0; i < d_.numberOfNames; ++i) {
      // Read returns nothing past the file, so the name and ordinal tables stop where the file
      // ends, and the list then continues with the ordinal-only rows.
      const auto index = image_.Read<uint16_t>(ordinals + uint64_t{i} * 2);
      const auto nameRva = image_.Read<uint32_t>(names + uint64_t{i} * 4);
      if (!index || !nameRva) return true;  // the tables end where the file does
      const uint32_t k = *index;
      // An index outside the function table gives RVA 0 and no function-entry field.
      const bool inTable = k < d_.numberOfFunctions;
      const uint32_t rva = inTable ? copy_[k] : 0;
      std::u16string address;
      sections_.AppendAddress(address, rva, 8);
      // The ordinal shown is base plus index; for example, base 1 and index 0 give 1.
      Row row{static_cast<int32_t>(i), Hex4Wide(d_.base + k), std::move(address), Hex8(*nameRva)};
      row.fields = {ordinals + uint64_t{i} * 2, inTable ? functionsAt_ + uint64_t{k} * 4 : 0,
                    names + uint64_t{i} * 4};
      const uint64_t nameAt = RvaToOffset(image_, *nameRva);
      // Both the name and the forwarder string must read in full; if either fails, the whole list
      // ends here.
      if (d_.IsForwarder(rva)) {
        const auto name = ReadName(image_, nameAt, kNameCapacity, NameEnd::Control);
        const auto forwarder = ReadName(image_, RvaToOffset(image_, rva), kNameCapacity, NameEnd::Control);
        if (!name || !forwarder) return false;
        Add(row, {*name, u"", *forwarder}, nameAt);
      } else if (!image_.SafeRange(nameAt, 2)) {
        Add(row, {}, 0);
      } else {
        const auto name = ReadName(image_, nameAt, kNameCapacity, NameEnd::Control);
        if (!name) continue;  // a name that runs off the data gets no row and strikes nothing out
        Add(row, {*name, UndecorateIfDecorated(*name).value_or(u"")}, nameAt);
      }
      // A later name with the same index then finds RVA 0 in the copy.
      if (inTable) copy_[k] = 0;
    }
    return true;
  }

  // Row numbers continue from numberOfNames rather than from the rows actually added, so skipped
  // names leave gaps in the numbering.
  void OrdinalOnlyRows() {
    int32_t row = static_cast<int32_t>(d_.numberOfNames);
    for (uint32_t j = 0; j < d_.numberOfFunctions; ++j) {
      if (copy_[j] == 0) continue;
      const size_t stored = doc_.lower.AddRowN(row++, {Hex4Wide(d_.base + j), Hex8(copy_[j]), u""});
      doc_.lower.SetField(stored, kAddress, CellField::Number(functionsAt_ + uint64_t{j} * 4, 4));
    }
  }

  // The three texts every row has, and the file offsets behind them, which Add turns into editable
  // fields.
  struct Row {
    int32_t index;
    std::u16string ordinal, address, nameRva;
    std::array<uint64_t, 3> fields{};  // ordinal entry, function entry (0: none), name-table entry
  };

  // `more`: the name, demangled name and forwarder columns that the row has.
  void Add(const Row& row, std::initializer_list<std::u16string_view> more, uint64_t nameAt) {
    const std::u16string_view none;
    const auto column = [&](size_t k) { return k < more.size() ? more.begin()[k] : none; };
    size_t stored = 0;
    if (more.size() == 0)
      stored = doc_.lower.AddRow(row.index, {row.ordinal, row.address, row.nameRva});
    else if (more.size() == 2)
      stored = doc_.lower.AddRow(row.index, {row.ordinal, row.address, row.nameRva, column(0), column(1)});
    else
      stored = doc_.lower.AddRow(row.index, {row.ordinal, row.address, row.nameRva, column(0), column(1), column(2)});
    // The ordinal cell shows base plus index, while the 2-byte value it stands on is the index
    // alone, so the field is tied to `d_.base`.
    doc_.lower.SetField(stored, kOrdinal, {row.fields[0], 2, FieldEncoding::OrdinalMinusBias, d_.base});
    if (row.fields[1] != 0) doc_.lower.SetField(stored, kAddress, CellField::Number(row.fields[1], 4));
    doc_.lower.SetField(stored, kNameRva, CellField::Number(row.fields[2], 4));
    const std::u16string_view name = column(0);
    // The name field is set only when the name was read from the file; its length is capped at 255
    // to fit 8 bits.
    if (nameAt != 0 && !name.empty())
      doc_.lower.SetField(stored, kName, CellField::Text(nameAt, static_cast<uint8_t>(std::min<size_t>(name.size(), 255))));
  }

  void Finish() { AutoSizeColumns(doc_.lower, kAddress, kForwarded); }

  Document& doc_;
  const FileImage& image_;
  // `sections_` is built from `image_`, which is declared above it; members are initialized in
  // declaration order.
  SectionNamer sections_{image_};  // one for the whole list: the headers are located once
  const ExportDirectory& d_;
  uint64_t functionsAt_ = 0;
  std::vector<uint32_t> copy_;  // the function table; named entries are struck out (set to 0)
};

}  // namespace

// The upper list's columns are set before the directory is located, so a file without exports
// shows empty headers.
void ShowExportView(Document& doc) {
  doc.upper.SetColumns({{u"Indx", 0}, {u"Member", 150}, {u"Value", 100}, {u"Comment", 350}});
  const auto directory = LocateExportDirectory(doc.image);
  if (!directory) return;
  ShowDirectoryRows(doc, *directory);
  AutoSizeColumns(doc.upper, 1, 3);
  FunctionList(doc, *directory).Show();
}

}  // namespace torv
