// The load configuration view and the views of its child nodes, on crafted
// images: how far Size lets the walk go, the flag block, the marks, the child
// nodes, the guard-table strides and hostile counts, and the structures the
// pointers lead to.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "dispatch/navigation.h"
#include "document/document.h"
#include "document/text.h"
#include "tests/support/load_config_image.h"
#include "views/directories/load_config.h"

namespace torv {
namespace {

using test::Bytes;
using test::GuardEntries;
using test::kDataRva;
using test::LoadConfigImage;
using test::Words;

// Builds small PE images with LoadConfigImage, opens each as a Document, selects a tree node by
// label and reads back the upper list's titles, cells, marks and the node's children. Open, Show,
// Cell, Column, Titles, ChildrenOf and Mark wrap that path, so each test is a build, a selection
// and then reads. The Offsets tables give field offsets for the PE32 and PE32+ layouts, so fields
// can be set by name rather than by number. Most tests build their own image and document. A few
// reuse one document across a second load, a reselection or a filter change, to show that a
// rebuilt view does not keep rows or children from before.
constexpr size_t kMember = 1;
constexpr size_t kValue = 2;
constexpr size_t kComment = 3;

// Field offsets of IMAGE_LOAD_CONFIG_DIRECTORY32 / 64 (winnt.h).
struct Offsets {
  // Each member is a byte offset from the start of the structure; fullSize is the offset just past
  // the last field and serves as Size for a complete structure.
  uint32_t criticalSectionTimeout, seHandlerTable, seHandlerCount, guardCFFunctionTable, guardCFFunctionCount,
      guardFlags, iatTable, iatCount, longJumpTable, longJumpCount, dvrtOffset, dvrtSection, enclave, volatileMetadata,
      ehTable, ehCount, fullSize;
};
// Pointer-sized fields widen to 8 bytes in PE32+, so SEHandlerTable sits at 0x40 here and at 0x60
// below, while CriticalSectionDefaultTimeout stays at 0x14 in both.
constexpr Offsets kPe32 = {0x14, 0x40, 0x44, 0x50, 0x54, 0x58, 0x68, 0x6C, 0x70,
                           0x74, 0x88, 0x8C, 0x9C, 0xA0, 0xA4, 0xA8, 0xC0};
constexpr Offsets kPe64 = {0x14, 0x60, 0x68, 0x80, 0x88, 0x90, 0xA0, 0xA8, 0xB0,
                           0xB8, 0xE0, 0xE4, 0xF8, 0x100, 0x108, 0x110, 0x140};

const Offsets& OffsetsOf(bool is64) { return is64 ? kPe64 : kPe32; }

// Copies the bytes into a fresh Document under a fixed file name; the caller's buffer is
// untouched, so a test can patch it and open it again.
Document Open(const Bytes& bytes) {
  Document doc;
  LoadDocument(doc, u"lc.exe", Bytes(bytes));
  return doc;
}

// Selects a node the way torv-cli --node does; false when no node has the label.
bool Show(Document& doc, std::u16string_view label) {
  // FindNode gives a negative index when no label matches; the upper list is read only after this
  // selection has built the node's view.
  const int node = FindNode(doc, label);
  if (node < 0) return false;
  SelectNode(doc, node);
  return true;
}

// Finds a row by its Indx value, not by its visible position, so a filtered list still addresses
// the same row; a missing index returns a marker text, so the comparison fails readably instead of
// reading out of range.
std::u16string Cell(const Document& doc, int32_t index, size_t column) {
  const int64_t position = doc.upper.PositionOfIndex(index);
  return position < 0 ? u"<no row>" : doc.upper.CellText(static_cast<size_t>(position), column);
}

// Walks only the visible rows, so an active filter narrows the result.
std::vector<std::u16string> Column(const Document& doc, size_t column) {
  std::vector<std::u16string> out;
  for (size_t i = 0; i < doc.upper.VisibleCount(); ++i) out.push_back(doc.upper.CellText(i, column));
  return out;
}

std::vector<std::u16string> Titles(const Document& doc) {
  std::vector<std::u16string> out;
  for (const auto& c : doc.upper.Columns()) out.push_back(c.title);
  return out;
}

// Lists the labels of the direct children of the node Find returns, in tree order; the tests
// compare that order with the order of the field rows.
std::vector<std::u16string> ChildrenOf(const Document& doc, std::u16string_view label) {
  std::vector<std::u16string> out;
  for (int child : doc.tree.Children(doc.tree.Find(label))) out.push_back(doc.tree.Node(child).label);
  return out;
}

// Keyed by the selected node's id and the row, so it reads the marks of whatever view Show built
// last.
std::optional<Colour> Mark(const Document& doc, int32_t row) { return doc.marks.Find(doc.nodeId, row, 2); }

// ---- the load configuration view -------------------------------------------

struct SizeCase {
  const char* name;
  bool is64;
  // Written into the structure's Size field; a field row appears when its offset lies below this
  // value, e.g. 0x59 still shows PE32 GuardFlags at 0x58.
  uint32_t size;
  size_t fieldRows;  // rows before the GuardFlags block
  std::u16string_view lastMember;
  // True when GuardFlags is shown and a blank row, a heading and one flag row follow the field
  // rows.
  bool flagBlock;
  // Names the case in test listings instead of dumping its bytes.
  friend void PrintTo(const SizeCase& c, std::ostream* os) { *os << c.name; }
};

// Runs each SizeCase as its own named test, so every Size boundary reports separately.
class LoadConfigSize : public ::testing::TestWithParam<SizeCase> {};

TEST_P(LoadConfigSize, ShowsTheFieldsWhoseOffsetLiesBelowSize) {
  const SizeCase& c = GetParam();
  const Offsets& o = OffsetsOf(c.is64);
  LoadConfigImage lc(c.is64, c.size);
  // GuardFlags is written even when Size stops before it, so a missing flag block shows that Size
  // was checked, not that the value was zero.
  lc.Field(o.guardFlags, 4, 0x100);
  Document doc = Open(lc.Build());
  ASSERT_TRUE(Show(doc, u"DIRECTORY_ENTRY_LOAD_CONFIG"));
  EXPECT_EQ(doc.nodeId, 0x111);
  EXPECT_EQ(Titles(doc), (std::vector<std::u16string>{u"Indx", u"Member", u"Value", u"Comment"}));
  const auto members = Column(doc, kMember);
  // Three extra rows: the blank separator, the heading and the single flag row that 0x100 yields.
  const size_t expected = c.fieldRows + (c.flagBlock ? 3 : 0);
  ASSERT_EQ(members.size(), expected);
  // Size 0 leaves no rows at all, so there is no last member to compare.
  if (c.fieldRows > 0) {
    EXPECT_EQ(members[c.fieldRows - 1], c.lastMember);
  }
  if (c.flagBlock) {
    EXPECT_EQ(members[c.fieldRows], u"");
    EXPECT_EQ(members[c.fieldRows + 1], u"GuardFlags:");
    EXPECT_EQ(members[c.fieldRows + 2], u"   CF integrity check");
    // The flag row's Indx equals its position, so Cell reaches flag rows the same way it reaches
    // field rows.
    EXPECT_EQ(doc.upper.IndexAt(c.fieldRows + 2), static_cast<int32_t>(c.fieldRows + 2));
  }
}

// The sizes straddle field boundaries: 0x90 ends exactly where PE32+ GuardFlags begins and shows
// 24 rows ending at GuardCFFunctionCount, while 0x59 reaches one byte into PE32 GuardFlags and
// shows it. The lambda names each instance after its case, so the names must stay unique
// identifiers.
INSTANTIATE_TEST_SUITE_P(
    Sizes, LoadConfigSize,
    ::testing::Values(SizeCase{"Pe32Cookie", false, 0x40, 18, u"SecurityCookie", false},
                      SizeCase{"Zero", false, 0, 0, u"", false},
                      SizeCase{"Pe32OneByteIntoGuardFlags", false, 0x59, 25, u"GuardFlags", true},
                      SizeCase{"Pe64JustBeforeGuardFlags", true, 0x90, 24, u"GuardCFFunctionCount", false},
                      SizeCase{"Pe64SafeSehEra", true, 0x70, 20, u"SEHandlerCount", false},
                      SizeCase{"Pe32Full", false, 0xC0, 52, u"GuardMemcpyFunctionPointer", true},
                      SizeCase{"Pe64Full", true, 0x140, 52, u"GuardMemcpyFunctionPointer", true},
                      // A Size beyond the real structure reads the bytes that follow; the layout ends at row 51.
                      SizeCase{"Pe64Huge", true, 0xFFFFFFFF, 52, u"GuardMemcpyFunctionPointer", true}),
    [](const auto& info) { return std::string(info.param.name); });

// Rows 12 and 13 swap between layouts. PE32 has ProcessHeapFlags at 0x2C and then
// ProcessAffinityMask at 0x30, both 4 bytes wide. PE32+ has the 8-byte ProcessAffinityMask at 0x40
// and then the 4-byte ProcessHeapFlags at 0x48. So 0x11 prints with sixteen digits only in PE32+.
TEST(LoadConfigView, Pe32AndPe64KeepTheirOwnOrderOfHeapFlagsAndAffinityMask) {
  for (bool is64 : {false, true}) {
    LoadConfigImage lc(is64, OffsetsOf(is64).fullSize);
    lc.Field(is64 ? 0x40 : 0x2C, is64 ? 8 : 4, 0x11);  // first of the two
    lc.Field(is64 ? 0x48 : 0x30, 4, 0x22);
    Document doc = Open(lc.Build());
    ASSERT_TRUE(Show(doc, u"DIRECTORY_ENTRY_LOAD_CONFIG"));
    EXPECT_EQ(Cell(doc, 12, kMember), is64 ? u"ProcessAffinityMask" : u"ProcessHeapFlags");
    EXPECT_EQ(Cell(doc, 12, kValue), is64 ? u"0000000000000011" : u"00000011");
    EXPECT_EQ(Cell(doc, 13, kMember), is64 ? u"ProcessHeapFlags" : u"ProcessAffinityMask");
    EXPECT_EQ(Cell(doc, 13, kValue), u"00000022");
  }
}

TEST(LoadConfigView, FieldWidthsCommentsAndMarks) {
  const Offsets& o = kPe64;
  LoadConfigImage lc(true, o.fullSize);
  // Pointer stores a full virtual address: RVA 0x3000 appears as 0000000140003000 in row 17, while
  // Field stores the raw value at the given width.
  lc.Field(o.criticalSectionTimeout, 4, 0x2710)
      .Pointer(0x58, 0x3000)  // SecurityCookie
      .Field(o.guardFlags, 4, 0x10500)
      .Field(0x94, 2, 0xABCD)  // CodeIntegrityFlags
      .Field(o.dvrtSection, 2, 2);
  Document doc = Open(lc.Build());
  ASSERT_TRUE(Show(doc, u"DIRECTORY_ENTRY_LOAD_CONFIG"));
  EXPECT_EQ(Cell(doc, 0, kValue), u"00000140");
  EXPECT_EQ(Mark(doc, 0), std::nullopt);
  // A timeout of 0x2710 is commented in decimal, as 10000.
  EXPECT_EQ(Cell(doc, 6, kComment), u"10000");
  EXPECT_EQ(Cell(doc, 17, kValue), u"0000000140003000");
  EXPECT_EQ(Cell(doc, 17, kComment), u"___security_cookie");
  EXPECT_EQ(Mark(doc, 17), std::nullopt);
  // Row 18 is SEHandlerTable, left at zero here; it still names its symbol and carries the grey
  // mark.
  EXPECT_EQ(Cell(doc, 18, kComment), u"___safe_se_handler_table");
  EXPECT_EQ(Mark(doc, 18), kGreyMark);
  EXPECT_EQ(Cell(doc, 19, kValue), u"0000000000000000");
  EXPECT_EQ(Cell(doc, 24, kValue), u"00010500");
  // CodeIntegrityFlags is two bytes wide, so it shows four hex digits.
  EXPECT_EQ(Cell(doc, 25, kValue), u"ABCD");
  // Section number 2 names the second section, .rdata, and is left unmarked.
  EXPECT_EQ(Cell(doc, 38, kComment), u".rdata");
  EXPECT_EQ(Mark(doc, 38), std::nullopt);
  EXPECT_EQ(Cell(doc, 46, kValue), u"0000000000000000");
  // The flag rows follow the last field row, in the order of the flag table.
  EXPECT_EQ(Cell(doc, 52, kMember), u"");
  EXPECT_EQ(Cell(doc, 53, kMember), u"GuardFlags:");
  EXPECT_EQ(Cell(doc, 54, kMember), u"   CF integrity check");
  EXPECT_EQ(Cell(doc, 55, kMember), u"   Contains control flow target metadata");
  EXPECT_EQ(Cell(doc, 56, kMember), u"   Contains longjmp target information");
  // 52 field rows, then the blank row, the heading and three flag rows for 0x10500, which makes
  // 57.
  EXPECT_EQ(doc.upper.VisibleCount(), 57u);
}

TEST(LoadConfigView, NegativeTimeoutReadsAsTheCRuntimeFormatsIt) {
  LoadConfigImage lc(false, 0x40);
  lc.Field(0x14, 4, 0xFFFFFFFF);
  Document doc = Open(lc.Build());
  ASSERT_TRUE(Show(doc, u"DIRECTORY_ENTRY_LOAD_CONFIG"));
  // 0xFFFFFFFF taken as a signed 32-bit value reads as -1 in the comment.
  EXPECT_EQ(Cell(doc, 6, kComment), u"-1");
}

struct SectionNumberCase {
  uint16_t section;
  std::u16string_view comment;
  std::optional<Colour> mark;
};

TEST(LoadConfigView, DynamicRelocSectionNumberNamesOnlyAnExistingSection) {
  // Section numbers count from one: 1 is .text and 3 is .data, so 4 is past the last section.
  // Number 0 names nothing and gets the grey mark; numbers past the last section get the red one.
  const SectionNumberCase cases[] = {{0, u"", kGreyMark},    {1, u".text", std::nullopt}, {3, u".data", std::nullopt},
                                     {4, u"", kRedMark},     {0xFFFF, u"", kRedMark}};
  for (const auto& c : cases) {
    LoadConfigImage lc(false, kPe32.fullSize);
    lc.Field(kPe32.dvrtSection, 2, c.section);
    Document doc = Open(lc.Build());
    ASSERT_TRUE(Show(doc, u"DIRECTORY_ENTRY_LOAD_CONFIG"));
    EXPECT_EQ(Cell(doc, 38, kComment), c.comment) << c.section;
    EXPECT_EQ(Mark(doc, 38), c.mark) << c.section;
  }
}

TEST(LoadConfigView, AStructureCutByTheEndOfTheFileEndsBeforeTheUnreadableField) {
  // A page-sized file whose last 0x62 bytes start the structure: SEHandlerTable
  // (PE32+ offset 0x60, 8 bytes) runs past the end of the readable buffer.
  Bytes bytes = LoadConfigImage(true, 0x140).Build();
  // Rounds up to whole 4096-byte pages and adds one more zeroed page, so the structure can sit at
  // the very end of a page-aligned file.
  bytes.resize(((bytes.size() + 4095) / 4096 + 1) * 4096, 0);
  // 0x62 bytes cover everything up to SecurityCookie (0x58 to 0x60), but only two bytes of
  // SEHandlerTable at 0x60.
  const uint64_t structure = bytes.size() - 0x62;
  test::Put32(bytes, structure, 0x140);
  test::Put64(bytes, structure + 0x58, 0x140003000);
  // This first open only finds where the data directory and .data lie in this file.
  Document probe = Open(bytes);
  const auto layout = LocateHeaders(probe.image);
  ASSERT_TRUE(layout);
  // The last section takes every address above it.
  const uint32_t rva = static_cast<uint32_t>(kDataRva + (structure - RvaToOffset(probe.image, kDataRva)));
  // Entry 10 of the data directory, at 10 × 8 = 80 bytes, is the load configuration; its RVA now
  // points at the cut structure.
  test::Put32(bytes, layout->dataDirectories + 80, rva);

  Document doc = Open(bytes);
  // The padded size equals the file size, so no padding lies past the data and reading truly ends
  // at the end of the file.
  ASSERT_EQ(doc.image.PaddedSize(), bytes.size());
  ASSERT_TRUE(Show(doc, u"DIRECTORY_ENTRY_LOAD_CONFIG"));
  // 18 rows, through SecurityCookie. SEHandlerTable cannot be read whole, so the walk stops there
  // although Size says 0x140.
  EXPECT_EQ(doc.upper.VisibleCount(), 18u);
  EXPECT_EQ(Cell(doc, 17, kValue), u"0000000140003000");
}

TEST(LoadConfigView, NoStructureNoRows) {
  Document doc = Open(LoadConfigImage(false, 0x40).Build());
  const auto layout = LocateHeaders(doc.image);
  ASSERT_TRUE(layout);
  // The loaded image is patched directly, so the selection that follows sees an RVA outside every
  // section. The view keeps its four columns but has no rows.
  doc.image.WriteLE(layout->dataDirectories + 80, 4, 0x7FFFFFF0);  // far outside the file
  ASSERT_TRUE(Show(doc, u"DIRECTORY_ENTRY_LOAD_CONFIG"));
  EXPECT_EQ(doc.upper.VisibleCount(), 0u);
  EXPECT_EQ(doc.upper.Columns().size(), 4u);
}

TEST(LoadConfigView, ChildNodesFollowTheirFieldsOnceAndInRowOrder) {
  const Offsets& o = kPe32;
  LoadConfigImage lc(false, o.fullSize);
  // The fields are set in scrambled order, so the check below shows that the children follow field
  // row order, not the order of these calls.
  lc.Pointer(o.ehTable, 0x2400)
      .Pointer(o.volatileMetadata, 0x2300)
      .Pointer(o.enclave, 0x2280)
      .Field(o.dvrtOffset, 4, 0x10)
      .Count(o.longJumpCount, 1)
      .Count(o.iatCount, 1)
      .Count(o.guardCFFunctionCount, 1)
      .Count(o.seHandlerCount, 1)
      .Pointer(o.guardCFFunctionTable, 0x2500)  // a table without its count brings no node
      .Count(o.ehCount, 0);
  Document doc = Open(lc.Build());
  ASSERT_TRUE(Show(doc, u"DIRECTORY_ENTRY_LOAD_CONFIG"));
  const std::vector<std::u16string> expected = {
      u"Safe SEH",          u"Guard Function (GFIDS)", u"Guarded Taken IAT", u"Guarded Long Jump",
      u"Dynamic Value Reloc Table", u"Enclave Configuration", u"Volatile Metadata", u"Guarded EH Continuation"};
  EXPECT_EQ(ChildrenOf(doc, u"DIRECTORY_ENTRY_LOAD_CONFIG"), expected);
  for (const auto& label : expected) EXPECT_EQ(doc.tree.Node(doc.tree.Find(label)).icon, 12) << Utf16ToUtf8(label);
  // Row 46 is GuardEHContinuationCount, left at zero; it is grey-marked, while the Guarded EH
  // Continuation child still appears.
  EXPECT_EQ(Mark(doc, 46), kGreyMark);

  // Shown again: the view is rebuilt, the children are not added twice.
  const size_t nodes = doc.tree.Count();
  ASSERT_TRUE(Show(doc, u"Safe SEH"));
  ASSERT_TRUE(Show(doc, u"DIRECTORY_ENTRY_LOAD_CONFIG"));
  EXPECT_EQ(doc.tree.Count(), nodes);
  EXPECT_EQ(ChildrenOf(doc, u"DIRECTORY_ENTRY_LOAD_CONFIG"), expected);
}

TEST(LoadConfigView, ChildNodesOnlyForFieldsWithinSize) {
  // Size 0x48 ends right after SEHandlerCount at 0x44, so the GFIDS count at 0x54 and GuardFlags
  // at 0x58 lie outside it. Neither brings a child node, although both are set in the bytes.
  LoadConfigImage lc(false, 0x48);  // up to SEHandlerCount
  lc.Count(kPe32.seHandlerCount, 2).Count(kPe32.guardCFFunctionCount, 5).Field(kPe32.guardFlags, 4, 0x500);
  Document doc = Open(lc.Build());
  ASSERT_TRUE(Show(doc, u"DIRECTORY_ENTRY_LOAD_CONFIG"));
  EXPECT_EQ(ChildrenOf(doc, u"DIRECTORY_ENTRY_LOAD_CONFIG"), std::vector<std::u16string>{u"Safe SEH"});
}

TEST(LoadConfigView, ASecondFileWithoutGuardFlagsShowsNoFlagBlock) {
  LoadConfigImage first(true, 0x140);
  first.Field(kPe64.guardFlags, 4, 0x10500);
  // The first of two files loaded into the same document, so anything the flag block leaves behind
  // would show in the second view.
  Document doc = Open(first.Build());
  ASSERT_TRUE(Show(doc, u"DIRECTORY_ENTRY_LOAD_CONFIG"));
  ASSERT_EQ(Cell(doc, 53, kMember), u"GuardFlags:");

  LoadConfigImage second(true, 0x90);
  second.Field(kPe64.guardFlags, 4, 0x10500);  // present in the bytes, beyond Size
  // LoadDocument replaces the image in the existing document instead of creating a new one.
  LoadDocument(doc, u"second.exe", second.Build());
  ASSERT_TRUE(Show(doc, u"DIRECTORY_ENTRY_LOAD_CONFIG"));
  // The 24 field rows that Size 0x90 allows, with no flag block.
  EXPECT_EQ(doc.upper.VisibleCount(), 24u);
  // GuardFlags beyond Size counts as absent, so the reader returns 0.
  EXPECT_EQ(LoadConfigGuardFlags(doc.image), 0u);
}

TEST(LoadConfigView, FieldCellsAreEditableInTheirWidths) {
  LoadConfigImage lc(true, 0x140);
  Document doc = Open(lc.Build());
  ASSERT_TRUE(Show(doc, u"DIRECTORY_ENTRY_LOAD_CONFIG"));
  const auto at = LocateLoadConfig(doc.image);
  ASSERT_TRUE(at);
  // Row 23 is GuardCFFunctionCount at PE32+ offset 0x88 and is 8 bytes wide, so sixteen digits
  // write the whole value.
  EXPECT_TRUE(WriteCellValue(doc, ListId::Upper, 23, kValue, u"1122334455667788"));
  EXPECT_EQ(doc.image.U64(at->offset + 0x88), 0x1122334455667788u);
  // Row 38 is the 2-byte section number: 0x12345 is cut to its low 16 bits, 0x2345, and the two
  // bytes after it stay zero.
  EXPECT_TRUE(WriteCellValue(doc, ListId::Upper, 38, kValue, u"12345"));
  EXPECT_EQ(doc.image.U16(at->offset + 0xE4), 0x2345u);
  EXPECT_EQ(doc.image.U16(at->offset + 0xE6), 0u);
  // The comment column takes no edits.
  EXPECT_FALSE(WriteCellValue(doc, ListId::Upper, 23, kComment, u"1"));
}

// ---- guard tables -----------------------------------------------------------

TEST(GuardTables, SafeSehEntriesAreVirtualAddresses) {
  LoadConfigImage lc(false, 0x48);
  // Safe SEH entries are RVAs shown as virtual addresses: 0x1000 plus the image base appears as
  // 00401000.
  lc.Pointer(kPe32.seHandlerTable, 0x2400).Count(kPe32.seHandlerCount, 2).Place(0x2400, Words({0x1000, 0x1230}));
  Document doc = Open(lc.Build());
  ASSERT_TRUE(Show(doc, u"Safe SEH"));
  EXPECT_EQ(doc.nodeId, 0x112);
  EXPECT_EQ(Titles(doc), (std::vector<std::u16string>{u"Indx", u"Table Handler"}));
  EXPECT_EQ(doc.upper.Columns()[1].width, 150);
  EXPECT_EQ(Column(doc, 1), (std::vector<std::u16string>{u"00401000", u"00401230"}));
}

struct StrideCase {
  const char* name;
  uint32_t guardFlags;
  // The byte width of one table entry: 4 is a bare RVA, and anything wider carries metadata that
  // appears in an Info column.
  unsigned stride;
  // Names the case in test listings instead of dumping its bytes.
  friend void PrintTo(const StrideCase& c, std::ostream* os) { *os << c.name; }
};

class GuardTableStrides : public ::testing::TestWithParam<StrideCase> {};

// Each of the four guard tables, with entries of the width GuardFlags gives.
TEST_P(GuardTableStrides, EntriesStepTheirFullWidth) {
  const StrideCase& c = GetParam();
  struct Table {
    std::u16string_view label;
    uint32_t tableField, countField;
    int32_t nodeId;
    std::u16string_view column;
  };
  const Table tables[] = {
      {u"Guard Function (GFIDS)", kPe64.guardCFFunctionTable, kPe64.guardCFFunctionCount, 0x113, u"CFG call targets"},
      {u"Guarded Taken IAT", kPe64.iatTable, kPe64.iatCount, 0x114, u"Table Handler"},
      {u"Guarded Long Jump", kPe64.longJumpTable, kPe64.longJumpCount, 0x115, u"Table Handler"},
      {u"Guarded EH Continuation", kPe64.ehTable, kPe64.ehCount, 0x116, u"Table Handler"},
  };
  for (const Table& t : tables) {
    LoadConfigImage lc(true, 0x140);
    // Three entries at 0x2400, each stride bytes apart, with metadata 1, 2 and 8; the last RVA,
    // 0x1FFF, only reads back right if every entry steps the full stride.
    lc.Field(kPe64.guardFlags, 4, c.guardFlags)
        .Pointer(t.tableField, 0x2400)
        .Count(t.countField, 3)
        .Place(0x2400, GuardEntries({0x1010, 0x1020, 0x1FFF}, c.stride, {1, 2, 0x8}));
    Document doc = Open(lc.Build());
    ASSERT_TRUE(Show(doc, t.label)) << Utf16ToUtf8(t.label);
    EXPECT_EQ(doc.nodeId, t.nodeId);
    std::vector<std::u16string> titles = {u"Indx", std::u16string(t.column)};
    // Only entries wider than the RVA have metadata, so the Info column exists only for strides
    // above 4.
    if (c.stride > 4) titles.push_back(u"Info");
    EXPECT_EQ(Titles(doc), titles);
    EXPECT_EQ(Column(doc, 1), (std::vector<std::u16string>{u"0000000140001010", u"0000000140001020",
                                                           u"0000000140001FFF"}))
        << Utf16ToUtf8(t.label);
    if (c.stride > 4) {
      EXPECT_EQ(Column(doc, 2), (std::vector<std::u16string>{u"1", u"2", u"8"}));
    }
  }
}

// With the same low bits 0x500 in every case, the top four bits of GuardFlags set the width: 0x1
// gives 5, 0x2 gives 6 and 0xF gives 19, that is 4 plus the top nibble.
INSTANTIATE_TEST_SUITE_P(Strides, GuardTableStrides,
                         ::testing::Values(StrideCase{"Four", 0x00000500, 4}, StrideCase{"Five", 0x10000500, 5},
                                           StrideCase{"Six", 0x20000500, 6}, StrideCase{"Nineteen", 0xF0000500, 19}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(GuardTables, WithoutGuardFlagsOnlyTheColumns) {
  LoadConfigImage lc(false, kPe32.fullSize);
  // Table and count are set, but GuardFlags stays zero, so the view shows only its columns.
  lc.Pointer(kPe32.guardCFFunctionTable, 0x2400).Count(kPe32.guardCFFunctionCount, 2)
      .Place(0x2400, Words({0x1000, 0x1010}));
  Document doc = Open(lc.Build());
  ASSERT_TRUE(Show(doc, u"Guard Function (GFIDS)"));
  EXPECT_EQ(Titles(doc), (std::vector<std::u16string>{u"Indx", u"CFG call targets"}));
  EXPECT_EQ(doc.upper.VisibleCount(), 0u);
}

TEST(GuardTables, ATableWithoutACountAndACountWithoutATableShowNothing) {
  LoadConfigImage lc(false, kPe32.fullSize);
  lc.Field(kPe32.guardFlags, 4, 0x10400500)
      .Pointer(kPe32.ehTable, 0x2400)  // the node exists, the count is 0
      .Count(kPe32.guardCFFunctionCount, 4)  // no table pointer
      .Place(0x2400, GuardEntries({0x1000}, 5));
  Document doc = Open(lc.Build());
  ASSERT_TRUE(Show(doc, u"Guarded EH Continuation"));
  // A table pointer with a zero count gives no rows.
  EXPECT_EQ(doc.upper.VisibleCount(), 0u);
  ASSERT_TRUE(Show(doc, u"Guard Function (GFIDS)"));
  // A count of 4 without a table pointer gives no rows either.
  EXPECT_EQ(doc.upper.VisibleCount(), 0u);
}

TEST(GuardTables, AHostileCountEndsAtTheFirstUnreadableEntry) {
  LoadConfigImage lc(true, 0x140);
  // The table starts 8 bytes before the end of .data, the last section.
  const uint32_t tableRva = kDataRva + test::kSectionBytes - 8;
  lc.Field(kPe64.guardFlags, 4, 0x500)
      .Pointer(kPe64.guardCFFunctionTable, tableRva)
      .Count(kPe64.guardCFFunctionCount, ~uint64_t{0})
      .Place(tableRva, Words({0x1000, 0x1004}));
  const Bytes bytes = lc.Build();
  Document doc = Open(bytes);
  ASSERT_TRUE(Show(doc, u"Guard Function (GFIDS)"));
  // The two entries, then the zero padding up to the page end, then nothing.
  const uint64_t padded = doc.image.PaddedSize();
  const uint64_t tableOffset = RvaToOffset(doc.image, tableRva);
  // GuardFlags 0x500 has no top bits, so entries are 4 bytes wide and the rows are every 4-byte
  // slot from the table to the padded end.
  EXPECT_EQ(doc.upper.VisibleCount(), (padded - tableOffset) / 4);
  // Row 1 is the second placed entry, read past the end of .data's own bytes.
  EXPECT_EQ(Cell(doc, 1, 1), u"0000000140001004");
}

TEST(GuardTables, EntryCellsWriteTheRvaAndTheMetadataByte) {
  LoadConfigImage lc(false, kPe32.fullSize);
  lc.Field(kPe32.guardFlags, 4, 0x10000500)
      .Pointer(kPe32.guardCFFunctionTable, 0x2400)
      .Count(kPe32.guardCFFunctionCount, 2)
      .Place(0x2400, GuardEntries({0x1000, 0x1010}, 5, {1, 2}));
  Document doc = Open(lc.Build());
  ASSERT_TRUE(Show(doc, u"Guard Function (GFIDS)"));
  const uint64_t table = RvaToOffset(doc.image, 0x2400);
  // Entries are 5 bytes wide: the second entry's RVA sits at table+5 and its metadata byte at
  // table+9. Writing the virtual address 00401234 stores the RVA 0x1234.
  EXPECT_TRUE(WriteCellValue(doc, ListId::Upper, 1, 1, u"00401234"));
  EXPECT_EQ(doc.image.U32(table + 5), 0x1234u);
  EXPECT_TRUE(WriteCellValue(doc, ListId::Upper, 1, 2, u"6"));
  EXPECT_EQ(doc.image.U8(table + 9), 6u);
  // The first entry stays untouched by writes to the second.
  EXPECT_EQ(doc.image.U32(table), 0x1000u);
}

// ---- dynamic value relocations ----------------------------------------------

TEST(DynamicValueRelocTable, HeaderAndVersion1Entries) {
  const Offsets& o = kPe64;
  LoadConfigImage lc(true, 0x140);
  // In .data (section 3) at offset 0x40: Version 1, Size 0x1C, then two entries.
  Bytes table = Words({1, 0x1C});
  const Bytes first = {3, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};          // symbol 3, no blocks
  const Bytes second = {0x99, 0, 0, 0, 0, 0, 0, 0, 4, 0, 0, 0, 0xAA, 0xBB, 0xCC, 0xDD};  // unnamed symbol, 4 bytes
  table.insert(table.end(), first.begin(), first.end());
  table.insert(table.end(), second.begin(), second.end());
  // Offset 0x40 in section 3 is kDataRva + 0x40, where the table is placed; without GuardFlags
  // 0x100 the view would show no rows, as the next test checks.
  lc.Field(o.guardFlags, 4, 0x100).Field(o.dvrtOffset, 4, 0x40).Field(o.dvrtSection, 2, 3).Place(kDataRva + 0x40, table);
  Document doc = Open(lc.Build());
  ASSERT_TRUE(Show(doc, u"Dynamic Value Reloc Table"));
  EXPECT_EQ(doc.nodeId, 0x119);
  EXPECT_EQ(Titles(doc), (std::vector<std::u16string>{u"Indx", u"Member", u"Value", u"Comment"}));
  // The header's two rows, a blank separator, then two rows for each entry.
  EXPECT_EQ(Column(doc, kMember), (std::vector<std::u16string>{u"Version", u"Size", u"", u"Symbol", u"BaseRelocSize",
                                                               u"Symbol", u"BaseRelocSize"}));
  EXPECT_EQ(Cell(doc, 0, kValue), u"00000001");
  EXPECT_EQ(Cell(doc, 1, kValue), u"0000001C");
  // PE32+ entries have an 8-byte Symbol, so sixteen digits.
  EXPECT_EQ(Cell(doc, 3, kValue), u"0000000000000003");
  EXPECT_EQ(Cell(doc, 3, kComment), u"IMAGE_DYNAMIC_RELOCATION_GUARD_IMPORT_CONTROL_TRANSFER");
  // 0x99 matches no known symbol, so the comment is empty.
  EXPECT_EQ(Cell(doc, 5, kComment), u"");
  EXPECT_EQ(Cell(doc, 6, kValue), u"00000004");
  EXPECT_TRUE(WriteCellValue(doc, ListId::Upper, 1, kValue, u"20"));
  // Row 1 is Size, four bytes after Version at the start of the table.
  EXPECT_EQ(doc.image.U32(RvaToOffset(doc.image, kDataRva + 0x44)), 0x20u);
}

TEST(DynamicValueRelocTable, BadSectionNumberOrNoGuardFlagsShowOnlyTheColumns) {
  struct Case {
    uint32_t guardFlags;
    uint16_t section;
  };
  // Section 4 past the last, section 0, and a GuardFlags of zero each leave only the columns.
  for (const Case c : {Case{0x100, 4}, Case{0x100, 0}, Case{0, 3}}) {
    LoadConfigImage lc(false, kPe32.fullSize);
    lc.Field(kPe32.guardFlags, 4, c.guardFlags).Field(kPe32.dvrtOffset, 4, 0x40).Field(kPe32.dvrtSection, 2, c.section)
        .Place(kDataRva + 0x40, Words({1, 0}));
    Document doc = Open(lc.Build());
    ASSERT_TRUE(Show(doc, u"Dynamic Value Reloc Table"));
    EXPECT_EQ(doc.upper.Columns().size(), 4u);
    EXPECT_EQ(doc.upper.VisibleCount(), 0u) << c.section;
  }
}

TEST(DynamicValueRelocTable, AnEntrySizeBeyondTheTableEndsTheWalk) {
  LoadConfigImage lc(false, kPe32.fullSize);
  // Size 0x10 holds one 8-byte PE32 entry whose BaseRelocSize runs far past it.
  lc.Field(kPe32.guardFlags, 4, 0x100).Field(kPe32.dvrtOffset, 4, 0x40).Field(kPe32.dvrtSection, 2, 3)
      .Place(kDataRva + 0x40, Words({1, 0x10, 5, 0xFFFFFFF0, 6, 0}));
  Document doc = Open(lc.Build());
  ASSERT_TRUE(Show(doc, u"Dynamic Value Reloc Table"));
  EXPECT_EQ(Column(doc, kMember), (std::vector<std::u16string>{u"Version", u"Size", u"", u"Symbol", u"BaseRelocSize"}));
  EXPECT_EQ(Cell(doc, 3, kComment), u"IMAGE_DYNAMIC_RELOCATION_GUARD_SWITCHTABLE_BRANCH");
}

// ---- enclave configuration --------------------------------------------------

Bytes EnclaveBytes(bool is64, uint32_t policy, uint32_t enclaveFlags, uint32_t imports = 0) {
  // An enclave configuration of 0x50 bytes. In PE32 EnclaveSize is 4 bytes, so NumberOfThreads and
  // EnclaveFlags sit four bytes earlier and the Size field is 0x4C.
  Bytes b(0x50, 0);
  test::Put32(b, 0x00, is64 ? 0x50 : 0x4C);
  test::Put32(b, 0x04, 0x4C);
  test::Put32(b, 0x08, policy);
  test::Put32(b, 0x0C, imports);
  // The import list at RVA 0x2600, with 0x50 bytes per entry, matching where EnclaveImports is
  // placed.
  test::Put32(b, 0x10, 0x2600);
  test::Put32(b, 0x14, 0x50);
  // Distinct bytes in FamilyID and ImageID, so the hex dump of each 16-byte field can be checked
  // in order.
  for (uint8_t i = 0; i < 16; ++i) b[0x18 + i] = static_cast<uint8_t>(0xA0 + i);
  for (uint8_t i = 0; i < 16; ++i) b[0x28 + i] = i;
  test::Put32(b, 0x38, 7);
  test::Put32(b, 0x3C, 9);
  if (is64) {
    test::Put64(b, 0x40, 0x123456789);
    test::Put32(b, 0x48, 16);
    test::Put32(b, 0x4C, enclaveFlags);
  } else {
    test::Put32(b, 0x40, 0x10000000);
    test::Put32(b, 0x44, 16);
    test::Put32(b, 0x48, enclaveFlags);
  }
  return b;
}

// Two IMAGE_ENCLAVE_IMPORT entries of 0x50 bytes at 0x2600: family-ID match of
// "vertdll.dll", then an unknown match type without a name.
Bytes EnclaveImports() {
  // 0xC0 bytes: two 0x50-byte entries, then the name text at 0xB0.
  Bytes b(0xC0, 0);
  test::Put32(b, 0x00, 3);
  // The first entry's name RVA is 0x2600 + 0xB0, where the string below is copied.
  test::Put32(b, 0x48, 0x26B0);
  // The second entry's match type at 0x50; it has no name RVA.
  test::Put32(b, 0x50, 9);
  const std::string name = "vertdll.dll";
  std::copy(name.begin(), name.end(), b.begin() + 0xB0);
  return b;
}

TEST(EnclaveConfiguration, FieldsAtTheOffsetsOfEachLayout) {
  for (bool is64 : {false, true}) {
    LoadConfigImage lc(is64, OffsetsOf(is64).fullSize);
    lc.Pointer(OffsetsOf(is64).enclave, 0x2400)
        .Place(0x2400, EnclaveBytes(is64, 1, 1, 2))
        .Place(0x2600, EnclaveImports());
    Document doc = Open(lc.Build());
    ASSERT_TRUE(Show(doc, u"Enclave Configuration"));
    EXPECT_EQ(doc.nodeId, 0x118);
    EXPECT_EQ(Cell(doc, 3, kValue), u"00000002");
    const std::vector<std::u16string> members = {
        u"Size", u"MinimumRequiredConfigSize", u"PolicyFlags", u"NumberOfImports", u"ImportList", u"ImportEntrySize",
        u"FamilyID", u"ImageID", u"ImageVersion", u"SecurityVersion", u"EnclaveSize", u"NumberOfThreads",
        u"EnclaveFlags", u"", u"PolicyFlags:", u"   Enclave permits debugging", u"", u"EnclaveFlags:",
        u"   Image suitable for primary image in enclave", u"", u"Imports:", u"   vertdll.dll", u"   "};
    // The 13 fields, then the policy and enclave flag blocks, then one row per import; the unnamed
    // import shows only its indent.
    EXPECT_EQ(Column(doc, kMember), members);
    EXPECT_EQ(Cell(doc, 4, kValue), u"00002600");
    EXPECT_EQ(Cell(doc, 6, kValue), u"A0 A1 A2 A3 A4 A5 A6 A7 A8 A9 AA AB AC AD AE AF");
    EXPECT_EQ(Cell(doc, 7, kValue), u"00 01 02 03 04 05 06 07 08 09 0A 0B 0C 0D 0E 0F");
    // EnclaveSize is pointer-wide: 8 bytes in PE32+ and 4 bytes in PE32.
    EXPECT_EQ(Cell(doc, 10, kValue), is64 ? u"0000000123456789" : u"10000000");
    EXPECT_EQ(Cell(doc, 11, kValue), u"00000010");
    EXPECT_EQ(Cell(doc, 12, kValue), u"00000001");
    // Row 18 is the enclave flag row, and its Indx equals its position.
    EXPECT_EQ(doc.upper.IndexAt(18), 18);
    // Import rows show the match type as their value.
    EXPECT_EQ(Cell(doc, 21, kValue), u"00000003");
    EXPECT_EQ(Cell(doc, 21, kComment), u"IMAGE_ENCLAVE_IMPORT_MATCH_FAMILY_ID");
    EXPECT_EQ(Cell(doc, 22, kComment), u"");
  }
}

TEST(EnclaveConfiguration, ImportsEndAtTheFirstUnreadableEntryOrWhenTooNarrow) {
  struct Case {
    uint32_t count, entrySize;
    size_t rows;
  };
  // 22 fields and flag rows, then a blank row, "Imports:" and one row per import.
  for (const Case c : {Case{2, 0x50, 23}, Case{0xFFFFFFFF, 0x50, 0}, Case{2, 0x4B, 19}, Case{0, 0x50, 19}}) {
    Bytes enclave = EnclaveBytes(false, 1, 1, c.count);
    test::Put32(enclave, 0x14, c.entrySize);
    LoadConfigImage lc(false, kPe32.fullSize);
    lc.Pointer(kPe32.enclave, 0x2400).Place(0x2400, enclave).Place(0x2600, EnclaveImports());
    Document doc = Open(lc.Build());
    ASSERT_TRUE(Show(doc, u"Enclave Configuration"));
    if (c.rows != 0) {
      EXPECT_EQ(doc.upper.VisibleCount(), c.rows) << c.count << " " << c.entrySize;
      continue;
    }
    // A hostile count: the entries run on through the zeros of .rdata and .data up to the end of the file.
    const uint64_t end = doc.image.PaddedSize();
    // 21 rows come before the first import. An entry is listed while its first 0x4C bytes fit
    // before the padded end, which gives floor((end - 0x4C - start) / 0x50) + 1 entries.
    EXPECT_EQ(doc.upper.VisibleCount(), 21 + (end - 0x4C - RvaToOffset(doc.image, 0x2600)) / 0x50 + 1);
  }
}

TEST(EnclaveConfiguration, PolicyAndFlagTexts) {
  struct Case {
    uint32_t policy, flags;
    std::vector<std::u16string> tail;
  };
  // Only some values print a text: policy 0 prints the no-debugging line, policy 2 and 3 print
  // nothing, and enclave flags 3 still print the primary-image line.
  const Case cases[] = {
      {0, 0, {u"", u"PolicyFlags:", u"   Enclave does not permit debugging", u"", u"EnclaveFlags:"}},
      {2, 2, {u"", u"PolicyFlags:", u"", u"EnclaveFlags:"}},
      {3, 3, {u"", u"PolicyFlags:", u"", u"EnclaveFlags:", u"   Image suitable for primary image in enclave"}},
  };
  for (const Case& c : cases) {
    LoadConfigImage lc(true, kPe64.fullSize);
    lc.Pointer(kPe64.enclave, 0x2400).Place(0x2400, EnclaveBytes(true, c.policy, c.flags));
    Document doc = Open(lc.Build());
    ASSERT_TRUE(Show(doc, u"Enclave Configuration"));
    const auto members = Column(doc, kMember);
    ASSERT_GE(members.size(), 13u);
    // Everything from row 13 on, after the 13 fields.
    EXPECT_EQ(std::vector<std::u16string>(members.begin() + 13, members.end()), c.tail) << c.policy;
  }
}

// ---- volatile metadata ------------------------------------------------------

Bytes VolatileBytes(uint32_t accessRva, uint32_t accessSize, uint32_t rangeRva, uint32_t rangeSize) {
  // Size 0x18, a zero word that the two 16-bit versions overwrite, then the RVA and byte size of
  // each table.
  Bytes b = Words({0x18, 0, accessRva, accessSize, rangeRva, rangeSize});
  test::Put16(b, 4, 1);
  test::Put16(b, 6, 2);
  return b;
}

TEST(VolatileMetadata, FieldsChildNodesAndBothTables) {
  LoadConfigImage lc(true, kPe64.fullSize);
  lc.Pointer(kPe64.volatileMetadata, 0x2400)
      .Place(0x2400, VolatileBytes(0x2500, 12, 0x2600, 16))
      .Place(0x2500, Words({0x1000, 0x1008, 0x3000}))
      .Place(0x2600, Words({0x2000, 0x10, 0x3000, 0x20}));
  Document doc = Open(lc.Build());
  ASSERT_TRUE(Show(doc, u"Volatile Metadata"));
  // The same id as the Dynamic Value Reloc Table node; the last test depends on this shared id.
  EXPECT_EQ(doc.nodeId, 0x119);
  EXPECT_EQ(Column(doc, kMember),
            (std::vector<std::u16string>{u"Size", u"Min Version", u"Max Version", u"VolatileAccessTable",
                                         u"VolatileAccessTableSize", u"VolatileRangeInfoTable",
                                         u"VolatileRangeInfoTableSize"}));
  EXPECT_EQ(Column(doc, kValue), (std::vector<std::u16string>{u"00000018", u"0001", u"0002", u"00002500", u"0000000C",
                                                              u"00002600", u"00000010"}));
  EXPECT_EQ(ChildrenOf(doc, u"Volatile Metadata"),
            (std::vector<std::u16string>{u"Volatile Access Table", u"Volatile Info Table"}));
  // Shown a second time; the two children must not be added again.
  ASSERT_TRUE(Show(doc, u"Volatile Metadata"));
  EXPECT_EQ(ChildrenOf(doc, u"Volatile Metadata").size(), 2u);

  ASSERT_TRUE(Show(doc, u"Volatile Access Table"));
  EXPECT_EQ(doc.nodeId, 0x11A);
  EXPECT_EQ(Titles(doc), (std::vector<std::u16string>{u"Indx", u"Address"}));
  // A table size of 12 holds three 4-byte RVAs.
  EXPECT_EQ(Column(doc, 1), (std::vector<std::u16string>{u"0000000140001000", u"0000000140001008",
                                                         u"0000000140003000"}));

  ASSERT_TRUE(Show(doc, u"Volatile Info Table"));
  EXPECT_EQ(doc.nodeId, 0x11B);
  EXPECT_EQ(Titles(doc), (std::vector<std::u16string>{u"Indx", u"Range From", u"Range To"}));
  // A table size of 16 holds two pairs of RVA and size; Range To is the start plus the size, e.g.
  // 0x2000 + 0x10.
  EXPECT_EQ(Column(doc, 1), (std::vector<std::u16string>{u"0000000140002000", u"0000000140003000"}));
  EXPECT_EQ(Column(doc, 2), (std::vector<std::u16string>{u"0000000140002010", u"0000000140003020"}));
  // The end is stored as a size.
  EXPECT_TRUE(WriteCellValue(doc, ListId::Upper, 1, 2, u"0000000140003100"));
  // 0x140003100 minus the start 0x140003000 gives 0x100, written into the second pair's size field
  // at +12.
  EXPECT_EQ(doc.image.U32(RvaToOffset(doc.image, 0x2600) + 12), 0x100u);
}

TEST(VolatileMetadata, TablesSmallerThanOneEntryHaveNoRows) {
  LoadConfigImage lc(false, kPe32.fullSize);
  // Access size 3 is under one 4-byte entry and info size 7 is under one 8-byte pair, so neither
  // table gets rows.
  lc.Pointer(kPe32.volatileMetadata, 0x2400)
      .Place(0x2400, VolatileBytes(0x2500, 3, 0x2600, 7))
      .Place(0x2500, Words({0x1000}))
      .Place(0x2600, Words({0x1000, 4}));
  Document doc = Open(lc.Build());
  ASSERT_TRUE(Show(doc, u"Volatile Access Table"));
  EXPECT_EQ(doc.upper.VisibleCount(), 0u);
  ASSERT_TRUE(Show(doc, u"Volatile Info Table"));
  EXPECT_EQ(doc.upper.VisibleCount(), 0u);
}

TEST(VolatileMetadata, Pe32AddressesAreTheLow32Bits) {
  LoadConfigImage lc(false, kPe32.fullSize);
  lc.Pointer(kPe32.volatileMetadata, 0x2400)
      .Place(0x2400, VolatileBytes(0x2500, 4, 0x2600, 8))
      .Place(0x2500, Words({0xFFC00010}))
      .Place(0x2600, Words({0x1000, 0x20}));
  Document doc = Open(lc.Build());
  ASSERT_TRUE(Show(doc, u"Volatile Access Table"));
  // 0xFFC00010 plus the base 0x400000 wraps in 32 bits to 0x10.
  EXPECT_EQ(Column(doc, 1), std::vector<std::u16string>{u"00000010"});
  ASSERT_TRUE(Show(doc, u"Volatile Info Table"));
  // Range To is 0x400000 + 0x1000 + 0x20.
  EXPECT_EQ(Column(doc, 2), std::vector<std::u16string>{u"00401020"});
}

// ---- the shared NodeId ------------------------------------------------------

TEST(LoadConfigSharedNodeId, FilterRebuildsTheViewOfTheSelectedLabel) {
  LoadConfigImage lc(true, kPe64.fullSize);
  lc.Field(kPe64.guardFlags, 4, 0x100)
      .Field(kPe64.dvrtOffset, 4, 0x40)
      .Field(kPe64.dvrtSection, 2, 3)
      .Place(kDataRva + 0x40, Words({1, 0}))
      .Pointer(kPe64.volatileMetadata, 0x2400)
      .Place(0x2400, VolatileBytes(0, 0, 0, 0));
  Document doc = Open(lc.Build());
  ASSERT_TRUE(Show(doc, u"Dynamic Value Reloc Table"));
  // The filter matches Member text and keeps only the Version row of the reloc table view.
  ChangeFilter(doc, ListId::Upper, u"Version");
  EXPECT_EQ(Column(doc, kMember), std::vector<std::u16string>{u"Version"});

  // The tree moves to the other node of the same NodeId before the list is rebuilt.
  doc.tree.SetSelected(doc.tree.Find(u"Volatile Metadata"));
  // The shared id no longer decides which view is built: the rebuild follows the selected label,
  // so the Volatile Metadata rows are filtered.
  ChangeFilter(doc, ListId::Upper, u"Version");
  EXPECT_EQ(Column(doc, kMember), (std::vector<std::u16string>{u"Min Version", u"Max Version"}));
  ChangeFilter(doc, ListId::Upper, u"");
  // An empty filter brings back all seven Volatile Metadata rows.
  EXPECT_EQ(doc.upper.VisibleCount(), 7u);
}

}  // namespace
}  // namespace torv
