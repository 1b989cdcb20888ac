// Bound-import view (data directory 11, whose address is a file offset): one
// row per bound descriptor and, for the selected one, its forwarder
// references in the lower list.
#include <vector>

#include "document/document.h"
#include "document/text.h"
#include "document/time_stamp.h"
#include "views/directories/import_common.h"
#include "views/views.h"

namespace torv {

namespace {

// Descriptors and forwarder references are both 8 bytes: a time stamp at +0, a name offset at +4,
// and at +6 a forwarder count (reserved in a reference).
constexpr uint32_t kEntrySize = 8;
constexpr size_t kLibraryNameCapacity = 1023;
constexpr size_t kForwarderNameCapacity = 255;

// The indexes follow DescriptorColumns' order, in which Indx is column 0.
enum UpperColumn : size_t { kNameOffset = 1, kName, kForwarders, kTimeDateStamp, kComment, kDescription };

std::vector<Column> DescriptorColumns() {
  return {{u"Indx", 0},          {u"NameOffset", 0}, {u"Name", 0}, {u"#Forwarders", 0},
          {u"TimeDateStamp", 0}, {u"Comment", 0},    {u"Description (Read from file)", 0}};
}

enum LowerColumn : size_t { kRefNameOffset = 1, kRefName, kReserved, kRefTimeDateStamp, kRefComment };

std::vector<Column> ForwarderColumns() {
  return {{u"Indx", 0},      {u"NameOffset", 100},    {u"Name", 100},
          {u"Reserved", 100}, {u"TimeDateStamp", 100}, {u"Comment", 150}};
}

// The first descriptor, where 8 bytes are readable.
std::optional<uint64_t> DirectoryStart(const FileImage& image) {
  // The directory's address is used directly as a file offset, and at least one 8-byte descriptor
  // must be readable there.
  const auto entry = ReadDataDirectory(image, 11);
  if (!entry || !image.SafeRange(entry->address, kEntrySize)) return std::nullopt;
  return entry->address;
}

// A descriptor ends the list when its stamp and its name offset are both zero; the count at +6 is
// not checked.
bool IsTerminator(const FileImage& image, uint64_t at) { return image.U32(at) == 0 && image.U16(at + 4) == 0; }

// Forwarder references sit inline after their descriptor. For example, a descriptor at 0x200 with
// 2 forwarders is followed by the next descriptor at 0x200 + 8 + 16 = 0x218.
uint64_t NextDescriptor(const FileImage& image, uint64_t at) {
  return at + kEntrySize + uint64_t{kEntrySize} * image.U16(at + 6);
}

// Name offsets count from the directory's start, not from the descriptor. A name that cannot be
// read becomes an empty string.
std::u16string NameAt(const FileImage& image, uint64_t start, uint16_t offset, size_t capacity) {
  return ReadName(image, start + offset, capacity, NameEnd::Nul).value_or(u"");
}

}  // namespace

void ShowBoundImportView(Document& doc) {
  doc.upper.SetColumns(DescriptorColumns());
  const FileImage& image = doc.image;
  const auto start = DirectoryStart(image);
  if (!start) return;
  LookupCache cache;
  int32_t row = 0;
  for (uint64_t at = *start; !IsTerminator(image, at); at = NextDescriptor(image, at), ++row) {
    const uint16_t nameOffset = image.U16(at + 4);
    // A name offset that points outside the file ends the list.
    if (!image.SafeRange(*start + nameOffset, 1)) break;
    const std::u16string name = NameAt(image, *start, nameOffset, kLibraryNameCapacity);
    std::u16string description = CheckLibraryName(doc, cache, row, kName, name);
    const uint32_t stamp = image.U32(at);
    std::u16string comment;
    // A zero stamp gets no comment. A stamp in the future marks both its value cell and its
    // comment cell orange.
    if (stamp != 0) {
      const StampText text = FormatTimeStamp(stamp);
      comment = text.comment;
      if (text.future) {
        MarkCell(doc, row, kTimeDateStamp, kOrangeMark);
        MarkCell(doc, row, kComment, kOrangeMark);
      }
    }
    const size_t stored = doc.upper.AddRowN(
        row, {Hex4(nameOffset), name, Hex4(image.U16(at + 6)), Hex8(stamp), std::move(comment), std::move(description)});
    // Ties each editable cell to the offset and width of the bytes it shows.
    doc.upper.SetField(stored, kNameOffset, CellField::Number(at + 4, 2));
    doc.upper.SetField(stored, kForwarders, CellField::Number(at + 6, 2));
    doc.upper.SetField(stored, kTimeDateStamp, CellField::Number(at, 4));
    if (!name.empty())
      doc.upper.SetField(stored, kName, CellField::Text(*start + nameOffset, static_cast<uint8_t>(std::min<size_t>(name.size(), 255))));
    // The loop condition reads the next descriptor, so the walk stops unless that descriptor's 8
    // bytes are readable.
    if (!image.SafeRange(NextDescriptor(image, at), kEntrySize)) break;
  }
  AutoSizeColumns(doc.upper, kName, kDescription);
}

// Steps descriptor by descriptor, exactly as the upper view does, so upper row N names the same
// descriptor here. Reaching a terminator or an unreadable descriptor first leaves the lower list
// empty.
void ShowBoundForwarders(Document& doc, int32_t upperIndex) {
  doc.lower.Clear();
  doc.lowerExists = false;
  const FileImage& image = doc.image;
  const auto start = DirectoryStart(image);
  if (!start || upperIndex < 0) return;
  uint64_t at = *start;
  for (int32_t position = 0; position < upperIndex; ++position) {
    if (IsTerminator(image, at)) return;
    at = NextDescriptor(image, at);
    if (!image.SafeRange(at, kEntrySize)) return;
  }
  if (IsTerminator(image, at)) return;
  const uint16_t count = image.U16(at + 6);
  // Every row carries the descriptor's position as its Indx; an edit names a
  // row by that number, so only a lone reference gets editable cells.
  const bool editable = count == 1;
  for (uint16_t j = 0; j < count; ++j) {
    const uint64_t ref = at + kEntrySize + uint64_t{j} * kEntrySize;
    if (!image.SafeRange(ref, kEntrySize)) break;
    // The columns are prepared only once the first reference is readable, so a descriptor without
    // any readable reference leaves the list unprepared.
    if (j == 0) PrepareLowerList(doc, ForwarderColumns());
    const uint32_t stamp = image.U32(ref);
    const uint16_t nameOffset = image.U16(ref + 4);
    const std::u16string name = NameAt(image, *start, nameOffset, kForwarderNameCapacity);
    const size_t stored =
        doc.lower.AddRowN(upperIndex, {Hex4(nameOffset), name, Hex4(image.U16(ref + 6)), Hex8(stamp),
                                       stamp != 0 ? FormatTimeStamp(stamp).comment : std::u16string()});
    if (!editable) continue;
    doc.lower.SetField(stored, kRefNameOffset, CellField::Number(ref + 4, 2));
    doc.lower.SetField(stored, kReserved, CellField::Number(ref + 6, 2));
    doc.lower.SetField(stored, kRefTimeDateStamp, CellField::Number(ref, 4));
    if (!name.empty())
      doc.lower.SetField(stored, kRefName, CellField::Text(*start + nameOffset, static_cast<uint8_t>(std::min<size_t>(name.size(), 255))));
  }
  if (doc.lowerExists) {
    // The Name column is sized on its own, and the second call covers only Comment, since
    // kRefTimeDateStamp + 1 equals kRefComment.
    AutoSizeColumns(doc.lower, kRefName, kRefName);
    AutoSizeColumns(doc.lower, kRefTimeDateStamp + 1, kRefComment);
  }
}

}  // namespace torv
