// Resource views: the root directory (which adds one tree node per type),
// the entries of one type with their detected content, and the detail and
// dump of one entry's data.
#include <algorithm>
#include <array>

#include "decoders/entropy.h"
#include "decoders/section_text.h"
#include "document/document.h"
#include "document/text.h"
#include "document/time_stamp.h"
#include "views/directories/resource_content.h"
#include "decoders/resource_walk.h"
#include "views/fit_column.h"
#include "views/views.h"

namespace torv {

namespace {

// Indexed by a numeric type ID. IDs from 25 up get "ID: n" in TypeLabel; IDs 0, 13, 15 and 18
// already hold that same text here.
constexpr uint32_t kTypeNameCount = 25;
constexpr std::array<std::u16string_view, kTypeNameCount> kTypeNames = {
    u"ID: 0",          u"RT_CURSOR",    u"RT_BITMAP",       u"RT_ICON",         u"RT_MENU",
    u"RT_DIALOG",      u"RT_STRING",    u"RT_FONTDIR",      u"RT_FONT",         u"RT_ACCELERATORS",
    u"RT_RCDATA",      u"RT_MESSAGETABLE", u"RT_CURSOR_GROUP", u"ID: 13",       u"RT_ICON_GROUP",
    u"ID: 15",         u"RT_VERSION",   u"RT_DLGINCLUDE",   u"ID: 18",          u"RT_PLUGPLAY",
    u"RT_VXD",         u"RT_ANICURSOR", u"RT_ANIICON",      u"RT_HTML",         u"RT_MANIFEST"};

// The file check and the read in ShowResourceEntry both use this count, so the "First 10 Bytes"
// label has to change with it.
constexpr uint64_t kFirstBytesCount = 10;

// The label of the type node for root entry k (numbered from 1).
std::optional<std::u16string> TypeLabel(const ResourceTree& tree, const ResourceEntry& entry, uint32_t k) {
  // k counts from 1. For example, the third root entry with ID 3 gives "3) RT_ICON", and a named
  // first entry gives "1) `NAME`". When a name cannot be read there is no label, and AddTypeNodes
  // stops there.
  std::u16string label = DecU(k) + u") ";
  if (entry.Named()) {
    const auto name = tree.Name(entry, kResourceNameCapacity);
    if (!name) return std::nullopt;
    return label + u"`" + *name + u"`";
  }
  if (entry.Id() < kTypeNameCount) return label + std::u16string(kTypeNames[entry.Id()]);
  return label + u"ID: " + DecU(entry.Id());
}

void AddTypeNodes(Document& doc, const ResourceTree& tree) {
  const uint64_t root = tree.Root();
  // No node is added unless the root's first entry lies in the file.
  if (!doc.image.InFile(root + kResourceDirectorySize, kResourceEntrySize)) return;  // flag stays clear
  const uint32_t count = tree.EntryCount(root);
  // The walk stops at the first entry or name that cannot be read and keeps the nodes added before
  // it. The flag is still set, so showing the view again adds no duplicate nodes.
  for (uint32_t k = 1; k <= count; ++k) {
    const auto entry = tree.Entry(root, k - 1);
    if (!entry) break;
    const auto label = TypeLabel(tree, *entry, k);
    if (!label) break;
    doc.tree.AddChildNode(*label);
  }
  doc.childrenAdded.resourceTypes = true;
}

// The name cell of an entry of a type list: the name's characters up to the
// first control character, or the ID.
std::optional<std::u16string> EntryNameCell(const ResourceTree& tree, const ResourceEntry& entry) {
  // An ID shows as four hex digits. A name is cut at its first character below 32, so "ICON\r\n"
  // becomes "ICON". A name that cannot be read gives nothing, and ShowResourceType skips that
  // entry.
  if (!entry.Named()) return Hex4(entry.Id());
  auto name = tree.Name(entry, kResourceNameCapacity);
  if (!name) return std::nullopt;
  const auto control = std::find_if(name->begin(), name->end(), [](char16_t c) { return c < 32; });
  name->erase(control, name->end());
  return name;
}

// The name directory of the type the selected node names, and its entries.
struct TypeSelection {
  ResourceTree tree;
  uint64_t names = 0;  // file offset of the name directory
};
// Maps the node's label back to its type entry. No list is shown unless entry 0 of that type's
// name directory can be read.
std::optional<TypeSelection> SelectType(const Document& doc, std::u16string_view label) {
  auto tree = ResourceTree::Open(doc.image);
  if (!tree) return std::nullopt;
  const auto type = tree->TypeOfLabel(label);
  if (!type) return std::nullopt;
  const uint64_t names = tree->Target(type->offsetToData);
  if (!tree->Entry(names, 0)) return std::nullopt;
  return TypeSelection{*tree, names};
}

std::u16string SelectedLabel(const Document& doc) {
  // With no node selected the label is empty, and EntryOfLabel receives it as it is.
  const int selected = doc.tree.Selected();
  return selected < 0 ? std::u16string() : doc.tree.Node(selected).label;
}

std::u16string FirstBytesHex(std::span<const uint8_t> bytes) {
  std::u16string out;
  for (const uint8_t b : bytes) {
    if (!out.empty()) out.push_back(u' ');
    out += Hex2(b);
  }
  return out;
}

std::u16string FirstBytesText(std::span<const uint8_t> bytes) {
  std::u16string out;
  // Bytes 0x00 to 0x1D become '.', and every other byte is widened as it stands, so 4D 5A 00 shows
  // as "MZ.".
  for (const uint8_t b : bytes) out.push_back(b <= 0x1D ? u'.' : static_cast<char16_t>(b));
  return out;
}

// The data entry and language of entry `index` of the selected type.
struct EntryData {
  uint64_t dataEntry = 0;
  uint16_t language = 0;
};
std::optional<EntryData> FindEntryData(const Document& doc, int32_t index) {
  const auto tree = ResourceTree::Open(doc.image);
  if (!tree) return std::nullopt;
  const auto entry = tree->EntryOfLabel(SelectedLabel(doc), index);
  if (!entry) return std::nullopt;
  return EntryData{entry->dataEntry, entry->language};
}

}  // namespace

void ShowResourceView(Document& doc) {
  const auto slot = ReadDirectorySlot(doc.image, 2);
  // A directory slot whose RVA and size are both 0 shows nothing.
  if (!slot || (slot->rva == 0 && slot->size == 0)) return;
  doc.upper.SetColumns({{u"Indx", 0}, {u"Member", 150}, {u"Value", 100}, {u"Comment", 350}});
  const auto tree = ResourceTree::Open(doc.image);
  if (!tree) return;
  const FileImage& image = doc.image;
  const uint64_t root = tree->Root();
  struct Field {
    std::u16string_view name;
    uint64_t offset;
    uint8_t width;
  };
  static constexpr std::array<Field, 6> kFields = {{{u"Characteristics", 0, 4},
                                                    {u"TimeDateStamp", 4, 4},
                                                    {u"MajorVersion", 8, 2},
                                                    {u"MinorVersion", 10, 2},
                                                    {u"NumberOfNamedEntries", 12, 2},
                                                    {u"NumberOfIdEntries", 14, 2}}};
  for (int32_t row = 0; row < static_cast<int32_t>(kFields.size()); ++row) {
    const Field& field = kFields[row];
    // Each field is read at its offset from the root directory header, as 4 or 2 bytes.
    const uint64_t value = field.width == 4 ? image.U32(root + field.offset) : image.U16(root + field.offset);
    std::u16string comment;
    // Only TimeDateStamp gets a comment, and only when it is not zero. A stamp in the future marks
    // the index and comment cells orange.
    if (field.offset == 4 && value != 0) {
      const StampText stamp = FormatTimeStamp(static_cast<uint32_t>(value));
      comment = stamp.comment;
      if (stamp.future) {
        MarkCell(doc, row, 0, kOrangeMark);
        MarkCell(doc, row, 3, kOrangeMark);
      }
    }
    AddFieldRow(doc, row, field.name, field.width == 4 ? Hex8(value) : Hex4(value), comment,
                CellField::Number(root + field.offset, field.width));
    // Any field that is 0 gets a grey index cell.
    if (value == 0) MarkCell(doc, row, 0, kGreyMark);
  }
  // Type nodes are added once per document, however often this view is shown.
  if (!doc.childrenAdded.resourceTypes) AddTypeNodes(doc, *tree);
}

void ShowResourceType(Document& doc, std::u16string_view label) {
  const auto type = SelectType(doc, label);
  if (!type) return;
  const ResourceTree& tree = type->tree;
  doc.upper.SetColumns({{u"Indx", 0}, {u"Resource Name/ID", 0}, {u"OffsetToData", 100}, {u"Type Detected", 155}});
  const uint32_t count = tree.EntryCount(type->names);
  // One detector serves all entries, so ranges that overlap reuse its text runs instead of
  // scanning the same bytes again.
  ContentDetector detector(doc.image.FileBytes());
  // g is both the entry index and the row index. Entries whose name or data entry cannot be read
  // are skipped, which leaves gaps in the row numbers.
  for (uint32_t g = 0; g < count; ++g) {
    const auto entry = tree.Entry(type->names, g);
    if (!entry) break;
    const auto name = EntryNameCell(tree, *entry);
    if (!name) continue;
    const auto dataEntry = tree.FirstDataEntry(*entry);
    if (!dataEntry) continue;
    const ResourceData data = ReadResourceData(doc.image, *dataEntry);
    const auto row = doc.upper.AddRow(static_cast<int32_t>(g),
                                      {*name, Hex8(entry->offsetToData), detector.Detect(data.fileOffset, data.bytes.size())});
    // Only the ID cell links to the entry's 2-byte ID. A named entry's cell shows text from
    // elsewhere, so it gets no link.
    if (!entry->Named()) doc.upper.SetField(row, 1, CellField::Number(entry->offset, 2));
    doc.upper.SetField(row, 2, CellField::Number(entry->offset + 4, 4));
  }
  // Fitted after all rows exist, so the widest name and detected type set the column widths.
  FitColumnToText(doc.upper, 1);
  FitColumnToText(doc.upper, 3);
}

void ShowResourceEntry(Document& doc, int32_t upperIndex) {
  const auto found = FindEntryData(doc, upperIndex);
  if (!found) return;
  const FileImage& image = doc.image;
  const ResourceData data = ReadResourceData(image, found->dataEntry);
  PrepareLowerList(doc, {{u"Indx", 0}, {u"Member", 100}, {u"Value", 300}, {u"Section name / Comment", 300}});
  const uint64_t entry = found->dataEntry;
  // Links a row's Value cell to the 4-byte field at the given offset in the data entry. The four
  // fields are consecutive dwords at 0, 4, 8 and 12.
  const auto field = [&](size_t stored, uint64_t offset) {
    doc.lower.SetField(stored, 2, CellField::Number(entry + offset, 4));
  };
  field(AddRow(doc, ListId::Lower, 0, u"OffsetToData", Hex8(data.offsetToData),
               RvaSectionText(image, data.offsetToData)), 0);
  field(AddRow(doc, ListId::Lower, 1, u"Size", Hex8(data.size), u""), 4);
  field(AddRow(doc, ListId::Lower, 2, u"CodePage", Hex8(data.codePage), u""), 8);
  field(AddRow(doc, ListId::Lower, 3, u"Reserved", Hex8(data.reserved), u""), 12);
  // A blank row separates the raw fields from the derived "+" rows below, which link to no bytes.
  AddRow(doc, ListId::Lower, 4, u"", u"", u"");
  AddRow(doc, ListId::Lower, 5, u"+ Language", LanguageText(found->language), u"");
  AddRow(doc, ListId::Lower, 6, u"+ Entropy", ByteEntropy(data.bytes), u"");
  AddRow(doc, ListId::Lower, 7, u"+ MD5", Md5Hex(data.bytes), u"");
  // The row appears only when all ten bytes lie in the file, so data shorter than that, or data
  // cut off at the file's end, shows no row.
  if (image.InFile(data.fileOffset, kFirstBytesCount)) {
    const auto first = image.Bytes(data.fileOffset, kFirstBytesCount);
    AddRow(doc, ListId::Lower, 8, u"+ First 10 Bytes", FirstBytesHex(first), FirstBytesText(first));
  }
}

std::optional<DumpRegion> ResourceDumpRegion(const Document& doc, int32_t upperIndex) {
  const auto found = FindEntryData(doc, upperIndex);
  if (!found) return std::nullopt;
  const ResourceData data = ReadResourceData(doc.image, found->dataEntry);
  // Only the bytes that lie in the file are ever written.
  if (data.bytes.empty()) return std::nullopt;
  // The region is titled by the upper row index, for example "Resource 3".
  return DumpRegion{u"Resource " + Dec(upperIndex), data.fileOffset, data.bytes.size()};
}

}  // namespace torv
