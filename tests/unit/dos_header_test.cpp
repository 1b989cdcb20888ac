/*
 * Checks the DOS Header and NT Header views, and the node dispatch and column sorting around them,
 * on a small PE32 image with its NT headers at 0xF8. LoadAndSelect loads the bytes and picks a
 * tree node, and ValueMark reads the mark on the Value column by entry index. Tests patch bytes of
 * that image to reach wrong signatures, a zero e_lfanew and headers the gate cannot read.
 */
#include <gtest/gtest.h>

#include "dispatch/navigation.h"
#include "document/document.h"
#include "document/text.h"
#include "tests/support/pe_builder.h"

namespace torv {
namespace {

using test::Bytes;
using test::PeBuilder;
using test::Put32;
using test::SectionSpec;

Bytes Executable() {
  SectionSpec text{".text"};
  text.data = Bytes(0x200, 0xC3);
  // e_lfanew 0xF8 puts the NT signature at file offset 0xF8, which the signature test overwrites.
  return PeBuilder::Pe32().Lfanew(0xF8).AddSection(text).Build();
}

Document LoadAndSelect(const Bytes& bytes, std::u16string_view label) {
  Document doc;
  LoadDocument(doc, u"test.exe", Bytes(bytes));
  SelectNode(doc, doc.tree.Find(label));
  return doc;
}

std::optional<Colour> ValueMark(const Document& doc, int32_t row) { return doc.marks.Find(doc.nodeId, row, 2); }

TEST(DosHeaderView, OrdinaryExecutable) {
  const Document doc = LoadAndSelect(Executable(), u"DOS Header");
  // 31 rows: the 14 fixed words, e_res[4], e_oemid, e_oeminfo, e_res2[10] and e_lfanew.
  ASSERT_EQ(doc.upper.VisibleCount(), 31u);
  EXPECT_EQ(doc.nodeId, 0x100);
  EXPECT_EQ(doc.upper.CellText(0, 0), u"0");
  EXPECT_EQ(doc.upper.CellText(0, 1), u"e_magic");
  // The value is the little-endian word, and the comment shows the bytes in file order.
  EXPECT_EQ(doc.upper.CellText(0, 2), u"5A4D");
  EXPECT_EQ(doc.upper.CellText(0, 3), u"MZ");
  EXPECT_EQ(doc.upper.CellText(14, 1), u"e_res[0]");
  EXPECT_EQ(doc.upper.CellText(29, 1), u"e_res2[9]");
  EXPECT_EQ(doc.upper.CellText(30, 1), u"e_lfanew");
  EXPECT_EQ(doc.upper.CellText(30, 2), u"000000F8");
  EXPECT_FALSE(ValueMark(doc, 0).has_value());
  EXPECT_FALSE(ValueMark(doc, 1).has_value());  // e_cblp 0x90
  EXPECT_EQ(ValueMark(doc, 3), kGreyMark);       // e_crlc 0
  EXPECT_EQ(ValueMark(doc, 29), kGreyMark);
  EXPECT_FALSE(ValueMark(doc, 30).has_value());
  EXPECT_FALSE(doc.marks.Find(doc.nodeId, 3, 3).has_value());  // marks lie on the Value only
}

TEST(DosHeaderView, WrongMagicIsRedAndShownAsItsBytes) {
  Bytes bytes = Executable();
  bytes[0] = 'Z';
  bytes[1] = 'M';
  const Document doc = LoadAndSelect(bytes, u"DOS Header");
  EXPECT_EQ(doc.upper.CellText(0, 2), u"4D5A");
  EXPECT_EQ(doc.upper.CellText(0, 3), u"ZM");
  // The bytes ZM read as the word 4D5A and are marked red.
  EXPECT_EQ(ValueMark(doc, 0), kRedMark);
  bytes[0] = 0;
  EXPECT_EQ(LoadAndSelect(bytes, u"DOS Header").upper.CellText(0, 3), u"");  // a zero byte ends the comment
}

TEST(DosHeaderView, ZeroLfanewIsRedNotGrey) {
  Bytes bytes = Executable();
  Put32(bytes, 0x3C, 0);
  const Document doc = LoadAndSelect(bytes, u"DOS Header");
  EXPECT_EQ(doc.upper.CellText(30, 2), u"00000000");
  // Other zero fields are grey, but an e_lfanew of 0 is red.
  EXPECT_EQ(ValueMark(doc, 30), kRedMark);
}

TEST(DosHeaderView, FilteredRowsKeepTheirMarks) {
  Document doc;
  LoadDocument(doc, u"test.exe", Executable());
  ChangeFilter(doc, ListId::Upper, u"e_res");
  // The filter e_res matches the four e_res rows and the ten e_res2 rows. IndexAt gives back the
  // original index 14, under which the mark is kept.
  ASSERT_EQ(doc.upper.VisibleCount(), 14u);
  EXPECT_EQ(doc.upper.CellText(0, 1), u"e_res[0]");
  EXPECT_EQ(doc.upper.IndexAt(0), 14);
  EXPECT_EQ(ValueMark(doc, doc.upper.IndexAt(0)), kGreyMark);
  // The filter survives a node change: the new view is filtered by the same text.
  SelectNode(doc, doc.tree.Find(u"NT Header"));
  // The NT Header's one row, Signature, does not match e_res.
  EXPECT_EQ(doc.upper.VisibleCount(), 0u);
  ChangeFilter(doc, ListId::Upper, u"");
  EXPECT_EQ(doc.upper.VisibleCount(), 1u);
}

TEST(NtSignatureView, SignatureRowAndMark) {
  struct Case {
    std::array<uint8_t, 4> bytes;
    std::u16string_view value, comment;
    bool red;
  };
  // PE\0\0 is the only unmarked case. A nonzero fourth byte is marked, though the comment still
  // stops at the zero byte and shows PE.
  const Case cases[] = {{{'P', 'E', 0, 0}, u"00004550", u"PE", false},
                        {{'P', 'E', 0, 1}, u"01004550", u"PE", true},
                        {{'N', 'E', 'X', 'T'}, u"5458454E", u"NEXT", true}};
  for (const auto& c : cases) {
    Bytes bytes = Executable();
    std::copy(c.bytes.begin(), c.bytes.end(), bytes.begin() + 0xF8);
    const Document doc = LoadAndSelect(bytes, u"NT Header");
    ASSERT_EQ(doc.upper.VisibleCount(), 1u);
    EXPECT_EQ(doc.nodeId, 0x102);
    EXPECT_EQ(doc.upper.CellText(0, 1), u"Signature");
    EXPECT_EQ(doc.upper.CellText(0, 2), c.value);
    EXPECT_EQ(doc.upper.CellText(0, 3), c.comment);
    EXPECT_EQ(ValueMark(doc, 0).has_value(), c.red) << Utf16ToUtf8(c.comment);
  }
}

TEST(NodeDispatch, DirectoriesWithoutAViewShowTheEmptyStandardColumns) {
  SectionSpec text{".text"};
  text.data = Bytes(0x200, 0xC3);
  Document doc;
  // Entry 8 is set so that its node exists; GLOBALPTR has no view of its own.
  LoadDocument(doc, u"t.exe", PeBuilder::Pe32().AddSection(text).Directory(8, 0x1000, 4).Build());
  SelectNode(doc, doc.tree.Find(u"DIRECTORY_ENTRY_GLOBALPTR"));
  EXPECT_EQ(doc.nodeId, 0x10F);
  EXPECT_EQ(doc.upper.VisibleCount(), 0u);
  ASSERT_EQ(doc.upper.Columns().size(), 4u);
  EXPECT_EQ(doc.upper.Columns()[1].title, u"Member");
  EXPECT_EQ(doc.upper.Columns()[1].width, 178);
  EXPECT_FALSE(doc.lowerExists);
}

TEST(NodeDispatch, StringScanNodesAreRecognisedEvenWhenTheGateFails) {
  Bytes bytes = Executable();
  bytes.resize(0x100);  // NT headers at 0xF8: 248 bytes still readable inside the page
  Put32(bytes, 0x3C, 0xFF0);  // now they are not
  Document doc;
  LoadDocument(doc, u"t.exe", bytes);
  // The string scan node is still recognised, while the DOS Header node, which needs the gate,
  // gets kNoNode and no rows.
  SelectNode(doc, doc.tree.Find(u"URL"));
  EXPECT_EQ(doc.nodeId, 0x126);
  SelectNode(doc, doc.tree.Find(u"DOS Header"));
  EXPECT_EQ(doc.nodeId, kNoNode);
  EXPECT_EQ(doc.upper.VisibleCount(), 0u);
}

TEST(ColumnSort, TheDirectionIsSharedBetweenTheLists) {
  Document doc;
  LoadDocument(doc, u"test.exe", Executable());
  ClickColumn(doc, ListId::Upper, 1);
  // Ascending on Member puts e_cblp first; descending then puts e_ss first.
  EXPECT_EQ(doc.upper.CellText(0, 1), u"e_cblp");
  ClickColumn(doc, ListId::Upper, 1);  // same column: descending
  EXPECT_EQ(doc.upper.CellText(0, 1), u"e_ss");
  EXPECT_FALSE(doc.sortAscending);
  ClickColumn(doc, ListId::Upper, 2);  // another column starts ascending again
  EXPECT_TRUE(doc.sortAscending);
  // Typing a filter shows the rows in file order again.
  ChangeFilter(doc, ListId::Upper, u"e_");
  // A filter restores file order, so e_magic is first again.
  EXPECT_EQ(doc.upper.CellText(0, 1), u"e_magic");
}

}  // namespace
}  // namespace torv
