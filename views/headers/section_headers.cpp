// The section table: one upper row per 40-byte section header with orange
// marks on alignment faults, odd names and writable code; the lower list
// details one section (full name, entropy, MD5, first bytes, flags in words);
// "Dump..." saves a section's raw data.
#include "decoders/section_table.h"

#include <algorithm>
#include <array>

#include "decoders/entropy.h"
#include "document/document.h"
#include "document/text.h"
#include "views/fit_column.h"
#include "views/views.h"

namespace torv {

namespace {

// The short name is the header's first 8 bytes; the name cell of the upper list is tied to exactly
// these bytes as text.
constexpr uint32_t kNameLength = 8;
// The detail list shows first bytes, and the flag words after them, only when all ten bytes lie
// inside the file.
constexpr uint64_t kFirstBytesCount = 10;
// Shared by the Name column and every numeric column; the Indx column gets width 0.
constexpr int kListColumnWidth = 75;

// Field offsets inside a section header.
constexpr uint64_t kVirtualSize = 8;
constexpr uint64_t kVirtualAddress = 12;
constexpr uint64_t kSizeOfRawData = 16;
constexpr uint64_t kPointerToRawData = 20;
constexpr uint64_t kPointerToRelocations = 24;
constexpr uint64_t kPointerToLinenumbers = 28;
// The two counts are 16-bit fields, so they are read with U16 and shown with Hex4; every other
// field here is 32-bit.
constexpr uint64_t kNumberOfRelocations = 32;
constexpr uint64_t kNumberOfLinenumbers = 34;
constexpr uint64_t kCharacteristics = 36;

// Writable and code together are the case that puts an orange mark on the Characteristics cell.
constexpr uint32_t kWritable = 0x80000000;
constexpr uint32_t kCode = 0x00000020;

// Upper-list columns 2..10 in column order: the field each one shows.
struct NumericColumn {
  std::u16string_view title;
  uint64_t offset;
  // Field size in bytes: 2 picks U16 and Hex4, anything else U32 and Hex8; the same size bounds
  // the cell's number field.
  uint8_t width;
};
// Entry i becomes upper column 2 + i, so this order must agree with the column indices below:
// Characteristics, entry 8, is column 10.
constexpr std::array<NumericColumn, 9> kNumericColumns = {{
    {u"VirtualAddress", kVirtualAddress, 4},
    {u"VirtualSize", kVirtualSize, 4},
    {u"RawAddress", kPointerToRawData, 4},
    {u"RawSize", kSizeOfRawData, 4},
    {u"PtrToRelocs", kPointerToRelocations, 4},
    {u"PtrToLineNums", kPointerToLinenumbers, 4},
    {u"NumOfRelocs", kNumberOfRelocations, 2},
    {u"NumbOfLineNums", kNumberOfLinenumbers, 2},
    {u"Characteristics", kCharacteristics, 4},
}};
// These indices follow kNumericColumns' order; VirtualSize is column 3 because it is listed
// second.
constexpr int32_t kNameColumn = 1;
constexpr int32_t kVirtualAddressColumn = 2;
constexpr int32_t kVirtualSizeColumn = 3;
constexpr int32_t kRawAddressColumn = 4;
constexpr int32_t kRawSizeColumn = 5;
constexpr int32_t kCharacteristicsColumn = 10;

struct CharacteristicText {
  uint32_t bit;
  std::u16string_view text;
};
// The lower list prints the set flags in this array's order, not in bit order.
constexpr std::array<CharacteristicText, 11> kCharacteristicTexts = {{
    {0x20000000, u"Executable [X]"},
    {0x40000000, u"Readable [R]"},
    {0x80000000, u"Writeable [W]"},
    {0x10000000, u"Shareable in memory"},
    {0x00000020, u"Contains executable code"},
    {0x02000000, u"Discardable"},
    {0x04000000, u"Not cachable"},
    {0x08000000, u"Not pageable"},
    {0x00000040, u"Contains initialized data"},
    {0x00000080, u"Contains uninitialized data"},
    {0x00000200, u"Contains comments or information"},
}};

// The optional header starts 24 bytes after the NT headers (4-byte signature plus 20-byte file
// header); SectionAlignment sits at +32 and FileAlignment at +36 in it.
uint32_t SectionAlignmentOf(const FileImage& image, uint64_t nt) { return image.U32(nt + 24 + 32); }
uint32_t FileAlignmentOf(const FileImage& image, uint64_t nt) { return image.U32(nt + 24 + 36); }

// Odd means at least one byte outside printable ASCII 0x20..0x7E, or a name with no known
// description.
bool NameIsOdd(std::span<const uint8_t> name) {
  const bool unprintable = std::any_of(name.begin(), name.end(), [](uint8_t b) { return b < 0x20 || b > 0x7E; });
  return unprintable || !KnownSectionDescription(Widen(name));
}

void MarkSectionRow(Document& doc, int32_t row, const FileImage& image, uint64_t header, uint32_t sectionAlignment,
                    uint32_t fileAlignment) {
  const uint32_t virtualSize = image.U32(header + kVirtualSize);
  const uint32_t virtualAddress = image.U32(header + kVirtualAddress);
  const uint32_t rawSize = image.U32(header + kSizeOfRawData);
  const uint32_t rawAddress = image.U32(header + kPointerToRawData);
  const uint32_t characteristics = image.U32(header + kCharacteristics);
  // The masks keep only the low bits below the alignment; with 0x1000 the mask is 0xFFF.
  const uint32_t saMask = sectionAlignment - 1;
  const uint32_t faMask = fileAlignment - 1;
  // Example: virtual size 0x1234 with alignment 0x1000 gives (0x1234 + 0xFFF) & ~0xFFF = 0x2000.
  const uint32_t roundedSize = (virtualSize + saMask) & ~saMask;  // wraps like the loader's 32-bit sum

  if ((characteristics & kWritable) && (characteristics & kCode))
    MarkCell(doc, row, kCharacteristicsColumn, kOrangeMark);
  if (virtualAddress & saMask) MarkCell(doc, row, kVirtualAddressColumn, kOrangeMark);
  if (rawAddress & faMask) MarkCell(doc, row, kRawAddressColumn, kOrangeMark);
  if (rawSize & faMask) MarkCell(doc, row, kRawSizeColumn, kOrangeMark);
  // Raw data larger than the rounded virtual size, e.g. raw 0x2200 against 0x2000, is marked.
  if (rawSize > roundedSize) MarkCell(doc, row, kRawSizeColumn, kOrangeMark);
  // True only when the rounding sum wraps: virtual size 0xFFFFF001 with alignment 0x1000 rounds to
  // 0.
  if (roundedSize < virtualSize) MarkCell(doc, row, kVirtualSizeColumn, kOrangeMark);
  if (NameIsOdd(ShortSectionNameBytes(image, header))) MarkCell(doc, row, kNameColumn, kOrangeMark);
}

// Builds the name text and nine numeric texts, then ties each stored cell to the header bytes it
// shows.
void AddSectionRow(Document& doc, int32_t row, const FileImage& image, uint64_t header) {
  std::vector<std::u16string> texts;
  texts.reserve(1 + kNumericColumns.size());
  texts.push_back(ShortSectionName(image, header));
  for (const auto& column : kNumericColumns) {
    const uint64_t offset = header + column.offset;
    texts.push_back(column.width == 2 ? Hex4(image.U16(offset)) : Hex8(image.U32(offset)));
  }
  // Fields are set through the index AddRowN returns, not through the row number passed in.
  const size_t stored = doc.upper.AddRowN(row, texts);
  doc.upper.SetField(stored, kNameColumn, CellField::Text(header, kNameLength));
  // Column 2 + i matches the order in which the texts were pushed above.
  for (size_t i = 0; i < kNumericColumns.size(); ++i)
    doc.upper.SetField(stored, kVirtualAddressColumn + i,
                       CellField::Number(header + kNumericColumns[i].offset, kNumericColumns[i].width));
}

std::vector<Column> SectionListColumns() {
  std::vector<Column> columns{{u"Indx", 0}, {u"Name", kListColumnWidth}};
  for (const auto& column : kNumericColumns) columns.push_back({std::u16string(column.title), kListColumnWidth});
  return columns;
}

// Space-separated hex pairs, e.g. bytes 4D 5A 90 give "4D 5A 90".
std::u16string FirstBytesHex(std::span<const uint8_t> bytes) {
  std::u16string out;
  for (uint8_t b : bytes) {
    if (!out.empty()) out.push_back(u' ');
    out += Hex2(b);
  }
  return out;
}

std::u16string FirstBytesText(std::span<const uint8_t> bytes) {
  std::u16string out;
  // Bytes up to 0x1D become dots; every other byte, including 0x1E, 0x1F and bytes above 0x7E, is
  // widened to the char16_t of the same value.
  for (uint8_t b : bytes) out.push_back(b <= 0x1D ? u'.' : static_cast<char16_t>(b));
  return out;
}

int ContentWidth(const ResultList& list, size_t column) { return TextColumnWidth(list, column); }

}  // namespace

// Returns with no columns set when the headers cannot be located or read, or the first section
// header lies outside the file.
void ShowSectionHeaders(Document& doc) {
  const FileImage& image = doc.image;
  const auto layout = LocateHeaders(image);
  if (!layout || !NtHeadersReadable(image)) return;
  const auto nt = static_cast<uint64_t>(layout->ntHeaders);
  if (!image.InFile(layout->sectionTable, kSectionHeaderSize)) return;
  doc.upper.SetColumns(SectionListColumns());
  const uint32_t sectionAlignment = SectionAlignmentOf(image, nt);
  const uint32_t fileAlignment = FileAlignmentOf(image, nt);
  // NumberOfSections bounds the walk (at most 65535 rows), and so does the file.
  for (int32_t i = 0; i < layout->numberOfSections; ++i) {
    const auto header = SectionHeaderOffset(image, i);
    // Stops at the first header that cannot be located, so the rows added stay contiguous from 0.
    if (!header) break;
    // Marks for row i are made before that row's texts are added.
    MarkSectionRow(doc, i, image, *header, sectionAlignment, fileAlignment);
    AddSectionRow(doc, i, image, *header);
  }
}

// The upper row's Indx is used directly as the section index.
void ShowSectionDetail(Document& doc, int32_t upperIndex) {
  const FileImage& image = doc.image;
  const auto header = SectionHeaderOffset(image, upperIndex);
  if (!header) return;
  ResultList& lower =
      PrepareLowerList(doc, {{u"Indx", 0}, {u"Member", 100}, {u"Value", 250}, {u"Comment (Expected)", 250}});
  const uint32_t rawAddress = image.U32(*header + kPointerToRawData);
  const uint32_t rawSize = image.U32(*header + kSizeOfRawData);
  const uint32_t characteristics = image.U32(*header + kCharacteristics);

  const std::u16string name = FullSectionName(image, *header);
  AddRow(doc, ListId::Lower, 0, u"+ Section name", name, KnownSectionDescription(name).value_or(u""));
  // Raw data that runs past the end of the file is measured as far as it goes.
  const auto raw = FilePart(image, rawAddress, rawSize);
  AddRow(doc, ListId::Lower, 1, u"+ Entropy", ByteEntropy(raw), u"");
  AddRow(doc, ListId::Lower, 2, u"+ MD5", Md5Hex(raw), u"");

  // A section without raw data has no first bytes to show.
  if (rawSize != 0 && image.InFile(rawAddress, kFirstBytesCount)) {
    const auto first = image.Bytes(rawAddress, kFirstBytesCount);
    AddRow(doc, ListId::Lower, 3, u"+ First 10 Bytes", FirstBytesHex(first), FirstBytesText(first));
    AddRow(doc, ListId::Lower, 4, u"", u"", u"");
    AddRow(doc, ListId::Lower, 5, u"Characteristics:", u"", u"");
    // Flag lines are numbered on from 6, one per set bit; a section without shown first bytes gets
    // no flag lines.
    int32_t row = 6;
    for (const auto& flag : kCharacteristicTexts)
      if (characteristics & flag.bit) AddRow(doc, ListId::Lower, row++, u"", flag.text, u"");
  }
  constexpr size_t kCommentColumn = 3;
  // The comment column is fitted to its content, so this must come after every row has been added.
  lower.SetColumnWidth(kCommentColumn, ContentWidth(lower, kCommentColumn));
}

// Nothing to dump when the header cannot be located or its raw part is empty; otherwise the region
// starts at the raw address with the clipped size.
std::optional<DumpRegion> SectionDumpRegion(const Document& doc, int32_t upperIndex) {
  const FileImage& image = doc.image;
  const auto header = SectionHeaderOffset(image, upperIndex);
  if (!header) return std::nullopt;
  const uint32_t rawAddress = image.U32(*header + kPointerToRawData);
  const uint32_t rawSize = image.U32(*header + kSizeOfRawData);
  // Raw data that runs past the end of the file is cut at the file's end.
  const auto raw = FilePart(image, rawAddress, rawSize);
  if (raw.empty()) return std::nullopt;
  // The dump is named by the 8-byte short name, not by the full section name.
  return DumpRegion{ShortSectionName(image, *header), rawAddress, raw.size()};
}

}  // namespace torv
