// The COM descriptor (the .NET runtime header of data directory 14): its
// fields, the directories it points to with their sections, its flags, the
// "MetaData" and "VTableFixups" sub-nodes and the dumps of its directories.
#include <array>

#include "decoders/section_text.h"
#include "document/document.h"
#include "document/text.h"
#include "views/directories/dotnet.h"

namespace torv::dotnet {

namespace {

// Column 0 is Indx and column 1 is Member, so Value is 2 and Size is 3. Comment follows at 4.
constexpr int kValueColumn = 2;
constexpr int kSizeColumn = 3;
// Rows 0 to 11 are the header fields and row 12 is blank.
constexpr int32_t kFirstFlagRow = 13;
// A ManagedNativeHeader of any other size has its Size cell marked red.
constexpr uint32_t kManagedNativeHeaderSize = 0xA4;

// Each entry ties a fixed upper-list row to its index in cor.rva and cor.size, its Member text and
// the name of its dump.
struct DirectoryRow {
  int32_t row;
  int directory;
  std::u16string_view member;
  std::u16string_view dumpName;
};

// Rows 4 and 5 hold Flags and EntryPointToken, so the directories fill rows 3 and 6 to 11.
// MetaData must stay at index 0, because ShowComDescriptor adds it separately and loops from index
// 1.
constexpr std::array<DirectoryRow, kCorDirectories> kDirectoryRows = {{
    {3, kMetaData, u"MetaData", u"DotNetMetaData"},
    {6, kResources, u"Resources", u"Resources"},
    {7, kStrongName, u"StrongNameSignature", u"DotNetStrongNameSignature"},
    {8, kCodeManager, u"CodeManagerTable", u"DotNetCodeManagerTable"},
    {9, kVTableFixups, u"VTableFixups", u"DotNetVTableFixups"},
    {10, kExportJumps, u"ExportAddressTableJumps", u"DotNetExportAddressTableJumps"},
    {11, kNativeHeader, u"ManagedNativeHeader", u"DotNetManagedNativeHeader"},
}};

struct Flag {
  uint32_t bit;
  std::u16string_view text;
};
constexpr std::array<Flag, 4> kRuntimeFlags = {{
    {0x01, u"+ IL code only"},
    {0x02, u"+ 32-bit specific"},
    {0x08, u"+ Strong name signed"},
    {0x10, u"+ Native entrypoint"},
}};

// Returns the stored index that SetField needs.
size_t AddHeaderRow(Document& doc, int32_t row, std::u16string_view member, std::u16string_view value,
                    std::u16string_view size, std::u16string_view comment) {
  return doc.upper.AddRow(row, {member, value, size, comment});
}

void AddNumberRow(Document& doc, int32_t row, std::u16string_view member, std::u16string value, uint64_t at,
                  uint8_t width) {
  const size_t stored = AddHeaderRow(doc, row, member, value, u"", u"");
  doc.upper.SetField(stored, kValueColumn, CellField::Number(at, width));
}

// Marks and Comment of one directory row; true when the row stands for a
// directory with both address and size.
bool AddDirectoryRow(Document& doc, const CorHeader& cor, const DirectoryRow& entry) {
  const uint32_t rva = cor.rva[entry.directory];
  const uint32_t size = cor.size[entry.directory];
  const int32_t row = entry.row;
  std::u16string comment;
  const bool present = rva != 0 && size != 0;
  if (entry.directory == kNativeHeader) {
    if (rva == 0 && size == 0) {
      MarkCell(doc, row, 0, kGreyMark);
      MarkCell(doc, row, kSizeColumn, kGreyMark);
    } else if (size != kManagedNativeHeaderSize) {
      MarkCell(doc, row, kSizeColumn, kRedMark);
    }
  } else {
    if (present) {
      const auto text = TryRvaSectionText(doc.image, rva);
      if (text) comment = *text;
      else MarkCell(doc, row, 0, kRedMark);
    }
    // The metadata must exist: a missing half is red, unless both are missing.
    const bool both = rva == 0 && size == 0;
    const Colour missing = entry.directory == kMetaData && !both ? kRedMark : kGreyMark;
    if (rva == 0) MarkCell(doc, row, 0, missing);
    if (size == 0) MarkCell(doc, row, kSizeColumn, missing);
  }
  // The file offset of the RVA field, with the size field 4 bytes after it.
  const uint64_t field = cor.DirectoryField(entry.directory);
  const size_t stored = AddHeaderRow(doc, row, entry.member, Hex8(rva), Hex8(size), comment);
  doc.upper.SetField(stored, kValueColumn, CellField::Number(field, 4));
  doc.upper.SetField(stored, kSizeColumn, CellField::Number(field + 4, 4));
  // Only directories with both halves nonzero produce sub-nodes.
  return present;
}

void AddVersionRows(Document& doc, const CorHeader& cor) {
  const uint32_t cb = cor.cb;
  // A cb below kCorHeaderSize is marked red and one above it orange.
  if (cb < kCorHeaderSize) MarkCell(doc, 0, 0, kRedMark);
  else if (cb > kCorHeaderSize) MarkCell(doc, 0, 0, kOrangeMark);
  AddNumberRow(doc, 0, u"cb", Hex8(cb), cor.offset, 4);

  const uint16_t major = doc.image.U16(cor.offset + 4);
  const uint16_t minor = doc.image.U16(cor.offset + 6);
  // A major version other than 2, or a minor version outside 2 to 5, is marked orange.
  if (major != 2) MarkCell(doc, 1, 0, kOrangeMark);
  AddNumberRow(doc, 1, u"MajorRuntimeVersion", Hex4(major), cor.offset + 4, 2);
  if (minor < 2 || minor > 5) MarkCell(doc, 2, 0, kOrangeMark);
  AddNumberRow(doc, 2, u"MinorRuntimeVersion", Hex4(minor), cor.offset + 6, 2);
}

void AddFlagAndTokenRows(Document& doc, const CorHeader& cor) {
  // EntryPointToken lies at +20, right after Flags at +16. A zero in either is marked grey.
  const uint32_t token = doc.image.U32(cor.offset + 20);
  if (cor.flags == 0) MarkCell(doc, 4, 0, kGreyMark);
  AddNumberRow(doc, 4, u"Flags", Hex8(cor.flags), cor.offset + 16, 4);
  if (token == 0) MarkCell(doc, 5, 0, kGreyMark);
  AddNumberRow(doc, 5, u"EntryPointToken", Hex8(token), cor.offset + 20, 4);
}

void AddFlagRows(Document& doc, uint32_t flags) {
  // Only known bits get a row, placed consecutively from row 13. For example, flags 0x9 give "+ IL
  // code only" at row 13 and "+ Strong name signed" at row 14. Unknown bits show nothing.
  AddHeaderRow(doc, 12, u"", u"", u"", u"");
  int32_t row = kFirstFlagRow;
  for (const Flag& flag : kRuntimeFlags)
    if (flags & flag.bit) AddHeaderRow(doc, row++, flag.text, u"", u"", u"");
}

}  // namespace

void ShowComDescriptor(Document& doc) {
  const auto cor = ReadCorHeader(doc.image);
  // Without a readable header nothing is shown, not even the columns.
  if (!cor) return;
  doc.upper.SetColumns({{u"Indx", 0}, {u"Member", 160}, {u"Value", 160}, {u"Size", 160}, {u"Comment", 200}});
  // The calls follow the row order: 0 to 2, then 3, then 4 and 5, then 6 to 11, then 12 onward.
  AddVersionRows(doc, *cor);
  const bool metadata = AddDirectoryRow(doc, *cor, kDirectoryRows[0]);
  AddFlagAndTokenRows(doc, *cor);
  bool fixups = false;
  for (size_t i = 1; i < kDirectoryRows.size(); ++i) {
    const bool present = AddDirectoryRow(doc, *cor, kDirectoryRows[i]);
    if (kDirectoryRows[i].directory == kVTableFixups) fixups = present;
  }
  AddFlagRows(doc, cor->flags);
  // The sub-nodes are added only once per document, and only for directories that are present.
  if (doc.childrenAdded.comDescriptor) return;
  if (metadata) doc.tree.AddChildNode(u"MetaData");
  if (fixups) doc.tree.AddChildNode(u"VTableFixups");
}

std::optional<DumpRegion> ComDescriptorDumpRegion(const Document& doc, int32_t upperIndex) {
  const auto cor = ReadCorHeader(doc.image);
  if (!cor) return std::nullopt;
  for (const DirectoryRow& entry : kDirectoryRows) {
    // Rows that are not directory rows, such as the version, flag and token rows, have no dump.
    if (entry.row != upperIndex) continue;
    const uint32_t size = cor->size[entry.directory];
    const uint64_t offset = RvaToOffset(doc.image, cor->rva[entry.directory]);
    // There is no dump when the size is zero or the whole range does not lie in the file.
    if (size == 0 || !doc.image.InFile(offset, size)) return std::nullopt;
    return DumpRegion{std::u16string(entry.dumpName), offset, size};
  }
  return std::nullopt;
}

}  // namespace torv::dotnet
