/*
 * Checks how the Rich Header node decodes a block built by PeBuilder. The upper list shows the
 * key, the start marker and an MD5 of the block, then four rows per entry: a blank spacer, product
 * ID, minor version and count, with names from RichProductName. Tests build an image, often patch
 * words in place with Put32, load it through ShowRich and compare cells by logical row index
 * through Cell and Row. RichOffset finds the marker below e_lfanew, so expected values come from
 * the bytes rather than being fixed. Further cases cover a wrong key, a missing start, no marker,
 * an oversized block, refused edits and the product-name table.
 */
#include <gtest/gtest.h>

#include "decoders/rich_products.h"
#include "dispatch/navigation.h"
#include "document/document.h"
#include "document/node_tree.h"
#include "document/text.h"
#include "platform/platform.h"
#include "tests/support/pe_builder.h"
#include "views/views.h"

namespace torv {
namespace {

using test::Bytes;
using test::Get32;
using test::PeBuilder;
using test::Put32;
using test::RichEntry;
using test::SectionSpec;

constexpr uint32_t kBlockStart = 0x80;  // where PeBuilder puts "DanS"

// Adds one .text section of 0x200 bytes so every image here has section data after the headers.
PeBuilder WithSection(PeBuilder builder) {
  SectionSpec s{".text"};
  s.data = Bytes(0x200, 0xC3);
  return builder.AddSection(s);
}

// Each entry is product ID, build and count, as the Product ID, Minor Compiler Version and Count
// rows show. Entry 5 is all zero, and entries 2 to 4 share build 25834 (0x64EA) so the test can
// check that names depend on the build.
const std::vector<RichEntry> kEntries = {
    {0x0104, 0x7809, 3},   {0x0001, 0x0000, 0x5F}, {0x0102, 25834, 1}, {0x0104, 25834, 2},
    {0x00FD, 25834, 4},    {0x0000, 0x0000, 0},    {0x00AB, 40219, 0x21},
};

// Gives LoadDocument its own copy of the bytes, so callers keep the original for computing
// expected values, then selects the Rich Header node to fill the upper list.
Document ShowRich(const Bytes& bytes) {
  Document doc;
  LoadDocument(doc, u"test.exe", Bytes(bytes));
  SelectNode(doc, doc.tree.Find(u"Rich Header"));
  return doc;
}

// Maps a logical row index to its visible position. A negative position yields "<no row>", so a
// missing row fails the comparison readably instead of being read out of range.
std::u16string Cell(const Document& doc, int32_t index, size_t column) {
  const int64_t position = doc.upper.PositionOfIndex(index);
  return position < 0 ? u"<no row>" : doc.upper.CellText(static_cast<size_t>(position), column);
}

// Compares columns 1 to 3 only; column 0 is never compared.
std::vector<std::u16string> Row(const Document& doc, int32_t index) {
  return {Cell(doc, index, 1), Cell(doc, index, 2), Cell(doc, index, 3)};
}

// Scans downward from e_lfanew (read at 0x3C), so the match nearest the NT headers wins. Offset 0
// is never tested and doubles as "not found".
uint32_t RichOffset(const Bytes& b) {
  for (uint32_t o = Get32(b, 0x3C); o >= 1; --o)
    if (Get32(b, o) == 0x68636952) return o;
  return 0;
}

class RichOfBitness : public ::testing::TestWithParam<bool> {};

TEST_P(RichOfBitness, TypicalLinkerOutput) {
  // GetParam true builds a PE32+ image and false a PE32 one; the rows must not depend on bitness.
  const Bytes bytes = WithSection(GetParam() ? PeBuilder::Pe32Plus() : PeBuilder::Pe32()).Rich(kEntries).Build();
  const Document doc = ShowRich(bytes);
  EXPECT_EQ(doc.nodeId, 0x101);
  EXPECT_EQ(doc.upper.Columns().size(), 4u);
  const uint32_t rich = RichOffset(bytes);
  // The entries start 16 bytes after the start marker and take 8 bytes each, so the marker sits at
  // 0x80 + 16 + 8 * 7 = 0xB8.
  ASSERT_EQ(rich, kBlockStart + 16 + 8 * kEntries.size());
  const uint32_t key = Get32(bytes, rich + 4);
  EXPECT_EQ(Row(doc, 0), (std::vector<std::u16string>{u"CheckSum(XOR key)", Hex8(key), u""}));
  EXPECT_EQ(Row(doc, 1), (std::vector<std::u16string>{u"DanS sign", u"536E6144", u"DanS"}));
  // The MD5 covers the start marker through the key word: rich + 8 - 0x80 = 0x40 bytes here.
  const std::span<const uint8_t> block(bytes.data() + kBlockStart, rich + 8 - kBlockStart);
  EXPECT_EQ(Row(doc, 2), (std::vector<std::u16string>{u"MD5", platform::Md5Hex(block), u""}));
  // Three header rows plus four rows per entry: 3 + 4 * 7 = 31.
  ASSERT_EQ(doc.upper.VisibleCount(), 3 + 4 * kEntries.size());

  using Rows = std::vector<std::vector<std::u16string>>;
  // Entry k occupies rows 3 + 4k to 6 + 4k, with the spacer first.
  const auto entry = [&](int32_t k) {
    return Rows{Row(doc, 3 + 4 * k), Row(doc, 4 + 4 * k), Row(doc, 5 + 4 * k), Row(doc, 6 + 4 * k)};
  };
  EXPECT_EQ(entry(0), (Rows{{u"", u"", u""},
                            {u"Product ID [0]", u"0104", u"C object, VS2015"},
                            {u"Minor Compiler Version [0]", u"7809", u"Build 30729"},
                            {u"Count [0]", u"00000003", u""}}));
  EXPECT_EQ(entry(1), (Rows{{u"", u"", u""},
                            {u"Product ID [1]", u"0001", u"Total imports"},
                            {u"Minor Compiler Version [1]", u"0000", u"Build 0"},
                            {u"Count [1]", u"0000005F", u""}}));
  // Row 12 = 3 + 4 * 2 + 1 is the product row of entry 2; build 25834 shows as 64EA.
  EXPECT_EQ(Row(doc, 12), (std::vector<std::u16string>{u"Product ID [2]", u"0102", u"Linker, VS2017"}));
  EXPECT_EQ(Row(doc, 13), (std::vector<std::u16string>{u"Minor Compiler Version [2]", u"64EA", u"Build 25834"}));
  EXPECT_EQ(Row(doc, 16), (std::vector<std::u16string>{u"Product ID [3]", u"0104", u"C object, VS2017"}));
  // Product 0x00FD with build 25834 has no name, and its build comment is empty too, as with entry
  // 5. Entries that have a name also get "Build n".
  EXPECT_EQ(entry(4), (Rows{{u"", u"", u""},
                            {u"Product ID [4]", u"00FD", u""},
                            {u"Minor Compiler Version [4]", u"64EA", u""},
                            {u"Count [4]", u"00000004", u""}}));
  EXPECT_EQ(Row(doc, 24), (std::vector<std::u16string>{u"Product ID [5]", u"0000", u""}));
  EXPECT_EQ(Row(doc, 25), (std::vector<std::u16string>{u"Minor Compiler Version [5]", u"0000", u""}));
  EXPECT_EQ(Row(doc, 28), (std::vector<std::u16string>{u"Product ID [6]", u"00AB", u"C++ object, VS2010"}));
  EXPECT_EQ(Row(doc, 30), (std::vector<std::u16string>{u"Count [6]", u"00000021", u""}));
  // A well-formed block leaves no marks on node 0x101.
  EXPECT_TRUE(doc.marks.Chain(0x101).empty());
}

INSTANTIATE_TEST_SUITE_P(Pe32AndPe32Plus, RichOfBitness, ::testing::Bool());

TEST(RichHeader, WrongKeyShowsInTheStartMarker) {
  Bytes bytes = WithSection(PeBuilder::Pe32()).Rich(kEntries).Build();
  const uint32_t rich = RichOffset(bytes);
  // The XOR changes only bit 16 of the stored key, so the key row must show exactly the patched
  // word.
  const uint32_t wrongKey = Get32(bytes, rich + 4) ^ 0x00010000;
  Put32(bytes, rich + 4, wrongKey);
  const Document doc = ShowRich(bytes);
  EXPECT_EQ(Cell(doc, 0, 2), Hex8(wrongKey));
  // No word decodes to "DanS": the start is taken as offset 1 and the entries
  // are read from offset 16 on.
  const uint32_t start = Get32(bytes, 1) ^ wrongKey;
  EXPECT_EQ(Cell(doc, 1, 2), Hex8(start));
  EXPECT_NE(Cell(doc, 1, 2), u"536E6144");
  EXPECT_NE(Cell(doc, 1, 3), u"DanS");
  // With the start at offset 1, the MD5 runs from offset 1 through the key word.
  const std::span<const uint8_t> block(bytes.data() + 1, rich + 8 - 1);
  EXPECT_EQ(Cell(doc, 2, 2), platform::Md5Hex(block));
  // After the XOR with the key, each entry word splits into product ID (high 16 bits) and build
  // (low 16 bits); the count is the following word.
  EXPECT_EQ(Cell(doc, 4, 2), Hex4((Get32(bytes, 16) ^ wrongKey) >> 16));
  EXPECT_EQ(Cell(doc, 5, 2), Hex4((Get32(bytes, 16) ^ wrongKey) & 0xFFFF));
  EXPECT_EQ(Cell(doc, 6, 2), Hex8(Get32(bytes, 20) ^ wrongKey));
  // Entries are counted from offset 16 up to the marker, rounded up to whole 8-byte pairs. With
  // the marker at 0xB8, (184 - 16 + 7) / 8 = 21 entries, giving 87 rows.
  EXPECT_EQ(doc.upper.VisibleCount(), 3 + 4 * ((rich - 16 + 7) / 8));
}

TEST(RichHeader, MissingStartMarker) {
  Bytes bytes = WithSection(PeBuilder::Pe32()).Rich(kEntries).Build();
  // Zeroing the start word removes the marker, while the key and the entries stay intact.
  Put32(bytes, kBlockStart, 0);
  const Document doc = ShowRich(bytes);
  EXPECT_EQ(Cell(doc, 0, 2), Hex8(Get32(bytes, RichOffset(bytes) + 4)));
  EXPECT_NE(Cell(doc, 1, 3), u"DanS");
  // Row 4 is still the first product row, so the three header rows are kept even without a start
  // marker.
  EXPECT_EQ(Cell(doc, 4, 1), u"Product ID [0]");
}

TEST(RichHeader, NoRichMarker) {
  // An e_lfanew of 0x100 leaves room between the stub and the NT headers, yet no marker is written
  // there.
  const Bytes bytes = WithSection(PeBuilder::Pe32()).Lfanew(0x100).Build();
  const Document doc = ShowRich(bytes);
  EXPECT_EQ(doc.nodeId, 0x101);
  EXPECT_EQ(doc.upper.Columns().size(), 4u);
  // The node and its four columns still exist; only the rows are absent.
  EXPECT_EQ(doc.upper.VisibleCount(), 0u);
}

TEST(RichHeader, NoNodeWhenTheNtHeadersFollowTheStub) {
  Document doc;
  // With the NT headers right after the stub, the tree has no Rich Header node at all, while its
  // tooltip text is still defined.
  LoadDocument(doc, u"test.exe", WithSection(PeBuilder::Pe32()).Build());  // e_lfanew 0x80
  EXPECT_LT(doc.tree.Find(u"Rich Header"), 0);
  EXPECT_EQ(NodeInfoTip(u"Rich Header"), u"Rich Header (Experimental!)");
}

TEST(RichHeader, LongBlockIsBounded) {
  // "Rich" just below far-away NT headers and no start marker: the entries
  // would run from offset 16 over the whole file.
  constexpr uint32_t kLfanew = 0x40000;
  Bytes bytes = WithSection(PeBuilder::Pe32()).Lfanew(kLfanew).Build();
  // Writes the marker word at kLfanew - 8 and a key at kLfanew - 4.
  Put32(bytes, kLfanew - 8, 0x68636952);
  Put32(bytes, kLfanew - 4, 0x12345678);
  const Document doc = ShowRich(bytes);
  // Unbounded, this would be (0x40000 - 8 - 16 + 7) / 8 = 32765 entries. The list stops at 4096
  // entries, giving 3 + 4 * 4096 rows.
  EXPECT_EQ(doc.upper.VisibleCount(), 3u + 4u * 4096u);
  EXPECT_EQ(Cell(doc, 0, 2), u"12345678");
}

TEST(RichHeader, NotEditable) {
  const Bytes bytes = WithSection(PeBuilder::Pe32()).Rich(kEntries).Build();
  Document doc = ShowRich(bytes);
  // Every cell in the first eight rows must refuse a write, and the image bytes must stay
  // identical afterwards.
  for (int32_t row = 0; row < 8; ++row)
    for (size_t column = 1; column <= 3; ++column)
      EXPECT_FALSE(WriteCellValue(doc, ListId::Upper, row, column, u"1234")) << row;
  EXPECT_EQ(Bytes(doc.image.FileBytes().begin(), doc.image.FileBytes().end()), bytes);
}

TEST(RichProducts, NamesByIdAndBuild) {
  struct Case {
    uint16_t id, build;
    const char16_t* name;  // null: no name
  };
  // Names depend on the build as well as the ID. ID 255 is named differently for builds 24215 and
  // 25834, ID 1 is named for 30729 but not for 25834, and IDs 137 and 138 share one name.
  const std::vector<Case> cases = {
      {0, 0, nullptr},
      {1, 30729, u"Total imports"},
      {4, 0, u"stdlibdll"},
      {10, 0, u"C OBJ, VS 6.0"},
      {21, 0, u"C OBJ, VC 6.0"},
      {137, 0, u"C++ Link-Time Code Generation, VS2008"},
      {138, 0, u"C++ Link-Time Code Generation, VS2008"},
      {151, 0, u"Resource object"},
      {253, 0, u"Symbol alias object, VS2015"},
      {254, 0, nullptr},
      {255, 24215, u"Convert resource (cvtres) object, VS2015"},
      {266, 0, nullptr},
      {270, 0, u"C++ Profile Guided Optimization (Optimize phase), VS2015"},
      {271, 0, nullptr},
      {0xFFFF, 0, nullptr},
      {255, 25834, u"Resource object, VS2017"},
      {258, 25834, u"Linker, VS2017"},
      {261, 25834, u"C++ object, VS2017"},
      {262, 25834, nullptr},
      {254, 25834, nullptr},
      {1, 25834, nullptr},
  };
  for (const auto& c : cases) {
    const auto name = RichProductName(c.id, c.build);
    if (c.name == nullptr)
      EXPECT_FALSE(name.has_value()) << c.id << "/" << c.build;
    else
      EXPECT_EQ(name.value_or(u"<none>"), c.name) << c.id << "/" << c.build;
  }
  int named = 0;
  // The counter must be uint32_t: a uint16_t counter would wrap from 0xFFFF to 0 and the loop
  // would never end.
  for (uint32_t id = 0; id <= 0xFFFF; ++id) {
    const auto name = RichProductName(static_cast<uint16_t>(id), 0);
    if (name) {
      EXPECT_FALSE(name->empty()) << id;
      ++named;
    }
  }
  // With build 0, exactly 83 of the 65536 IDs have a name, and none of those names is empty.
  EXPECT_EQ(named, 83);
}

}  // namespace
}  // namespace torv
