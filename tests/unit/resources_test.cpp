/*
 * Unit tests for the resource views: each test builds a small PE image with
 * test::ImageWithResources, loads it into a Document, selects tree nodes or list rows, and checks
 * the tree labels, upper and lower list cells and marks that result. Some tests patch counts,
 * sizes, offsets or name lengths in a built image with Put16/Put32 and then reopen it. The patch
 * offsets are found by opening the image once to get the resource root's file offset, and by
 * rebuilding the same items with test::BuildResources to learn where each structure sits relative
 * to that root. Content detection and language text are also called directly, and the manifest
 * view is reached through the AppManifest node.
 */
#include <gtest/gtest.h>

#include "dispatch/navigation.h"
#include "document/document.h"
#include "document/text.h"
#include "platform/locale.h"
#include "tests/support/pe_builder.h"
#include "tests/support/resource_builder.h"
#include "views/directories/resource_content.h"
#include "views/views.h"

namespace torv {
namespace {

using test::Bytes;
using test::Put16;
using test::Put32;
using test::ResourceItem;

// Column positions in the standard three-text layout. Column 0 holds the row index, so Member,
// Value and Comment are 1 to 3.
constexpr size_t kMember = 1;
constexpr size_t kValue = 2;
constexpr size_t kComment = 3;

// Collects the labels of the direct children of the node with the given label, in tree order.
std::vector<std::u16string> ChildLabels(const Document& doc, std::u16string_view parent) {
  std::vector<std::u16string> labels;
  for (const int child : doc.tree.Children(doc.tree.Find(parent))) labels.push_back(doc.tree.Node(child).label);
  return labels;
}

// Bytes(bytes) passes a copy, so the caller's image stays intact and can be patched and opened
// again, as the probe documents below rely on.
Document Open(const Bytes& bytes) {
  Document doc;
  LoadDocument(doc, u"test.exe", Bytes(bytes));
  return doc;
}

// A failed ASSERT inside this void helper returns only from the helper, so the calling test goes
// on and fails on its next check.
void Select(Document& doc, std::u16string_view label) {
  const int node = FindNode(doc, label);
  ASSERT_GE(node, 0) << "no node " << Utf16ToUtf8(label);
  SelectNode(doc, node);
}

// The index is the logical row index given to AddRow. PositionOfIndex maps it to its visible
// position and is negative when no visible row has it, which yields a readable "<no row>" in the
// failed expectation.
std::u16string Cell(const ResultList& list, int32_t index, size_t column) {
  const int64_t position = list.PositionOfIndex(index);
  return position < 0 ? u"<no row>" : list.CellText(static_cast<size_t>(position), column);
}

// Scans the visible rows of the lower list and returns the Value of the first row whose Member
// matches exactly.
std::u16string LowerValue(const Document& doc, std::u16string_view member) {
  for (size_t p = 0; p < doc.lower.VisibleCount(); ++p)
    if (doc.lower.CellText(p, kMember) == member) return doc.lower.CellText(p, kValue);
  return u"<no row>";
}

// The string's bytes without any terminator.
Bytes Text(std::string_view s) { return Bytes(s.begin(), s.end()); }

TEST(ResourceViews, TypeNodesAreLabelledByPositionAndTypeOnce) {
  // Four types by ID and one by name. Known IDs get a name, others show "ID: n", the named type is
  // quoted in backquotes, and every label is prefixed by its 1-based position.
  const Bytes image = test::ImageWithResources({
      {.typeId = 3, .data = Text("icon")},
      {.typeId = 13, .data = Text("x")},
      {.typeId = 240, .data = Text("y")},
      {.typeName = u"MYTYPE", .data = Text("z")},
      {.typeId = 24, .data = Text("<?xml version=\"1.0\"?>")},
  });
  Document doc = Open(image);
  Select(doc, u"DIRECTORY_ENTRY_RESOURCE");
  const std::vector<std::u16string> want = {u"1) RT_ICON", u"2) ID: 13", u"3) ID: 240", u"4) `MYTYPE`",
                                            u"5) RT_MANIFEST"};
  EXPECT_EQ(ChildLabels(doc, u"DIRECTORY_ENTRY_RESOURCE"), want);
  // The four numeric types are counted in NumberOfIdEntries, and the named type in the row before
  // it.
  EXPECT_EQ(Cell(doc.upper, 5, kValue), u"0004");  // NumberOfIdEntries (the named type is counted apart)
  EXPECT_EQ(Cell(doc.upper, 4, kValue), u"0001");
  EXPECT_EQ(doc.marks.Find(0x109, 0, kValue), kGreyMark);  // Characteristics 0
  // Showing the root again rebuilds the rows only.
  SelectNode(doc, doc.tree.Find(u"DIRECTORY_ENTRY_RESOURCE"));
  EXPECT_EQ(ChildLabels(doc, u"DIRECTORY_ENTRY_RESOURCE"), want);
  // Type 24 is listed as RT_MANIFEST, and that is what adds the AppManifest node.
  EXPECT_GE(doc.tree.Find(u"AppManifest"), 0);
}

TEST(ResourceViews, ContentIsDetectedFromTheFirstBytes) {
  struct Case {
    Bytes bytes;
    std::u16string_view want;
  };
  // Each case pairs the first bytes of some data with the expected label, where an empty label
  // means no pattern matched. The near-miss variants change one byte or cut the input short and
  // expect an empty or different label, so the patterns are checked byte by byte and against the
  // input length.
  const std::vector<Case> cases = {
      {{0x89, 0x50, 0x4E, 0x47, 0x0D, 0x0A, 0x1A, 0x0A, 0, 0}, u"PNG Image"},
      {{0x52, 0x49, 0x46, 0x46, 0xDE, 0xAD, 0xBE, 0xEF, 0x57, 0x41, 0x56, 0x45}, u"WAV"},
      {{0x52, 0x49, 0x46, 0x46, 0x00, 0x00, 0x00, 0x00, 0x41, 0x56, 0x49, 0x20}, u"AVI"},
      {{0x48, 0x00, 0x69, 0x00}, u"Text string"},
      {{0x48, 0x00, 0x00, 0x69}, u""},
      {{0x4D, 0x5A, 0x90, 0x00, 0x03}, u"PE File"},
      {{0x4D, 0x5A, 0x50, 0x00}, u"PE File"},
      {{0x00, 0x00, 0x01, 0xBA, 0x44}, u"MPEG Video"},
      {{0x00, 0x00, 0x01, 0xCA, 0x44}, u""},
      {{0x00, 0x00, 0x01, 0x00, 0x01}, u"Icon"},
      {{0x00, 0x00, 0x02, 0x00, 0x01}, u"Windows Cursor"},
      {Text("<?xml version=\"1.0\" encoding"), u"XML"},
      {Text("<?xml version='1.0'"), u"Generic XML"},
      {{0xEF, 0xBB, 0xBF, 0x3C, 0x3F, 0x78, 0x6D, 0x6C}, u"Generic XML"},
      {Text("BM6"), u"BMP Image"},
      {Text("RIFF"), u"Text string"},  // shorter than the WAV pattern: no match
      {Text("Hello\r\n"), u"Text string"},
      {{0xFF, 0xD8, 0xFF, 0xE0}, u"JPEG"},
      {{0x1F, 0x8B, 0x08, 0x00}, u"GZIP Compressed file"},
      {{0x01}, u""},
      {{}, u""},
  };
  // The conditional yields an int, so the byte prints as a number, and as -1 when the input is
  // empty.
  for (const auto& c : cases)
    EXPECT_EQ(DetectContentType(c.bytes), c.want) << "first byte " << (c.bytes.empty() ? -1 : c.bytes[0]);
}

// Many ranges of one buffer, asked in an order that makes the detector reuse
// what it learnt, give what each range alone gives.
TEST(ResourceViews, SharedDetectorAgreesWithEachRangeAlone) {
  // Printable bytes, single and runs of NULs, CR LF and a control byte, so the ranges begin and
  // end on every kind of byte.
  const Bytes buffer = {'a', 'b', 0, 'c', 0, 0, 'd', 'e', '\r', '\n', 0x01, 'f', 0, 'g', 0, 0, 0, 'h', 'i', 'j'};
  // Each visiting order gets its own fresh detector.
  for (const bool backwards : {false, true}) {
    // One detector serves every range of this pass, so anything it carries over from earlier
    // ranges must not change later answers.
    ContentDetector detector(buffer);
    for (size_t n = 0; n < buffer.size(); ++n) {
      // Backwards, start runs from the last byte down to 0.
      const size_t start = backwards ? buffer.size() - 1 - n : n;
      // Lengths start at 0 and run up to the buffer's end. With 20 bytes, start 0 gives 21 ranges
      // and start 19 gives 2, which makes 230 ranges per pass.
      for (size_t length = 0; start + length <= buffer.size(); ++length) {
        const std::span<const uint8_t> range(buffer.data() + start, length);
        EXPECT_EQ(detector.Detect(start, length), DetectContentType(range)) << start << "+" << length;
      }
    }
  }
}

TEST(ResourceViews, LanguageTextFollowsTheNeutralAndInvariantRules) {
  struct Case {
    uint16_t langid;
    std::u16string_view want;
  };
  // A low byte of zero gives Neutral for 0x0000, 0x0400 and 0x1400 but not for 0x1C00, and a low
  // byte of 0x7F gives Invariant. Other values are looked up as a locale name and country.
  const std::vector<Case> cases = {
      {0x0000, u"Neutral"},
      {0x0400, u"Neutral"},
      {0x1400, u"Neutral"},
      {0x007F, u"Invariant"},
      {0x047F, u"Invariant"},
      {0x0409, u"English, United States"},
      {0x0809, u"English, United Kingdom"},
      {0x0407, u"German, Germany"},
      {0x040C, u"French, France"},
      {0x0411, u"Japanese, Japan"},
      {0x0419, u"Russian, Russia"},
      {0x0804, u"Chinese (Simplified), China"},
      {0x0C0A, u"Spanish, Spain"},
      {0x1C00, u"Unknown, Unknown"},  // above the neutral range, no locale
      {0x03FF, u"Unknown, Unknown"},
  };
  // std::hex prints a failing langid in hex, as it is written in the cases.
  for (const auto& c : cases) EXPECT_EQ(LanguageText(c.langid), c.want) << std::hex << c.langid;
}

TEST(ResourceViews, TypeListShowsNamesOffsetsAndContent) {
  const Bytes png = {0x89, 0x50, 0x4E, 0x47, 0x0D, 0x0A, 0x1A, 0x0A, 1, 2, 3};
  // Three entries under type 10, named by ID 0x65, by a string holding a control character, and by
  // ID 7, each with data of a different detected kind.
  const Bytes image = test::ImageWithResources({
      {.typeId = 10, .nameId = 0x65, .data = png},
      {.typeId = 10, .name = u"AB\x01" u"CD", .data = Text("plain text")},
      {.typeId = 10, .nameId = 7, .data = {0x4D, 0x5A, 0x90, 0x00}},
  });
  Document doc = Open(image);
  Select(doc, u"1) RT_RCDATA");
  ASSERT_EQ(doc.upper.VisibleCount(), 3u);
  // A numeric name is shown as four hex digits, so 0x65 becomes "0065".
  EXPECT_EQ(Cell(doc.upper, 0, 1), u"0065");
  EXPECT_EQ(Cell(doc.upper, 0, 3), u"PNG Image");
  EXPECT_EQ(Cell(doc.upper, 1, 1), u"AB");  // ends before the control character
  EXPECT_EQ(Cell(doc.upper, 1, 3), u"Text string");
  EXPECT_EQ(Cell(doc.upper, 2, 1), u"0007");
  // The same first four bytes as the first "PE File" detection case.
  EXPECT_EQ(Cell(doc.upper, 2, 3), u"PE File");
  EXPECT_EQ(Cell(doc.upper, 0, 2).substr(0, 1), u"8");  // a subdirectory: bit 31 shown
  // Listing a type's entries sets no node ID, unlike selecting one of its rows below.
  EXPECT_EQ(doc.nodeId, kNoNode);
}

TEST(ResourceViews, EntryDetailDescribesTheDataAndItsLanguage) {
  // Twelve bytes, of which the detail view shows only the first ten.
  const Bytes data = {0x4D, 0x5A, 0x50, 0x00, 0x02, 0x00, 0x00, 0x00, 0x04, 0x00, 0x0F, 0xFF};
  const Bytes image = test::ImageWithResources({
      {.typeId = 10, .nameId = 1, .language = 0x409, .data = Text("abc"), .codePage = 1252},
      {.typeId = 10, .nameId = 2, .language = 0x7F, .data = data},
  });
  Document doc = Open(image);
  Select(doc, u"1) RT_RCDATA");
  // Selecting a row fills the lower list with that entry's data detail.
  SelectUpperRow(doc, doc.upper.PositionOfIndex(0));
  EXPECT_EQ(doc.nodeId, 0x121);
  EXPECT_EQ(LowerValue(doc, u"Size"), u"00000003");
  // The code page 1252 is shown as eight hex digits: 0x4E4.
  EXPECT_EQ(LowerValue(doc, u"CodePage"), u"000004E4");
  EXPECT_EQ(LowerValue(doc, u"+ Language"), u"English, United States");
  EXPECT_EQ(LowerValue(doc, u"+ MD5"), u"900150983CD24FB0D6963F7D28E17F72");  // md5("abc")
  // The comment of the first detail row names the section that holds the data.
  EXPECT_EQ(Cell(doc.lower, 0, kComment), u".rsrc [R] (First section)");
  SelectUpperRow(doc, doc.upper.PositionOfIndex(1));
  EXPECT_EQ(LowerValue(doc, u"+ Language"), u"Invariant");
  EXPECT_EQ(Cell(doc.lower, 8, kValue), u"4D 5A 50 00 02 00 00 00 04 00");
  // Printable bytes are shown as they are and all others as dots: M, Z and P, then seven dots for
  // the remaining seven bytes.
  EXPECT_EQ(Cell(doc.lower, 8, kComment), u"MZP.......");
  // Gives the file offset and length of entry 1's data. Reading those bytes back from the file
  // must give all twelve bytes.
  const auto region = DumpRegionFor(doc, 1);
  ASSERT_TRUE(region);
  EXPECT_EQ(region->suggestedName, u"Resource 1");
  const auto bytes = doc.image.FileBytes().subspan(region->offset, region->length);
  EXPECT_EQ(Bytes(bytes.begin(), bytes.end()), data);
}

// A data entry whose Size runs far past the end of the file, and one whose
// OffsetToData lies outside it.
TEST(ResourceViews, HostileSizesNeverReadOrDumpBeyondTheFile) {
  Bytes image = test::ImageWithResources({
      {.typeId = 10, .nameId = 1, .data = Text("0123456789ABCDEF")},
      {.typeId = 10, .nameId = 2, .data = Text("tail")},
  });
  // This document is opened only to turn the section RVA into the file offset of the resource
  // root.
  Document probe = Open(image);
  const auto root = RvaToOffset(probe.image, test::kResourceSectionRva);
  // Rebuilding the same items at the same RVA gives the data entries' offsets relative to the
  // root, which holds only as long as ImageWithResources lays out these bytes the same way.
  const auto built = test::BuildResources({{.typeId = 10, .nameId = 1, .data = Text("0123456789ABCDEF")},
                                           {.typeId = 10, .nameId = 2, .data = Text("tail")}},
                                          test::kResourceSectionRva);
  // Size sits at +4 in a data entry and is set to nearly 4 GiB.
  Put32(image, root + built.dataEntries[0] + 4, 0xFFFFFFF0u);
  // OffsetToData, at +0, is set to an RVA far outside the file.
  Put32(image, root + built.dataEntries[1], 0x7FFF0000u);
  Document doc = Open(image);
  Select(doc, u"1) RT_RCDATA");
  EXPECT_EQ(Cell(doc.upper, 0, 3), u"");  // the section's zero padding follows the text
  EXPECT_EQ(Cell(doc.upper, 1, 3), u"");
  SelectUpperRow(doc, doc.upper.PositionOfIndex(0));
  const auto region = DumpRegionFor(doc, 0);
  ASSERT_TRUE(region);
  // The dump region of the oversized entry ends exactly at the end of the file.
  EXPECT_EQ(region->offset + region->length, doc.image.Size());  // cut at the end of the file
  // An entry whose data lies wholly outside the file has no dump region at all.
  EXPECT_FALSE(DumpRegionFor(doc, 1));
  SelectUpperRow(doc, doc.upper.PositionOfIndex(1));
  // When the data cannot be read, the MD5 shows as 32 zeros.
  EXPECT_EQ(LowerValue(doc, u"+ MD5"), std::u16string(32, u'0'));
  // No First 10 Bytes row is shown for data that cannot be read.
  EXPECT_EQ(LowerValue(doc, u"+ First 10 Bytes"), u"<no row>");
}

TEST(ResourceViews, NameLengthsBeyondTheFileStopAtItsEnd) {
  Bytes image = test::ImageWithResources({{.typeName = u"T", .data = Text("x")}});
  Document probe = Open(image);
  const auto root = RvaToOffset(probe.image, test::kResourceSectionRva);
  const auto built = test::BuildResources({{.typeName = u"T", .data = Text("x")}}, test::kResourceSectionRva);
  // The type's name string: its length word claims 65535 characters.
  const uint32_t nameOffset = test::Get32(built.bytes, 16) & 0x7FFFFFFF;
  Put16(image, root + nameOffset, 0xFFFF);
  Document doc = Open(image);
  Select(doc, u"DIRECTORY_ENTRY_RESOURCE");
  const auto children = ChildLabels(doc, u"DIRECTORY_ENTRY_RESOURCE");
  ASSERT_EQ(children.size(), 1u);
  // The label still begins with the position and the quoted name's first character.
  EXPECT_EQ(children[0].substr(0, 5), u"1) `T");
  // However long the claimed length, the label stays within 256 characters.
  EXPECT_LE(children[0].size(), 256u);
}

// Entry counts that claim far more entries than the file holds.
TEST(ResourceViews, CountsBeyondTheFileEndTheWalks) {
  Bytes image = test::ImageWithResources({{.typeId = 3, .data = Text("x")}});
  Document probe = Open(image);
  const auto root = RvaToOffset(probe.image, test::kResourceSectionRva);
  // Offset 14 of a directory header is NumberOfIdEntries. It now claims 65535 entries where the
  // file holds only one.
  Put16(image, root + 14, 0xFFFF);
  Document doc = Open(image);
  Select(doc, u"DIRECTORY_ENTRY_RESOURCE");
  const auto children = ChildLabels(doc, u"DIRECTORY_ENTRY_RESOURCE");
  ASSERT_FALSE(children.empty());
  EXPECT_EQ(children[0], u"1) RT_ICON");
  // The walk stops at the end of the file, long before the claimed count.
  EXPECT_LT(children.size(), 0xFFFFu);
}

// Thousands of entries that all point into one large text at different
// offsets: each is "Text string", and the list is built in linear time (a
// scan per entry would take minutes here).
TEST(ResourceViews, ManyEntriesIntoOneLargeText) {
  constexpr uint32_t kEntriesCount = 20000;
  // A text of 1 MiB filled with 'x'.
  Bytes text(1 << 20, 'x');
  Bytes image = test::ImageWithResources({{.typeId = 10, .nameId = 1, .data = text}});
  Document probe = Open(image);
  const auto root = RvaToOffset(probe.image, test::kResourceSectionRva);
  const auto built =
      test::BuildResources({{.typeId = 10, .nameId = 1, .data = text}}, test::kResourceSectionRva);
  // kEntriesCount name entries, each with its own language directory and
  // data entry in the tail of the file, every one into the same text.
  const uint64_t tail = image.size();
  Bytes table;
  // Each 48-byte block holds a language directory: a 16-byte header, one ID entry at +16, and the
  // data entry it points to at +32.
  for (uint32_t i = 0; i < kEntriesCount; ++i) {
    // Name entry i -> its own language directory in the tail -> its data entry.
    const uint64_t language = tail + 48ull * i;
    Put32(table, 48ull * i + 0, 0);
    // NumberOfIdEntries of this language directory is 1.
    Put16(table, 48ull * i + 14, 1);
    Put32(table, 48ull * i + 16, 0x409);
    // The language entry points, relative to the root, at the data entry in the same block.
    Put32(table, 48ull * i + 20, static_cast<uint32_t>(language + 32 - root));
    // Entry i starts i bytes into the shared text.
    Put32(table, 48ull * i + 32, test::kResourceSectionRva + built.data[0] + i);  // OffsetToData
    // The size runs to the text's end, so entry 3 starts at byte 3 and covers 1048573 bytes.
    Put32(table, 48ull * i + 36, (1u << 20) - i);                                  // Size: to the text's end
  }
  image.insert(image.end(), table.begin(), table.end());
  // The name directory itself moves to the tail too, with one entry per copy.
  const uint64_t directory = image.size();
  // A 16-byte directory header followed by one 8-byte entry per name.
  Bytes entries(16 + 8ull * kEntriesCount, 0);
  // 20000 is 0x4E20 and fits in 16 bits, so the mask only makes the narrowing visible.
  Put16(entries, 14, static_cast<uint16_t>(kEntriesCount & 0xFFFF));
  for (uint32_t i = 0; i < kEntriesCount; ++i) {
    Put32(entries, 16 + 8ull * i, i);
    // The high bit marks a subdirectory, here the language directory of block i.
    Put32(entries, 20 + 8ull * i, 0x80000000u | static_cast<uint32_t>(tail + 48ull * i - root));
  }
  image.insert(image.end(), entries.begin(), entries.end());
  // Offset 20 is the OffsetToData of the first type entry after the 16-byte root header. It is
  // redirected to the new name directory.
  Put32(image, root + 20, 0x80000000u | static_cast<uint32_t>(directory - root));
  Document doc = Open(image);
  Select(doc, u"1) RT_RCDATA");
  ASSERT_EQ(doc.upper.VisibleCount(), kEntriesCount);
  // Sampled rows at both ends and in the middle all get the text label.
  for (const int32_t row : {0, 1, 9999, 19999}) EXPECT_EQ(Cell(doc.upper, row, 3), u"Text string") << row;
}

TEST(ResourceViews, EditingATypeEntryWritesItsField) {
  const Bytes image = test::ImageWithResources({{.typeId = 10, .nameId = 5, .data = Text("abc")}});
  Document doc = Open(image);
  Select(doc, u"1) RT_RCDATA");
  // Writes "77" into the name column of row 0. It reads back as 0x77.
  ASSERT_TRUE(WriteCellValue(doc, ListId::Upper, 0, 1, u"77"));
  // Selecting the type again rebuilds the rows from the edited image.
  Select(doc, u"1) RT_RCDATA");
  EXPECT_EQ(Cell(doc.upper, 0, 1), u"0077");
}

// ---- the application manifest ----------------------------------------------

struct ManifestRow {
  // The three text columns of one manifest list row.
  std::u16string member, value, comment;
  // The defaulted equality serves EXPECT_EQ on whole row lists and std::find below.
  bool operator==(const ManifestRow&) const = default;
};

// Builds an image whose only resource is a type-24 entry holding the text, selects AppManifest and
// copies the visible upper rows. When out is given, it receives the document so the caller can
// inspect its marks.
std::vector<ManifestRow> ManifestRows(std::string_view text, Document* out = nullptr) {
  Document doc = Open(test::ImageWithResources({{.typeId = 24, .data = Text(text)}}));
  Select(doc, u"AppManifest");
  std::vector<ManifestRow> rows;
  for (size_t p = 0; p < doc.upper.VisibleCount(); ++p)
    rows.push_back({doc.upper.CellText(p, kMember), doc.upper.CellText(p, kValue), doc.upper.CellText(p, kComment)});
  if (out) *out = std::move(doc);
  return rows;
}

// Returns the first row whose Member matches exactly.
std::optional<ManifestRow> RowOf(const std::vector<ManifestRow>& rows, std::u16string_view member) {
  for (const auto& row : rows)
    if (row.member == member) return row;
  return std::nullopt;
}

TEST(ManifestView, ReadsIdentityPrivilegesDpiAndSystems) {
  const std::string_view text =
      "<?xml version=\"1.0\"?><assembly xmlns=\"urn:schemas-microsoft-com:asm.v1\" manifestVersion=\"1.0\">"
      "<assemblyIdentity type=\"win32\" name=\"Demo.App\" version=\"1.2.3.4\" processorArchitecture=\"*\" "
      "language=\"*\" publicKeyToken=\"6595b64144ccf1df\"/>"
      "<trustInfo><security><requestedPrivileges><requestedExecutionLevel level=\"highestAvailable\" "
      "uiAccess=\"false\"/></requestedPrivileges></security></trustInfo>"
      "<application><windowsSettings><dpiAware>true/pm</dpiAware></windowsSettings></application>"
      "<compatibility><application><supportedOS Id=\"{8e0f7a12-bfb3-4fe8-b9a5-48fd50a15a9a}\"/>"
      "<supportedOS Id=\"{e2011457-1546-43c5-a5fe-008deee3d3f0}\"/>"
      "<supportedOS Id=\"{35138b9a-5d96-4fbd-8e2d-a2440225f93a}\"/></application></compatibility></assembly>";
  Document doc;
  const auto rows = ManifestRows(text, &doc);
  // Empty rows separate the groups, and each group's fields are indented by eight spaces under its
  // heading.
  const std::vector<ManifestRow> want = {
      {u"ManifestVersion", u"1.0", u""},
      {u"", u"", u""},
      {u"AssemblyIdentity:", u"", u""},
      {u"        Name", u"Demo.App", u""},
      {u"        Type", u"win32", u""},
      {u"        Version", u"1.2.3.4", u""},
      {u"        Language", u"*", u"Neutral"},
      {u"        ProcessorArchitecture", u"*", u"All architectures"},
      {u"        PublicKeyToken", u"6595b64144ccf1df", u""},
      {u"", u"", u""},
      {u"RequestedPrivileges:", u"", u""},
      {u"        Level", u"highestAvailable", u"Highest permissions available to the current user"},
      {u"        uiAccess", u"false", u""},
      {u"", u"", u""},
      {u"dpiAware", u"true/pm", u""},
      {u"", u"", u""},
      {u"SupportedOS", u"{8e0f7a12-bfb3-4fe8-b9a5-48fd50a15a9a}", u"Windows 10 and Windows Server 2016"},
      {u"SupportedOS", u"{e2011457-1546-43c5-a5fe-008deee3d3f0}", u"Windows Vista and Windows Server 2008"},
      {u"SupportedOS", u"{35138b9a-5d96-4fbd-8e2d-a2440225f93a}", u"Windows 7 and Windows Server 2008 R2"},
  };
  EXPECT_EQ(rows, want);
  // Row 11 is the Level row, and highestAvailable marks its value orange. Row 0, with
  // ManifestVersion 1.0, carries no mark.
  EXPECT_EQ(doc.marks.Find(0x122, 11, kValue), kOrangeMark);
  EXPECT_FALSE(doc.marks.Find(0x122, 0, kValue));
}

TEST(ManifestView, SingleQuotesAndExecutionLevels) {
  struct Case {
    std::string_view level;
    std::u16string_view comment;
    bool orange;
  };
  // Only requireAdministrator and highestAvailable are expected to mark the value, and an unknown
  // level gets no comment.
  const std::vector<Case> cases = {{"requireAdministrator", u"Full administrator permissions", true},
                                   {"asInvoker", u"No additional permissions", false},
                                   {"highestAvailable", u"Highest permissions available to the current user", true},
                                   {"other", u"", false}};
  for (const auto& c : cases) {
    const std::string text = "<assembly manifestVersion='1.0'><trustInfo><security><requestedPrivileges>"
                             "<requestedExecutionLevel level='" + std::string(c.level) +
                             "' uiAccess='false'/></requestedPrivileges></security></trustInfo></assembly>";
    Document doc;
    const auto rows = ManifestRows(text, &doc);
    const auto level = RowOf(rows, u"        Level");
    ASSERT_TRUE(level) << c.level;
    EXPECT_EQ(level->value, Utf8ToUtf16(c.level));
    EXPECT_EQ(level->comment, c.comment);
    // The row's position in the copied list is turned into its row index, which is what the marks
    // are keyed by.
    const int32_t row = doc.upper.IndexAt(static_cast<size_t>(std::find(rows.begin(), rows.end(), *level) - rows.begin()));
    EXPECT_EQ(doc.marks.Find(0x122, row, kValue).has_value(), c.orange) << c.level;
  }
}

TEST(ManifestView, ManifestVersionMarks) {
  struct Case {
    std::string_view version;
    bool red;
  };
  // Versions 1.0 and 2.0 are left unmarked, while 2.1 and an empty value are marked.
  for (const auto& c : std::vector<Case>{{"1.0", false}, {"2.0", false}, {"2.1", true}, {"", true}}) {
    Document doc;
    const auto rows = ManifestRows("<assembly manifestVersion=\"" + std::string(c.version) + "\"></assembly>", &doc);
    ASSERT_FALSE(rows.empty());
    EXPECT_EQ(rows[0].value, Utf8ToUtf16(c.version));
    // Only the presence of a mark on row 0 is checked, not its colour.
    EXPECT_EQ(doc.marks.Find(0x122, 0, kValue).has_value(), c.red) << c.version;
  }
}

TEST(ManifestView, BrokenTextEndsTheSearchesInsideTheText) {
  // Missing closing quotes, ">" and "/": every search ends, values stay in the text.
  const std::vector<std::string> texts = {
      "<assembly manifestVersion=\"1.0",
      "<assembly manifestVersion=",
      "<assembly manifestVersion=\"1.0\"><supportedOS Id=\"{8e0f",
      "<assembly manifestVersion=\"1.0\"><supportedOS Id=\"{1}\" <supportedOS Id=\"{3}\"",
      "<assembly manifestVersion=\"1.0\"><dpiAware>true",
      "<assembly manifestVersion=\"1.0\"><assemblyIdentity name=\"" + std::string(600, 'n'),
  };
  for (const auto& text : texts) {
    const auto rows = ManifestRows(text);
    ASSERT_FALSE(rows.empty()) << text;
    // Even the 600-character name yields a value of at most 339 characters.
    for (const auto& row : rows) EXPECT_LE(row.value.size(), 339u);
  }
  const auto rows = ManifestRows("<assembly manifestVersion=\"1.0\"><supportedOS Id=\"{8e0f");
  ASSERT_TRUE(RowOf(rows, u"SupportedOS"));
  // An unterminated Id keeps what precedes the end of the text.
  EXPECT_EQ(RowOf(rows, u"SupportedOS")->value, u"{8e0f");
  // Without a manifestVersion attribute, the view shows no rows at all.
  EXPECT_TRUE(ManifestRows("<assembly version=\"1.0\">").empty());
}

TEST(ManifestView, FoundByNameInEitherCase) {
  // The type name is compared without regard to case, so the hyphenated spelling is the only one
  // expected to be missed.
  for (const std::u16string name : {u"RT_MANIFEST", u"rt_manifest", u"R\x01T_MANIFEST", u"RT-MANIFEST"}) {
    Document doc = Open(test::ImageWithResources({{.typeName = name, .data = Text("<assembly>")}}));
    EXPECT_EQ(doc.tree.Find(u"AppManifest") >= 0, name != u"RT-MANIFEST") << Utf16ToUtf8(name);
  }
  // An image whose only type is 16 gets no manifest node.
  Document none = Open(test::ImageWithResources({{.typeId = 16, .data = Text("x")}}));
  EXPECT_LT(none.tree.Find(u"AppManifest"), 0);
}

}  // namespace
}  // namespace torv
