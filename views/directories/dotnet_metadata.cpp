// The "MetaData" node: the metadata root, one row per stream header, the
// table stream's header, the table sub-nodes and the dump of a stream.
#include <algorithm>

#include "document/document.h"
#include "document/text.h"
#include "views/directories/dotnet.h"

namespace torv::dotnet {

namespace {

// The Comment/Size column holds the comment in the root rows and the size in the stream rows.
constexpr int kMemberColumn = 1;
constexpr int kValueColumn = 2;
constexpr int kCommentColumn = 3;
// Rows 0 to 5 are the root fields, 6 is blank, 7 and 8 are Flags and Streams, and 9 is blank.
constexpr int32_t kFirstStreamRow = 10;
constexpr uint32_t kSignature = 0x424A5342;  // "BSJB"
// A stream count of zero or above this is marked orange, as is the Member cell of every stream
// from the sixth on.
constexpr size_t kExpectedStreams = 5;
// Text edit widths are uint8_t, so a text field can span at most 255 bytes.
constexpr uint8_t kMaxTextField = 255;

// Returns the stored index, which callers can use to add further fields.
size_t AddNumberRow(Document& doc, int32_t row, std::u16string_view member, std::u16string value,
                    std::u16string_view comment, uint64_t at, uint8_t width) {
  const size_t stored = doc.upper.AddRow(row, {member, value, comment});
  doc.upper.SetField(stored, kValueColumn, CellField::Number(at, width));
  return stored;
}

void AddBlankRow(Document& doc, int32_t row) { doc.upper.AddRow(row, {u"", u"", u""}); }

// This is for fields that should be zero: a zero is marked grey and any other value red.
void MarkZeroGreyElseRed(Document& doc, int32_t row, uint64_t value) {
  MarkCell(doc, row, 0, value == 0 ? kGreyMark : kRedMark);
}

void AddRootRows(Document& doc, const MetadataRoot& root) {
  const FileImage& image = doc.image;
  const uint64_t at = root.offset;
  const uint32_t signature = image.U32(at);
  std::u16string letters;
  // Each of the four signature bytes is widened into a letter for the Comment column.
  for (int i = 0; i < 4; ++i) letters += static_cast<char16_t>(image.U8(at + static_cast<uint64_t>(i)));
  if (signature != kSignature) {
    MarkCell(doc, 0, 0, kRedMark);
    MarkCell(doc, 0, kCommentColumn, kRedMark);
  }
  AddNumberRow(doc, 0, u"Signature", Hex8(signature), letters, at, 4);

  // The root fields lie at +4 (major), +6 (minor), +8 (reserved) and +12 (version length), and the
  // version text starts at +16.
  const uint16_t major = image.U16(at + 4);
  const uint16_t minor = image.U16(at + 6);
  const uint32_t reserved = image.U32(at + 8);
  if (major == 0) MarkCell(doc, 1, 0, kGreyMark);
  AddNumberRow(doc, 1, u"MajorVersion", Hex4(major), u"", at + 4, 2);
  if (minor == 0) MarkCell(doc, 2, 0, kGreyMark);
  AddNumberRow(doc, 2, u"MinorVersion", Hex4(minor), u"", at + 6, 2);
  MarkZeroGreyElseRed(doc, 3, reserved);
  AddNumberRow(doc, 3, u"ExtraData", Hex8(reserved), u"", at + 8, 4);
  if (root.versionLength == 0) MarkCell(doc, 4, 0, kOrangeMark);
  AddNumberRow(doc, 4, u"VersionLength", Hex8(root.versionLength), u"", at + 12, 4);
  const size_t version = doc.upper.AddRow(5, {u"VersionString", root.version, u""});
  // The version text is rewritten within its declared length.
  const auto room = static_cast<uint8_t>(std::min<uint32_t>(root.versionLength, kMaxTextField));
  if (room > 0) doc.upper.SetField(version, kValueColumn, CellField::Text(at + 16, room));
}

void AddStreamCountRows(Document& doc, const MetadataRoot& root) {
  // Flags follow the version text's declared length. For example, a versionLength of 12 puts them
  // at root offset + 28, with the stream count 2 bytes later.
  const uint64_t at = root.offset + 16 + root.versionLength;
  AddBlankRow(doc, 6);
  MarkZeroGreyElseRed(doc, 7, root.flags);
  AddNumberRow(doc, 7, u"Flags", Hex4(root.flags), u"", at, 2);
  if (root.streamCount == 0 || root.streamCount > kExpectedStreams) MarkCell(doc, 8, 0, kOrangeMark);
  AddNumberRow(doc, 8, u"Streams", Hex4(root.streamCount), u"", at + 2, 2);
  AddBlankRow(doc, 9);
}

// Each stream header holds its offset at headerOffset, its size at +4 and its name at +8.
void AddStreamRows(Document& doc, const MetadataRoot& root) {
  for (size_t k = 0; k < root.streams.size(); ++k) {
    const StreamHeader& stream = root.streams[k];
    const auto row = kFirstStreamRow + static_cast<int32_t>(k);
    if (k >= kExpectedStreams || !IsKnownStreamName(stream.name)) MarkCell(doc, row, kMemberColumn, kOrangeMark);
    // The Comment/Size column shows each stream's size and edits it.
    const size_t stored = doc.upper.AddRow(row, {Widen(stream.name), Hex8(stream.offset), Hex8(stream.size)});
    // The name may grow into its padding but keeps one terminating zero.
    doc.upper.SetField(stored, kMemberColumn,
                       CellField::Text(stream.headerOffset + 8, static_cast<uint8_t>(stream.nameSpace - 1)));
    doc.upper.SetField(stored, kValueColumn, CellField::Number(stream.headerOffset, 4));
    doc.upper.SetField(stored, kCommentColumn, CellField::Number(stream.headerOffset + 4, 4));
  }
}

// The table stream header holds Reserved at +0, Major at +4, Minor at +5, Heaps at +6, Rid at +7,
// MaskValid at +8 and Sorted at +16. A zero Major is marked red, and a nonzero Reserved or Minor
// is marked red.
void AddTableHeaderRows(Document& doc, const TableLayout& layout, int32_t row) {
  const FileImage& image = doc.image;
  const uint64_t at = layout.header;
  const uint32_t reserved = image.U32(at);
  const uint8_t major = image.U8(at + 4);
  const uint8_t minor = image.U8(at + 5);
  const uint8_t rid = image.U8(at + 7);
  const uint64_t sorted = image.U64(at + 16);
  MarkZeroGreyElseRed(doc, row, reserved);
  AddNumberRow(doc, row, u"Reserved", Hex8(reserved), u"", at, 4);
  if (major == 0) MarkCell(doc, row + 1, 0, kRedMark);
  AddNumberRow(doc, row + 1, u"Major", Hex2(major), u"", at + 4, 1);
  MarkZeroGreyElseRed(doc, row + 2, minor);
  AddNumberRow(doc, row + 2, u"Minor", Hex2(minor), u"", at + 5, 1);
  if (layout.heapSizes == 0) MarkCell(doc, row + 3, 0, kGreyMark);
  AddNumberRow(doc, row + 3, u"Heaps", Hex2(layout.heapSizes), u"", at + 6, 1);
  if (rid == 0) MarkCell(doc, row + 4, 0, kGreyMark);
  AddNumberRow(doc, row + 4, u"Rid", Hex2(rid), u"", at + 7, 1);
  if (layout.valid == 0) MarkCell(doc, row + 5, 0, kGreyMark);
  AddNumberRow(doc, row + 5, u"MaskValid", Hex16(layout.valid), u"", at + 8, 8);
  if (sorted == 0) MarkCell(doc, row + 6, 0, kGreyMark);
  AddNumberRow(doc, row + 6, u"Sorted", Hex16(sorted), u"", at + 16, 8);
}

// Without the row counts no table nodes are added. Each present table gets the label name(count),
// with the count in decimal, for example "name(12)".
void AddTableNodes(Document& doc, const TableLayout& layout) {
  if (!layout.countsRead) return;
  for (int t = 0; t < kSchemaTables; ++t) {
    if (!layout.Present(t)) continue;
    std::u16string label(TableSchema(t).name);
    label += u'(' + DecU(layout.rows[static_cast<size_t>(t)]) + u')';
    doc.tree.AddChildNode(label);
  }
}

}  // namespace

void ShowMetadataRoot(Document& doc) {
  // The columns are set before the root is read, so a missing root still shows its headers.
  doc.upper.SetColumns({{u"Indx", 0}, {u"Member", 170}, {u"Value", 170}, {u"Comment/Size", 170}});
  const auto root = ReadMetadataRoot(doc.image);
  if (!root) return;
  AddRootRows(doc, *root);
  // An incomplete root header shows only rows 0 to 5.
  if (!root->headerComplete) return;
  AddStreamCountRows(doc, *root);
  AddStreamRows(doc, *root);
  const auto layout = ReadTableLayout(doc.image, *root);
  if (!layout) return;
  // With 5 streams the blank row is 15 and the table header takes rows 16 to 22.
  const int32_t blank = kFirstStreamRow + static_cast<int32_t>(root->streams.size());
  AddBlankRow(doc, blank);
  AddTableHeaderRows(doc, *layout, blank + 1);
  // Table sub-nodes are added only when the document has not already added them.
  if (!doc.childrenAdded.metadataTables) AddTableNodes(doc, *layout);
}

std::optional<DumpRegion> StreamDumpRegion(const Document& doc, int32_t upperIndex) {
  if (upperIndex < kFirstStreamRow) return std::nullopt;
  const auto root = ReadMetadataRoot(doc.image);
  // Row 12, for example, is stream 2. Rows past the last stream, such as the table header rows,
  // give no dump.
  const auto k = static_cast<size_t>(upperIndex - kFirstStreamRow);
  if (!root || k >= root->streams.size()) return std::nullopt;
  const StreamHeader& stream = root->streams[k];
  // A stream's offset is relative to the metadata root, not to the file.
  const uint64_t offset = root->offset + stream.offset;
  if (stream.size == 0 || !doc.image.InFile(offset, stream.size)) return std::nullopt;
  return DumpRegion{Widen(stream.name), offset, stream.size};
}

}  // namespace torv::dotnet
