// The optional header's data-directory array: one row per entry (at most 16)
// with its name, address, size and the section the address falls into, in
// the view's own five columns.
#include <algorithm>
#include <array>

#include "decoders/section_text.h"
#include "document/document.h"
#include "document/text.h"
#include "views/views.h"

namespace torv {

namespace {

// Fills the upper list with one row per data directory, up to 16, read from the array that follows
// NumberOfRvaAndSizes. CheckEntry colours each row's cells and supplies its comment. The Address
// and Size cells stay tied to their 4-byte file locations. These column numbers index the five
// columns set up in ShowDataDirectories.
constexpr int32_t kDirectoryColumn = 1;
constexpr int32_t kAddressColumn = 2;
constexpr int32_t kSizeColumn = 3;
constexpr size_t kSecurity = 4;
constexpr size_t kBoundImport = 11;
constexpr size_t kComDescriptor = 14;
constexpr uint32_t kClrHeaderSize = 0x48;

// Marks and Comment of entry i; entries 4 and 11 hold file offsets, the rest RVAs.
std::u16string CheckEntry(Document& doc, int32_t i, uint32_t address, uint32_t size) {
  std::u16string comment;
  const auto entry = static_cast<size_t>(i);
  // A zero address greys only the Address cell, unless the size is zero too; then all three
  // checked cells are greyed. Either way there is no comment.
  if (address == 0) {
    MarkCell(doc, i, kAddressColumn, kGreyMark);
    if (size == 0) {
      MarkCell(doc, i, kDirectoryColumn, kGreyMark);
      MarkCell(doc, i, kSizeColumn, kGreyMark);
    }
    return comment;
  }
  // These two entries hold file offsets, so they are checked against the file size instead of
  // being resolved through the sections.
  if (entry == kSecurity || entry == kBoundImport) {
    if (address > doc.image.Size()) MarkCell(doc, i, kAddressColumn, kRedMark);
  } else {
    const auto text = TryRvaSectionText(doc.image, address);
    if (text) comment = *text;
    else MarkCell(doc, i, kAddressColumn, kOrangeMark);
    if (entry == kComDescriptor && size < kClrHeaderSize) MarkCell(doc, i, kSizeColumn, kRedMark);
  }
  if (size == 0) MarkCell(doc, i, kSizeColumn, kGreyMark);
  return comment;
}

}  // namespace

void ShowDataDirectories(Document& doc) {
  doc.upper.SetColumns({{u"Indx", 0}, {u"Directory", 230}, {u"Address", 100}, {u"Size", 100}, {u"Comment", 140}});
  const FileImage& image = doc.image;
  const auto layout = LocateHeaders(image);
  if (!layout) return;
  // NumberOfRvaAndSizes lies 4+20+92 = 0x74 bytes past the NT headers in PE32 and 4+20+108 = 0x84
  // in PE32+.
  const uint64_t countAt = image.is64 ? static_cast<uint64_t>(layout->ntHeaders) + 0x84
                                      : static_cast<uint64_t>(layout->ntHeaders) + 0x74;
  const uint64_t first = countAt + 4;
  const auto count = image.Read<uint32_t>(countAt);
  if (!count) return;
  const uint32_t n = std::min<uint32_t>(*count, 16);
  for (uint32_t e = 0; e < n; ++e) {
    const uint64_t at = first + uint64_t{e} * 8;
    const auto address = image.Read<uint32_t>(at);
    const auto size = image.Read<uint32_t>(at + 4);
    // Stops at the first entry that cannot be read; later entries get no row.
    if (!address || !size) break;
    const auto i = static_cast<int32_t>(e);
    const std::u16string comment = CheckEntry(doc, i, *address, *size);
    const size_t row = doc.upper.AddRowN(i, {std::u16string(DirectoryName(static_cast<int>(e))), Hex8(*address), Hex8(*size), comment});
    doc.upper.SetField(row, kAddressColumn, CellField::Number(at, 4));
    doc.upper.SetField(row, kSizeColumn, CellField::Number(at + 4, 4));
  }
}

}  // namespace torv
