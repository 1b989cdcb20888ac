/*
 * Exercises the Section Headers node. The upper list shows one row per section header, with orange
 * marks on suspect fields. Selecting a row fills the lower list with the resolved name, entropy,
 * MD5, first bytes and decoded characteristics, and DumpRegionFor and WriteCellValue act on the
 * same rows. Images come from PeBuilder, mostly the five-section Ordinary layout, and are patched
 * in place at offsets derived from SectionTable before ShowSections loads them. Cell,
 * SelectSection and MarkedColumns turn logical indexes into visible positions or mark lookups.
 * ByteEntropy and Md5Hex are also checked on their own, including ranges outside the file.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <functional>

#include "decoders/entropy.h"
#include "decoders/section_table.h"
#include "dispatch/navigation.h"
#include "document/document.h"
#include "document/text.h"
#include "platform/platform.h"
#include "tests/support/pe_builder.h"
#include "views/views.h"

namespace torv {
namespace {

using test::Bytes;
using test::Get32;
using test::PeBuilder;
using test::Put16;
using test::Put32;
using test::SectionSpec;

// Column numbers of the lower (detail) list; column 0 is Indx.
constexpr size_t kMember = 1;
constexpr size_t kValue = 2;
constexpr size_t kComment = 3;

// Names the section and sets its data and flags; the builder chooses where it goes.
SectionSpec Section(std::string name, Bytes data, uint32_t characteristics) {
  SectionSpec s{std::move(name)};
  s.data = std::move(data);
  s.characteristics = characteristics;
  return s;
}

// The five sections of an ordinary linker output.
PeBuilder Ordinary(PeBuilder builder) {
  // The code begins with three distinct bytes, so its first-bytes row and its entropy differ from
  // a uniform fill.
  Bytes code(0x300, 0x90);
  code[0] = 0x55;
  code[1] = 0x8B;
  code[2] = 0xEC;
  return builder.AddSection(Section(".text", code, 0x60000020))
      .AddSection(Section(".rdata", Bytes(0x100, 1), 0x40000040))
      .AddSection(Section(".data", Bytes(0x80, 2), 0xC0000040))
      .AddSection(Section(".rsrc", Bytes(0x40, 3), 0x40000040))
      .AddSection(Section(".reloc", Bytes(0x20, 4), 0x42000040));
}

// Copies the bytes into the document and opens the Section Headers node, whose upper list holds
// one row per header.
Document ShowSections(const Bytes& bytes) {
  Document doc;
  LoadDocument(doc, u"test.exe", Bytes(bytes));
  SelectNode(doc, doc.tree.Find(u"Section Headers"));
  return doc;
}

// Performs the same lookup for either list: logical index to visible position, or "<no row>" when
// the index is not visible.
std::u16string Cell(const ResultList& list, int32_t index, size_t column) {
  const int64_t position = list.PositionOfIndex(index);
  return position < 0 ? u"<no row>" : list.CellText(static_cast<size_t>(position), column);
}

// Selecting a row is what fills doc.lower with that section's details.
void SelectSection(Document& doc, int32_t index) { SelectUpperRow(doc, doc.upper.PositionOfIndex(index)); }

// Collects the marked columns of one upper row of node 0x106. Every mark found must be orange, so
// a wrong colour fails even when the column list matches.
std::vector<int32_t> MarkedColumns(const Document& doc, int32_t row) {
  std::vector<int32_t> columns;
  for (int32_t column = 1; column <= 10; ++column) {
    const auto colour = doc.marks.Find(0x106, row, column);
    if (colour) {
      EXPECT_EQ(*colour, kOrangeMark);
      columns.push_back(column);
    }
  }
  return columns;
}

// Keeps the value cells of rows at or after firstIndex, in visible order. From index 6 onward
// these are the characteristic flag rows.
std::vector<std::u16string> LowerValuesFrom(const Document& doc, int32_t firstIndex) {
  std::vector<std::u16string> out;
  for (size_t p = 0; p < doc.lower.VisibleCount(); ++p)
    if (doc.lower.IndexAt(p) >= firstIndex) out.push_back(doc.lower.CellText(p, kValue));
  return out;
}

// The section table follows the 4-byte signature, the 20-byte file header and the optional header,
// whose size is the 16-bit word at nt + 20.
uint32_t SectionTable(const Bytes& b) {
  const uint32_t nt = Get32(b, 0x3C);
  return nt + 24 + test::Get16(b, nt + 20);
}

// ---- ByteEntropy and Md5Hex ------------------------------------------------

TEST(ByteEntropy, ShannonEntropyAsSixDecimals) {
  Bytes all(256);
  for (int i = 0; i < 256; ++i) all[static_cast<size_t>(i)] = static_cast<uint8_t>(i);
  Bytes halves(1000, 0);
  std::fill(halves.begin() + 500, halves.end(), 0xFF);
  Bytes quarter(4, 7);
  quarter[0] = 1;  // p = 1/4 and 3/4
  // Empty input gives 0.000000 rather than failing.
  EXPECT_EQ(ByteEntropy(std::span<const uint8_t>{}), u"0.000000");
  EXPECT_EQ(ByteEntropy(Bytes(4096, 0x41)), u"0.000000");
  // 256 bytes, each appearing once, give log2(256) = 8 bits per byte.
  EXPECT_EQ(ByteEntropy(all), u"8.000000");
  // Two values, each with p = 1/2, give exactly 1 bit.
  EXPECT_EQ(ByteEntropy(halves), u"1.000000");
  // -(1/4)log2(1/4) - (3/4)log2(3/4) = 0.5 + 0.311278 = 0.811278.
  EXPECT_EQ(ByteEntropy(quarter), u"0.811278");
}

TEST(ByteEntropy, RangeMustLieInTheFile) {
  const FileImage image(Bytes{1, 2, 3, 4});
  // Four distinct bytes, each with p = 1/4, give entropy 2.
  EXPECT_EQ(ByteEntropy(image, 0, 4), u"2.000000");
  EXPECT_EQ(ByteEntropy(image, 2, 4), u"0.000000");  // past the end, though inside the page
  // An offset of 2^64 - 1 makes offset + length wrap; this also yields zero instead of reading.
  EXPECT_EQ(ByteEntropy(image, ~uint64_t{0}, 2), u"0.000000");
}

TEST(Md5Hex, DigestOrThirtyTwoZeros) {
  const Bytes abc{'a', 'b', 'c'};
  EXPECT_EQ(Md5Hex(abc), u"900150983CD24FB0D6963F7D28E17F72");
  // An empty span yields 32 zeros, not the digest of empty input.
  EXPECT_EQ(Md5Hex(std::span<const uint8_t>{}), std::u16string(32, u'0'));
  const FileImage image{Bytes(abc)};
  EXPECT_EQ(Md5Hex(image, 0, 3), u"900150983CD24FB0D6963F7D28E17F72");
  // A range that runs past the three bytes also gives the zero string.
  EXPECT_EQ(Md5Hex(image, 1, 3), std::u16string(32, u'0'));
}

// ---- section list ----------------------------------------------------------

class SectionListOfBitness : public ::testing::TestWithParam<bool> {};

TEST_P(SectionListOfBitness, OrdinaryExecutableHasNoMarks) {
  // The same five-section image in both bitnesses must show the same rows and no marks.
  const PeBuilder builder = Ordinary(GetParam() ? PeBuilder::Pe32Plus() : PeBuilder::Pe32());
  const Bytes bytes = builder.Build();
  const Document doc = ShowSections(bytes);
  EXPECT_EQ(doc.nodeId, 0x106);
  const std::vector<std::u16string> titles = {u"Indx",        u"Name",        u"VirtualAddress", u"VirtualSize",
                                              u"RawAddress",  u"RawSize",     u"PtrToRelocs",    u"PtrToLineNums",
                                              u"NumOfRelocs", u"NumbOfLineNums", u"Characteristics"};
  ASSERT_EQ(doc.upper.Columns().size(), titles.size());
  for (size_t c = 0; c < titles.size(); ++c) {
    EXPECT_EQ(doc.upper.Columns()[c].title, titles[c]);
    // Column 0 (Indx) has width 0; every other column is 75 wide.
    EXPECT_EQ(doc.upper.Columns()[c].width, c == 0 ? 0 : 75);
  }
  ASSERT_EQ(doc.upper.VisibleCount(), 5u);
  const uint32_t table = SectionTable(bytes);
  EXPECT_EQ(Cell(doc.upper, 0, 1), u".text");
  EXPECT_EQ(Cell(doc.upper, 0, 2), u"00001000");
  EXPECT_EQ(Cell(doc.upper, 0, 3), u"00000300");
  // RawAddress is PointerToRawData, read back from the builder's layout rather than fixed.
  EXPECT_EQ(Cell(doc.upper, 0, 4), Hex8(Get32(bytes, table + 20)));
  // RawSize shows 0x400 for the 0x300 bytes of code: the header's SizeOfRawData, not the data
  // length.
  EXPECT_EQ(Cell(doc.upper, 0, 5), u"00000400");
  EXPECT_EQ(Cell(doc.upper, 0, 6), u"00000000");
  // 16-bit fields print as four hex digits.
  EXPECT_EQ(Cell(doc.upper, 0, 8), u"0000");
  EXPECT_EQ(Cell(doc.upper, 0, 10), u"60000020");
  EXPECT_EQ(Cell(doc.upper, 4, 1), u".reloc");
  EXPECT_EQ(Cell(doc.upper, 4, 10), u"42000040");
  for (int32_t row = 0; row < 5; ++row) EXPECT_TRUE(MarkedColumns(doc, row).empty()) << row;
}

INSTANTIATE_TEST_SUITE_P(Pe32AndPe32Plus, SectionListOfBitness, ::testing::Bool());

TEST(SectionList, ShowsEveryFieldOfTheHeader) {
  Bytes bytes = Ordinary(PeBuilder::Pe32()).Build();
  const uint32_t h = SectionTable(bytes);
  // Writes distinct values into the fields at header offsets 24 to 35, so each column is checked
  // against its own field.
  Put32(bytes, h + 24, 0x11223344);
  Put32(bytes, h + 28, 0x55667788);
  Put16(bytes, h + 32, 0xABCD);
  Put16(bytes, h + 34, 0x0102);
  const Document doc = ShowSections(bytes);
  EXPECT_EQ(Cell(doc.upper, 0, 6), u"11223344");
  EXPECT_EQ(Cell(doc.upper, 0, 7), u"55667788");
  EXPECT_EQ(Cell(doc.upper, 0, 8), u"ABCD");
  EXPECT_EQ(Cell(doc.upper, 0, 9), u"0102");
}

// Each case becomes one image. rawSize and rawPointerShift are patched after building, so only
// that one field breaks.
struct MarkCase {
  const char* what;
  std::string name;
  uint32_t virtualAddress, virtualSize, rawSize, characteristics;
  int32_t rawPointerShift;  // added to the laid-out PointerToRawData
  std::vector<int32_t> columns;
};

TEST(SectionList, OrangeMarksOnFaults) {
  // Characteristics also decide marks: 0xE0000020 on .text marks column 10, while 0xC0000040 on
  // .data does not. A VirtualSize of 0xFFFFFF01 marks both VirtualSize and RawSize. Names are
  // compared case-sensitively, and "CODE" is accepted.
  const std::vector<MarkCase> cases = {
      {"writable code", ".text", 0x1000, 0x200, 0x200, 0xE0000020, 0, {10}},
      {"writable data is fine", ".data", 0x1000, 0x200, 0x200, 0xC0000040, 0, {}},
      {"executable without code flag", ".text", 0x1000, 0x200, 0x200, 0xA0000000, 0, {}},
      {"virtual address off the alignment", ".text", 0x1100, 0x200, 0x200, 0x60000020, 0, {2}},
      {"raw pointer off the alignment", ".text", 0x1000, 0x200, 0x200, 0x60000020, 0x10, {4}},
      {"raw size off the alignment", ".text", 0x1000, 0x200, 0x1F0, 0x60000020, 0, {5}},
      {"raw size beyond the aligned virtual size", ".text", 0x1000, 0x200, 0x1200, 0x60000020, 0, {5}},
      {"rounding the virtual size wraps", ".text", 0x1000, 0xFFFFFF01, 0x200, 0x60000020, 0, {3, 5}},
      {"unknown name", "UPX1", 0x1000, 0x200, 0x200, 0x60000020, 0, {1}},
      {"case matters", ".TEXT", 0x1000, 0x200, 0x200, 0x60000020, 0, {1}},
      {"unprintable byte", ".te\x01t", 0x1000, 0x200, 0x200, 0x60000020, 0, {1}},
      {"empty name", "", 0x1000, 0x200, 0x200, 0x60000020, 0, {1}},
      {"Borland name", "CODE", 0x1000, 0x200, 0x200, 0x60000020, 0, {}},
  };
  for (const auto& c : cases) {
    SectionSpec s{c.name, c.virtualAddress, c.virtualSize};
    s.data = Bytes(0x200, 0xCC);
    s.characteristics = c.characteristics;
    Bytes bytes = PeBuilder::Pe32().AddSection(s).Build();
    const uint32_t h = SectionTable(bytes);
    // SizeOfRawData at header offset 16 is overwritten, and PointerToRawData at offset 20 is
    // shifted from its laid-out value.
    Put32(bytes, h + 16, c.rawSize);
    Put32(bytes, h + 20, Get32(bytes, h + 20) + static_cast<uint32_t>(c.rawPointerShift));
    const Document doc = ShowSections(bytes);
    ASSERT_EQ(doc.upper.VisibleCount(), 1u) << c.what;
    EXPECT_EQ(MarkedColumns(doc, 0), c.columns) << c.what;
  }
}

TEST(SectionList, HostileSectionCounts) {
  Bytes bytes = Ordinary(PeBuilder::Pe32()).Build();
  const uint32_t nt = Get32(bytes, 0x3C);
  // NumberOfSections is the 16-bit word at nt + 6.
  Put16(bytes, nt + 6, 0);
  Document none = ShowSections(bytes);
  EXPECT_EQ(none.nodeId, 0x106);
  EXPECT_EQ(none.upper.Columns().size(), 11u);
  EXPECT_EQ(none.upper.VisibleCount(), 0u);  // no section claimed, none shown
  // With no rows, there is no region to dump.
  EXPECT_FALSE(DumpRegionFor(none, 0).has_value());

  Put16(bytes, nt + 6, 0xFFFF);
  Document many = ShowSections(bytes);
  // Only headers that lie wholly in the file are rows.
  const uint64_t inFile = (bytes.size() - SectionTable(bytes)) / 40;
  EXPECT_EQ(many.upper.VisibleCount(), inFile);
  // The five real headers still come first.
  EXPECT_EQ(Cell(many.upper, 4, 1), u".reloc");

  // A table cut in the middle of the second header shows the first only.
  Bytes cut = Ordinary(PeBuilder::Pe32()).Build();
  // Table + 60 ends 20 bytes into the second 40-byte header.
  cut.resize(SectionTable(cut) + 60);
  Document partial = ShowSections(cut);
  EXPECT_EQ(partial.upper.VisibleCount(), 1u);
  SelectSection(partial, 0);
  // The truncation also cut off the first section's raw data, so its entropy reads as zero.
  EXPECT_EQ(Cell(partial.lower, 1, kValue), u"0.000000");  // its raw data is gone
}

// ---- section details -------------------------------------------------------

TEST(SectionDetail, OrdinaryCodeSection) {
  Bytes code(0x200, 0);
  // Control bytes and high bytes mixed with letters check how the first-bytes row renders each
  // byte.
  const char first[] = "\x1E\x1D" "Ab\x7F\x80\xFF" "cde";
  std::copy(first, first + 10, code.begin());
  Document doc = ShowSections(PeBuilder::Pe32().AddSection(Section(".text", code, 0x60000020)).Build());
  SelectSection(doc, 0);
  ASSERT_TRUE(doc.lowerExists);
  const std::vector<Column>& columns = doc.lower.Columns();
  ASSERT_EQ(columns.size(), 4u);
  EXPECT_EQ(columns[0].title, u"Indx");
  EXPECT_EQ(columns[1].title, u"Member");
  EXPECT_EQ(columns[1].width, 100);
  EXPECT_EQ(columns[2].title, u"Value");
  EXPECT_EQ(columns[2].width, 250);
  EXPECT_EQ(columns[3].title, u"Comment (Expected)");
  EXPECT_GT(columns[3].width, 250);  // sized to the long description

  EXPECT_EQ(Cell(doc.lower, 0, kMember), u"+ Section name");
  EXPECT_EQ(Cell(doc.lower, 0, kValue), u".text");
  EXPECT_EQ(Cell(doc.lower, 0, kComment),
            u"Executable machine code; the default code section produced by the Microsoft linker");
  EXPECT_EQ(Cell(doc.lower, 1, kMember), u"+ Entropy");
  EXPECT_EQ(Cell(doc.lower, 1, kValue), ByteEntropy(code));
  EXPECT_EQ(Cell(doc.lower, 2, kMember), u"+ MD5");
  EXPECT_EQ(Cell(doc.lower, 2, kValue), platform::Md5Hex(code));
  EXPECT_EQ(Cell(doc.lower, 3, kMember), u"+ First 10 Bytes");
  EXPECT_EQ(Cell(doc.lower, 3, kValue), u"1E 1D 41 62 7F 80 FF 63 64 65");
  // In the comment column 0x1D becomes '.', while 0x1E, 0x7F, 0x80, 0xFF and the letters are
  // widened unchanged.
  EXPECT_EQ(Cell(doc.lower, 3, kComment), u"\x1E.Ab\x7F\x80\xFF" u"cde");
  // Row 4 is a blank spacer and row 5 heads the flags; each flag row after it has an empty member
  // cell.
  EXPECT_EQ(Cell(doc.lower, 4, kMember), u"");
  EXPECT_EQ(Cell(doc.lower, 5, kMember), u"Characteristics:");
  EXPECT_EQ(LowerValuesFrom(doc, 6),
            (std::vector<std::u16string>{u"Executable [X]", u"Readable [R]", u"Contains executable code"}));
  EXPECT_EQ(Cell(doc.lower, 6, kMember), u"");
}

TEST(SectionDetail, CharacteristicsInTheirOrder) {
  // 0xFE0002E0 sets eleven flags, which must be listed in this fixed order.
  Document doc = ShowSections(PeBuilder::Pe32().AddSection(Section(".text", Bytes(16, 1), 0xFE0002E0)).Build());
  SelectSection(doc, 0);
  EXPECT_EQ(LowerValuesFrom(doc, 6),
            (std::vector<std::u16string>{u"Executable [X]", u"Readable [R]", u"Writeable [W]", u"Shareable in memory",
                                         u"Contains executable code", u"Discardable", u"Not cachable",
                                         u"Not pageable", u"Contains initialized data",
                                         u"Contains uninitialized data", u"Contains comments or information"}));
}

TEST(SectionDetail, PackedSectionWithoutRawData) {
  // UPX0 has a virtual size of 0x10000 but no raw data: its size and pointer are both 0.
  SectionSpec upx0{"UPX0", 0x1000, 0x10000};
  upx0.characteristics = 0xE0000080;
  upx0.sizeOfRawData = 0;
  upx0.pointerToRawData = 0;
  Document doc = ShowSections(
      PeBuilder::Pe32().AddSection(upx0).AddSection(Section("UPX1", Bytes(0x400, 0x5A), 0xE0000040)).Build());
  // Both names are unknown, so only column 1 is marked on each row.
  EXPECT_EQ(MarkedColumns(doc, 0), std::vector<int32_t>{1});
  EXPECT_EQ(MarkedColumns(doc, 1), std::vector<int32_t>{1});
  SelectSection(doc, 0);
  // An unknown name gets no description.
  EXPECT_EQ(Cell(doc.lower, 0, kComment), u"");
  EXPECT_EQ(Cell(doc.lower, 1, kValue), u"0.000000");
  EXPECT_EQ(Cell(doc.lower, 2, kValue), std::u16string(32, u'0'));
  EXPECT_EQ(doc.lower.VisibleCount(), 3u);  // no raw data: no first bytes, nothing after them
  SelectSection(doc, 1);
  // UPX1 is a uniform 0x5A fill, so its entropy is still zero, while the MD5 and first bytes come
  // from its 0x400 bytes.
  EXPECT_EQ(Cell(doc.lower, 1, kValue), u"0.000000");
  EXPECT_EQ(Cell(doc.lower, 2, kValue), platform::Md5Hex(Bytes(0x400, 0x5A)));
  EXPECT_EQ(Cell(doc.lower, 3, kValue), u"5A 5A 5A 5A 5A 5A 5A 5A 5A 5A");
}

TEST(SectionDetail, RawDataPastTheEndOfTheFile) {
  Bytes bytes = PeBuilder::Pe32().AddSection(Section(".data", Bytes(0x200, 0x33), 0xC0000040)).Build();
  const uint32_t h = SectionTable(bytes);
  const uint32_t raw = Get32(bytes, h + 20);
  Put32(bytes, h + 16, 0x10000);  // claims more than the file holds
  Document doc = ShowSections(bytes);
  SelectSection(doc, 0);
  // Measured over what the file holds of the range.
  EXPECT_EQ(Cell(doc.lower, 1, kValue), u"0.000000");
  // The MD5 equals that of the 0x200 bytes present, so the claimed range is clipped rather than
  // rejected.
  EXPECT_EQ(Cell(doc.lower, 2, kValue), platform::Md5Hex(Bytes(0x200, 0x33)));
  // DumpRegionFor uses the same clipped range; its offset is the header's PointerToRawData.
  const auto region = DumpRegionFor(doc, 0);
  ASSERT_TRUE(region.has_value());
  EXPECT_EQ(region->offset, raw);
  EXPECT_EQ(region->length, 0x200u);  // cut at the end of the file

  Put32(bytes, h + 20, static_cast<uint32_t>(bytes.size()) + 8);  // starts beyond the end
  Document beyond = ShowSections(bytes);
  SelectSection(beyond, 0);
  EXPECT_EQ(Cell(beyond.lower, 1, kValue), u"0.000000");
  EXPECT_EQ(Cell(beyond.lower, 2, kValue), std::u16string(32, u'0'));
  // When the start lies beyond the file, the first-bytes row and everything after it are dropped,
  // leaving 3 rows.
  EXPECT_EQ(beyond.lower.VisibleCount(), 3u);
  EXPECT_FALSE(DumpRegionFor(beyond, 0).has_value());

  // With both fields at 0xFFFFFFF0, their sum exceeds 32 bits and the range is treated as empty.
  Put32(bytes, h + 20, 0xFFFFFFF0);
  Put32(bytes, h + 16, 0xFFFFFFF0);  // offset + size does not fit 32 bits
  Document wrapped = ShowSections(bytes);
  SelectSection(wrapped, 0);
  EXPECT_EQ(Cell(wrapped.lower, 2, kValue), std::u16string(32, u'0'));
  EXPECT_FALSE(DumpRegionFor(wrapped, 0).has_value());
}

// ---- long names ------------------------------------------------------------

Bytes WithLongNames(std::vector<std::string> table, uint32_t symbols = 0) {
  // The names "/4" and "/16" refer to offsets in the COFF string table built from the given
  // strings; the symbol count decides where that table starts.
  return PeBuilder::Pe32()
      .AddSection(Section(".text", Bytes(0x200, 0x90), 0x60000020))
      .AddSection(Section("/4", Bytes(0x200, 1), 0x42000040))
      .AddSection(Section("/16", Bytes(0x200, 2), 0x42000040))
      .CoffStringTable(std::move(table), symbols)
      .Build();
}

// Selects the row and returns the name shown in the detail list, which is the resolved long name
// when one is found.
std::u16string DetailName(Document& doc, int32_t index) {
  SelectSection(doc, index);
  return Cell(doc.lower, 0, kValue);
}

TEST(SectionLongNames, ReadFromTheStringTable) {
  // .debug_info takes offsets 4 to 15 (11 bytes plus terminator), so .debug_abbrev starts at 16,
  // where "/16" points.
  Document doc = ShowSections(WithLongNames({".debug_info", ".debug_abbrev"}, 3));
  EXPECT_EQ(Cell(doc.upper, 1, 1), u"/4");
  // The upper list keeps the raw "/4", which is not a known name and is marked.
  EXPECT_EQ(MarkedColumns(doc, 1), std::vector<int32_t>{1});
  EXPECT_EQ(DetailName(doc, 1), u".debug_info");
  EXPECT_EQ(Cell(doc.lower, 0, kComment),
            u"Contains the primary DWARF debugging information describing program types, variables, and functions");
  EXPECT_EQ(DetailName(doc, 2), u".debug_abbrev");
  EXPECT_EQ(DetailName(doc, 0), u".text");
  // The dump still suggests the 8-byte name.
  EXPECT_EQ(DumpRegionFor(doc, 1)->suggestedName, u"/4");
}

TEST(SectionLongNames, CutToSixtyThreeCharacters) {
  // The name has 7 + 80 = 87 characters, of which the detail shows the first 63.
  const std::string longName = ".debug_" + std::string(80, 'x');
  Document doc = ShowSections(WithLongNames({longName}));
  EXPECT_EQ(DetailName(doc, 1), Utf8ToUtf16(longName.substr(0, 63)));
}

TEST(SectionLongNames, Utf8AndOtherBytes) {
  // The first name takes offsets 4..15, so "/16" names the second.
  Document doc = ShowSections(WithLongNames({"\xC3\xA9t\xC3\xA9xxxxxx", "\xE9t\xE9"}));
  EXPECT_EQ(DetailName(doc, 1), u"\u00E9t\u00E9xxxxxx");  // valid UTF-8 is decoded
  EXPECT_EQ(DetailName(doc, 2), u"\u00E9t\u00E9");   // other bytes widen one to one
}

TEST(SectionLongNames, FallBackToTheShortNameWhenTheTableIsUnsound) {
  struct Case {
    const char* what;
    // Each case breaks one part of the string table after building, and every case must leave the
    // detail showing "/4". A size of 4 covers only the size word itself, and zeroing the byte at
    // offset 4 leaves an empty string there.
    std::function<void(Bytes&, uint32_t nt, uint32_t table)> breakIt;
  };
  const std::vector<Case> cases = {
      {"no symbol table", [](Bytes& b, uint32_t nt, uint32_t) { Put32(b, nt + 12, 0); }},
      {"symbol table beyond the file",
       [](Bytes& b, uint32_t nt, uint32_t) { Put32(b, nt + 12, static_cast<uint32_t>(b.size())); }},
      {"symbols run past the file",
       [](Bytes& b, uint32_t nt, uint32_t) { Put32(b, nt + 16, 0xFFFFFFFF); }},
      {"table size too small", [](Bytes& b, uint32_t, uint32_t t) { Put32(b, t, 4); }},
      {"table size past the file", [](Bytes& b, uint32_t, uint32_t t) { Put32(b, t, 0x7FFFFFFF); }},
      {"no terminator inside the table",
       [](Bytes& b, uint32_t, uint32_t t) { Put32(b, t, 8); }},  // ".deb" then the size ends
      {"empty name", [](Bytes& b, uint32_t, uint32_t t) { b[t + 4] = 0; }},
  };
  for (const auto& c : cases) {
    Bytes bytes = WithLongNames({".debug_info"}, 2);
    const uint32_t nt = Get32(bytes, 0x3C);
    // With two symbols of 18 bytes each, the string table starts 36 bytes after
    // PointerToSymbolTable (nt + 12); its first word is the table size.
    const uint32_t table = Get32(bytes, nt + 12) + 2 * 18;
    c.breakIt(bytes, nt, table);
    Document doc = ShowSections(bytes);
    EXPECT_EQ(DetailName(doc, 1), u"/4") << c.what;
  }
}

TEST(SectionLongNames, OnlyDigitsAfterTheSlashCount) {
  Bytes bytes = WithLongNames({".debug_info"});
  // Points at the second header, named "/4".
  const uint32_t h = SectionTable(bytes) + 40;
  std::copy_n("/4x", 3, bytes.begin() + h);  // digits stop at the first other character
  Document doc = ShowSections(bytes);
  // Only "4" is parsed, so the name still resolves to .debug_info.
  EXPECT_EQ(DetailName(doc, 1), u".debug_info");
  std::copy_n("/99999999", 8, bytes.begin() + h);  // seven digits: 9999999, beyond the table
  Document far = ShowSections(bytes);
  // An unresolved name falls back to its raw 8 bytes.
  EXPECT_EQ(DetailName(far, 1), u"/9999999");
}

// ---- dump --------------------------------------------------------------------

TEST(SectionDump, NameAndRegionOfTheRow) {
  const Bytes bytes = Ordinary(PeBuilder::Pe32()).Build();
  Document doc = ShowSections(bytes);
  const uint32_t h = SectionTable(bytes);
  for (int32_t i = 0; i < 5; ++i) {
    const auto region = DumpRegionFor(doc, i);
    ASSERT_TRUE(region.has_value()) << i;
    EXPECT_EQ(region->suggestedName, Cell(doc.upper, i, 1));
    // Header i starts 40 * i bytes into the table; its region is PointerToRawData at +20 with
    // SizeOfRawData at +16 as length.
    EXPECT_EQ(region->offset, Get32(bytes, h + 40 * i + 20));
    EXPECT_EQ(region->length, Get32(bytes, h + 40 * i + 16));
  }
  EXPECT_EQ(SaveDialogSuggestion(DumpRegionFor(doc, 0)->suggestedName), u".text");
  // Logical indexes outside 0 to 4 give no region.
  EXPECT_FALSE(DumpRegionFor(doc, 5).has_value());
  EXPECT_FALSE(DumpRegionFor(doc, -1).has_value());

  // With a filter, the row's Indx still names the section.
  ChangeFilter(doc, ListId::Upper, u"reloc");
  ASSERT_EQ(doc.upper.VisibleCount(), 1u);
  // Filtering leaves only .reloc at position 0; IndexAt maps it back to logical index 4, which
  // DumpRegionFor expects.
  EXPECT_EQ(DumpRegionFor(doc, doc.upper.IndexAt(0))->suggestedName, u".reloc");
}

TEST(SectionDump, EightCharacterNamesAndUnsafeSuggestions) {
  Document doc = ShowSections(PeBuilder::Pe32()
                                  .AddSection(Section(".textbss", Bytes(0x200, 1), 0x60000020))
                                  .AddSection(Section("a:b", Bytes(0x200, 2), 0x40000040))
                                  .Build());
  // An 8-byte name with no terminator is read in full.
  EXPECT_EQ(DumpRegionFor(doc, 0)->suggestedName, u".textbss");
  EXPECT_EQ(DumpRegionFor(doc, 1)->suggestedName, u"a:b");
  // SaveDialogSuggestion gives an empty suggestion for a name containing a colon, while ".text"
  // passes unchanged.
  EXPECT_EQ(SaveDialogSuggestion(DumpRegionFor(doc, 1)->suggestedName), u"");
}

// ---- editing -----------------------------------------------------------------

TEST(SectionEdit, NameWritesAtMostEightBytes) {
  const Bytes bytes = Ordinary(PeBuilder::Pe32()).Build();
  Document doc = ShowSections(bytes);
  const uint32_t h = SectionTable(bytes);
  // Exactly eight bytes fill the field, with no terminator.
  ASSERT_TRUE(WriteCellValue(doc, ListId::Upper, 0, 1, u".textbss"));
  EXPECT_EQ(Widen(doc.image.Bytes(h, 8)), u".textbss");
  EXPECT_EQ(doc.image.U32(h + 8), 0x300u);  // VirtualSize untouched: no terminator
  EXPECT_EQ(Cell(doc.upper, 0, 1), u".textbss");

  // A shorter name writes its bytes plus one zero and leaves the rest: ".x" over ".textbss" leaves
  // "xtbss" after the zero.
  ASSERT_TRUE(WriteCellValue(doc, ListId::Upper, 0, 1, u".x"));
  EXPECT_EQ(Widen(doc.image.Bytes(h, 8)), std::u16string(u".x\0xtbss", 8));

  // An 11-character name is cut to eight bytes, and the VirtualSize of header 1 at h + 48 keeps
  // 0x100.
  ASSERT_TRUE(WriteCellValue(doc, ListId::Upper, 1, 1, u".longername"));
  EXPECT_EQ(Widen(doc.image.Bytes(h + 40, 8)), u".longern");
  EXPECT_EQ(doc.image.U32(h + 48), 0x100u);
}

TEST(SectionEdit, NumericColumnsWriteTheirWidths) {
  struct Case {
    size_t column;
    uint64_t offset;
    unsigned width;
  };
  // Each case gives the column, the field's offset in the header and its width in bytes. Columns 2
  // and 3 map to offsets 12 and 8, the reverse of their order.
  const std::vector<Case> cases = {{2, 12, 4}, {3, 8, 4},  {4, 20, 4}, {5, 16, 4}, {6, 24, 4},
                                   {7, 28, 4}, {8, 32, 2}, {9, 34, 2}, {10, 36, 4}};
  for (const auto& c : cases) {
    const Bytes bytes = Ordinary(PeBuilder::Pe32()).Build();
    Document doc = ShowSections(bytes);
    // Targets header 2, the .data section.
    const uint64_t field = SectionTable(bytes) + 40 * 2 + c.offset;
    ASSERT_TRUE(WriteCellValue(doc, ListId::Upper, 2, c.column, u"123456789ABC")) << c.column;
    // Extra digits are dropped from the high end: "123456789ABC" stores 0x56789ABC in 4 bytes and
    // 0x9ABC in 2.
    const uint64_t want = c.width == 2 ? 0x9ABC : 0x56789ABC;
    EXPECT_EQ(c.width == 2 ? doc.image.U16(field) : doc.image.U32(field), want) << c.column;
    // The neighbours keep their bytes.
    EXPECT_EQ(doc.image.U8(field - 1), bytes[field - 1]) << c.column;
    EXPECT_EQ(doc.image.U8(field + c.width), bytes[field + c.width]) << c.column;
    // The cell shows the typed text, not the stored truncated value.
    EXPECT_EQ(Cell(doc.upper, 2, c.column), u"123456789ABC");
  }
}

TEST(SectionEdit, DetailsAreNotEditable) {
  const Bytes bytes = Ordinary(PeBuilder::Pe32()).Build();
  Document doc = ShowSections(bytes);
  SelectSection(doc, 0);
  // Every detail cell refuses writes, as does the upper Indx column, and the bytes must be
  // unchanged.
  for (int32_t row = 0; row < 9; ++row)
    for (size_t column = 1; column <= 3; ++column)
      EXPECT_FALSE(WriteCellValue(doc, ListId::Lower, row, column, u"41")) << row << "," << column;
  EXPECT_FALSE(WriteCellValue(doc, ListId::Upper, 0, 0, u"41"));
  EXPECT_EQ(Bytes(doc.image.FileBytes().begin(), doc.image.FileBytes().end()), bytes);
}

TEST(SectionEdit, FilteredRowEditsItsOwnSection) {
  const Bytes bytes = Ordinary(PeBuilder::Pe32()).Build();
  Document doc = ShowSections(bytes);
  ChangeFilter(doc, ListId::Upper, u".rsrc");
  ASSERT_EQ(doc.upper.VisibleCount(), 1u);
  // The logical index from IndexAt(0) is 3, so the write lands on header 3 and header 0 keeps
  // 0x60000020.
  ASSERT_TRUE(WriteCellValue(doc, ListId::Upper, doc.upper.IndexAt(0), 10, u"C0000040"));
  EXPECT_EQ(doc.image.U32(SectionTable(bytes) + 40 * 3 + 36), 0xC0000040u);
  EXPECT_EQ(doc.image.U32(SectionTable(bytes) + 36), 0x60000020u);
}

TEST(SectionEdit, SavedAndReopened) {
  const Bytes bytes = Ordinary(PeBuilder::Pe32Plus()).Build();
  Document doc = ShowSections(bytes);
  ASSERT_TRUE(WriteCellValue(doc, ListId::Upper, 1, 1, u".x"));
  ASSERT_TRUE(WriteCellValue(doc, ListId::Upper, 1, 10, u"E0000020"));
  // Creates an empty temporary file; the edited bytes are then written over it and reopened from
  // disk.
  const std::string path = test::WriteTempFile("section-edit.exe", {});
  const std::u16string path16 = Utf8ToUtf16(path);
  ASSERT_EQ(platform::WriteFileAtomic(path16, doc.image.FileBytes()), platform::WriteStatus::Ok);
  Document reopened;
  ASSERT_EQ(OpenDocument(reopened, path16), OpenStatus::Opened);
  SelectNode(reopened, reopened.tree.Find(u"Section Headers"));
  EXPECT_EQ(Cell(reopened.upper, 1, 1), u".x");
  EXPECT_EQ(Cell(reopened.upper, 1, 10), u"E0000020");
  // After reopening, ".x" is an unknown name and E0000020 is writable code, so columns 1 and 10
  // are marked, as in OrangeMarksOnFaults.
  EXPECT_EQ(MarkedColumns(reopened, 1), (std::vector<int32_t>{1, 10}));
  SelectSection(reopened, 1);
  EXPECT_EQ(Cell(reopened.lower, 0, kValue), u".x");
  // Deletes the temporary file once the checks have run.
  std::remove(path.c_str());
}

}  // namespace
}  // namespace torv
