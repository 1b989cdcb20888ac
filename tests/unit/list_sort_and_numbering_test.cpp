/*
 * Tests for how ResultList sorts, filters, numbers and stores its rows, plus one test of
 * PagedArray. Each test sets the columns first, then fills the list with AddRow or SetSource, and
 * only then calls SetFilter, Refilter, RefillNumbered and Sort. It checks the shown order through
 * IndexAt, which gives either each row's own index or, after RefillNumbered, the row's number. A
 * filter set with SetFilter applies once Refilter or RefillNumbered runs, and to rows added later.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include "document/document.h"
#include "document/result_list.h"
#include "document/paged_array.h"
#include "document/text.h"

namespace torv {
namespace {

// Gives the index shown at each visible position, in order: the rows' own indexes after Refilter,
// or the numbers after RefillNumbered.
std::vector<int32_t> Visible(const ResultList& list) {
  std::vector<int32_t> out;
  for (size_t i = 0; i < list.VisibleCount(); ++i) out.push_back(list.IndexAt(i));
  return out;
}

// Texts with long shared prefixes, U+0000 units, units above 0xFF (unless
// `narrow`: then 0xFF and 0x80 instead, which the sort packs eight to a word)
// and duplicates: enough rows that the sort takes its radix path.
std::vector<std::u16string> AwkwardTexts(size_t count, bool narrow = false) {
  // The fixed seed makes the texts the same on every run. Both parameter values make the same
  // draws, because random() % 3 is only drawn when r >= 3, so only the unit values differ.
  std::mt19937 random(7);
  // The NUL prefix needs its explicit length of 3, or the string would stop at the embedded
  // U+0000.
  const std::u16string prefixes[] = {u"", u"Kernel32_", u"http://example.org/path/", std::u16string(u"a\0b", 3),
                                     narrow ? u"\u0080\u00FF" : u"\u0100\u00FF", u"ZZZZZZZZZZZZZZZZZZZZ"};
  std::vector<std::u16string> texts;
  for (size_t i = 0; i < count; ++i) {
    std::u16string text = prefixes[random() % 6];
    const size_t tail = random() % 6;
    for (size_t k = 0; k < tail; ++k) {
      const uint32_t r = random() % 8;
      // r 0 gives NUL, 1 gives the top unit, 2 gives the low non-ASCII unit, and 3 to 7 give '0'
      // to '2'. Digits are drawn most often, so equal texts are common.
      text.push_back(r == 0   ? u'\0'
                     : r == 1 ? static_cast<char16_t>(narrow ? 0xFF : 0xFFFF)
                     : r == 2 ? static_cast<char16_t>(narrow ? 0x80 : 0x101)
                              : static_cast<char16_t>(u'0' + random() % 3));
    }
    texts.push_back(text);
  }
  return texts;
}

class ManyRows : public ::testing::TestWithParam<bool> {};

TEST_P(ManyRows, SortLikeAStableOrdinalSortInBothDirections) {
  const auto texts = AwkwardTexts(20000, GetParam());
  ResultList list;
  list.SetColumns({{u"Indx", 0}, {u"Text", 100}, {u"Group", 100}});
  // Column 0 holds the index. The two cells fill columns 1 and 2, and i % 3 splits the rows into
  // three groups.
  for (size_t i = 0; i < texts.size(); ++i) list.AddRow(static_cast<int32_t>(i), {texts[i], Dec(i % 3)});
  for (const auto direction : {SortDirection::Ascending, SortDirection::Descending}) {
    // Start from another order than the file order: ties keep the current order.
    list.Refilter();
    list.Sort(2, SortDirection::Descending);
    std::vector<int32_t> expected = Visible(list);
    std::stable_sort(expected.begin(), expected.end(), [&](int32_t a, int32_t b) {
      // Descending swaps the operands instead of reversing the result, so equal texts keep their
      // current order. u16string's < compares char16_t units by value.
      return direction == SortDirection::Ascending ? texts[a] < texts[b] : texts[b] < texts[a];
    });
    list.Sort(1, direction);
    EXPECT_EQ(Visible(list), expected);
  }
}

INSTANTIATE_TEST_SUITE_P(WideAndNarrow, ManyRows, ::testing::Bool());

TEST(ListSort, RowsWithARepeatedCellKeepTheirOwnTextsWhenOneIsEdited) {
  ResultList list;
  list.SetColumns(StandardColumns());
  for (int32_t i = 0; i < 3; ++i) list.AddRow(i, {u".text [RX]", Dec(i), u"same"});
  // Only row 1, column 1 changes; the other rows with the same ".text [RX]" cell must still show
  // it.
  list.MutableStore().SetText(1, 1, u"edited");
  list.Refilter();
  EXPECT_EQ(list.CellText(0, 1), u".text [RX]");
  EXPECT_EQ(list.CellText(1, 1), u"edited");
  EXPECT_EQ(list.CellText(2, 1), u".text [RX]");
  list.SetFilter(u"EDIT");
  // The uppercase filter matches "edited", so filtering ignores case.
  EXPECT_EQ(list.Refilter(), 1u);
}

TEST(ListNumbering, RefillNumbersTheShownRowsAndSearchesOnlyTheGivenColumns) {
  ResultList list;
  list.SetColumns(StandardColumns());
  list.AddRow(100, {u"00000010", u"where", u"alpha"});
  list.AddRow(101, {u"00000020", u"where", u"beta"});
  list.AddRow(102, {u"00000030", u"elsewhere", u"alphabet"});
  list.SetFilter(u"ALPHA");
  // Columns 1 and 3 are searched. "ALPHA" matches "alpha" in row 100 and "alphabet" in row 102,
  // which are numbered 0 and 1.
  EXPECT_EQ(list.RefillNumbered({1, 3}), 2u);
  EXPECT_EQ(Visible(list), (std::vector<int32_t>{0, 1}));
  // Column 0 shows the number, not the stored index 102.
  EXPECT_EQ(list.CellText(1, 0), u"1");
  EXPECT_EQ(list.CellText(1, 3), u"alphabet");
  EXPECT_EQ(list.PositionOfIndex(1), 1);
  list.SetFilter(u"elsewhere");  // only in column 2, which is not searched
  EXPECT_EQ(list.RefillNumbered({1, 3}), 0u);
  // With no columns given, column 2 is searched too, and row 102 becomes number 0.
  EXPECT_EQ(list.RefillNumbered({}), 1u);  // every column
  EXPECT_EQ(Visible(list), (std::vector<int32_t>{0}));
  // Numbers move with their rows when the list is sorted.
  list.SetFilter(u"");
  list.RefillNumbered({});
  list.Sort(3, SortDirection::Descending);
  // Descending by column 3: "beta" (1), then "alphabet" (2), then "alpha" (0).
  EXPECT_EQ(Visible(list), (std::vector<int32_t>{1, 2, 0}));
  // A plain refilter shows the rows' own indexes again.
  list.Refilter();
  EXPECT_EQ(Visible(list), (std::vector<int32_t>{100, 101, 102}));
}

TEST(ListNumbering, NumbersOfAFilteredListSurviveTwoSorts) {
  ResultList list;
  list.SetColumns(StandardColumns());
  const char16_t* names[] = {u"delta", u"alpha x", u"charlie", u"bravo x", u"echo x"};
  for (int32_t i = 0; i < 5; ++i) list.AddRow(100 + i, {names[i], u"", u""});
  list.SetFilter(u" x");
  list.RefillNumbered({});  // alpha x = 0, bravo x = 1, echo x = 2
  list.Sort(1, SortDirection::Descending);
  // Descending text puts echo x, bravo x, alpha x, so the numbers come out reversed.
  EXPECT_EQ(Visible(list), (std::vector<int32_t>{2, 1, 0}));
  list.Sort(1, SortDirection::Ascending);
  EXPECT_EQ(Visible(list), (std::vector<int32_t>{0, 1, 2}));
  EXPECT_EQ(list.PositionOfIndex(2), 2);
}

// ---- how the list keeps its rows -----------------------------------------------

TEST(ListRows, ARowAddedAfterASortOrAFilterChangeLandsWhereItBelongs) {
  ResultList list;
  list.SetColumns(StandardColumns());
  list.AddRow(0, {u"b", u"", u""});
  list.AddRow(1, {u"a", u"", u""});
  // A filter typed while rows are added: earlier rows stay shown, later ones
  // are tested.
  list.SetFilter(u"k");
  list.AddRow(2, {u"keep", u"", u""});
  list.AddRow(3, {u"drop", u"", u""});
  // Rows 0 and 1 were added before the filter and stay shown. "keep" contains k and is shown;
  // "drop" does not and is hidden.
  EXPECT_EQ(Visible(list), (std::vector<int32_t>{0, 1, 2}));
  list.SetFilter(u"");
  list.Refilter();
  list.Sort(1, SortDirection::Ascending);
  // Ascending by text: "a" (1), "b" (0), "drop" (3), "keep" (2).
  EXPECT_EQ(Visible(list), (std::vector<int32_t>{1, 0, 3, 2}));
  // After a sort, a new row is appended to the shown order.
  list.AddRow(4, {u"0 first by text", u"", u""});
  // "0 first by text" would sort first, but a row added after a sort goes at the end.
  EXPECT_EQ(Visible(list), (std::vector<int32_t>{1, 0, 3, 2, 4}));
  list.Refilter();
  EXPECT_EQ(Visible(list), (std::vector<int32_t>{0, 1, 2, 3, 4}));
}

TEST(ListRows, ABudgetStopsTheListWithAClosingRowAndDropsTheRest) {
  ResultList list;
  list.SetColumns(StandardColumns());
  // A small budget makes the store stop long before the 100000 rows.
  list.MutableStore().SetByteBudget(64 * 1024);
  size_t stored = 0;
  int32_t added = 0;
  for (; added < 100000 && !list.Store().Stopped(); ++added) {
    const size_t row = list.AddRow(added, {u"Member", Hex8(added), u"a comment that takes some room"});
    if (row != ResultList::kNotStored) {
      ++stored;
      list.SetField(row, 2, CellField::Number(static_cast<uint64_t>(added) * 4, 4));
    } else {
      list.SetField(row, 2, CellField::Number(0, 4));  // ignored
    }
  }
  ASSERT_TRUE(list.Store().Stopped());
  EXPECT_LE(list.Store().StoredBytes(), 64u * 1024);
  // One row more than was stored: the closing row the store adds when it stops.
  ASSERT_EQ(list.Store().RowCount(), stored + 1);
  const size_t last = list.VisibleCount() - 1;
  EXPECT_EQ(list.CellText(last, 1), kRowLimitMember);
  EXPECT_EQ(list.CellText(last, 2), Dec(static_cast<int64_t>(stored)) + u" rows");
  // The closing row has index -1 and no field, unlike each stored row.
  EXPECT_EQ(list.IndexAt(last), -1);
  EXPECT_EQ(list.Store().Field(stored, 2), nullptr);
  ASSERT_NE(list.Store().Field(stored - 1, 2), nullptr);
  // Each stored row keeps the offset given to it, here its row number times 4.
  EXPECT_EQ(list.Store().Field(stored - 1, 2)->offset, (stored - 1) * 4);
  // Later rows are dropped, and a cleared list starts again with its budget.
  EXPECT_EQ(list.AddRow(added, {u"late", u"", u""}), ResultList::kNotStored);
  EXPECT_EQ(list.Store().RowCount(), stored + 1);
  list.Clear();
  list.SetColumns(StandardColumns());
  EXPECT_NE(list.AddRow(0, {u"fresh", u"", u""}), ResultList::kNotStored);
  // Clear keeps the byte budget and starts storing rows again.
  EXPECT_EQ(list.Store().ByteBudget(), 64u * 1024);
}

// Rows described instead of stored: the texts "row N" and "N" (hexadecimal).
class CountingSource final : public RowSource {
 public:
  explicit CountingSource(size_t rows) : rows_(rows) {}
  size_t RowCount() const override { return rows_; }
  size_t CellCount() const override { return 2; }
  std::u16string_view Text(size_t row, size_t column, std::u16string& scratch) const override {
    // Column 1 gives "row N" in decimal; column 2 gives N in hexadecimal.
    scratch = column == 1 ? u"row " + Dec(static_cast<int64_t>(row)) : HexMin(row);
    return scratch;
  }

 private:
  size_t rows_;
};

TEST(ListRows, ASourceFiltersSortsAndNumbersLikeStoredRows) {
  constexpr size_t kRows = 70000;  // past the first page of every array
  ResultList described;
  described.SetColumns({{u"Indx", 0}, {u"Name", 100}, {u"Hex", 100}});
  described.SetSource(std::make_unique<CountingSource>(kRows));
  ResultList stored;
  stored.SetColumns(described.Columns());
  // Two scratch strings keep both views alive until AddRow takes them; one shared string would
  // overwrite the first text.
  std::u16string a, b;
  for (size_t row = 0; row < kRows; ++row) {
    const CountingSource source(kRows);
    stored.AddRow(static_cast<int32_t>(row), {source.Text(row, 1, a), source.Text(row, 2, b)});
  }
  const auto same = [&](const char* what) {
    ASSERT_EQ(described.VisibleCount(), stored.VisibleCount()) << what;
    // A prime stride of 997 samples positions across the whole list instead of every row.
    for (size_t p = 0; p < stored.VisibleCount(); p += 997) {
      EXPECT_EQ(described.IndexAt(p), stored.IndexAt(p)) << what << " at " << p;
      EXPECT_EQ(described.CellText(p, 1), stored.CellText(p, 1)) << what << " at " << p;
    }
  };
  same("all rows");
  // A source keeps no texts, so the store holds no bytes.
  EXPECT_EQ(described.Store().StoredBytes(), 0u);
  // "ROW 6999" matches row 6999 and rows 69990 to 69999. "fff" matches only hexadecimal texts, and
  // "nothing" leaves the list empty.
  for (const char16_t* filter : {u"ROW 6999", u"fff", u"nothing"}) {
    described.SetFilter(filter);
    stored.SetFilter(filter);
    EXPECT_EQ(described.Refilter(), stored.Refilter());
    same("filtered");
    // Only the hex column is searched, so "ROW 6999" finds no rows here while "fff" still does.
    described.RefillNumbered({2});
    stored.RefillNumbered({2});
    same("numbered");
    described.Sort(1, SortDirection::Descending);
    stored.Sort(1, SortDirection::Descending);
    same("numbered and sorted");
  }
  described.SetFilter(u"");
  stored.SetFilter(u"");
  described.Refilter();
  stored.Refilter();
  // Column 0 sorts by index, so the order returns to ascending rows.
  described.Sort(0, SortDirection::Ascending);
  stored.Sort(0, SortDirection::Ascending);
  same("sorted by index");
  EXPECT_EQ(described.PositionOfIndex(69999), stored.PositionOfIndex(69999));
}

TEST(ListRows, AListTooLargeToSortInItsBudgetKeepsItsOrderAndSaysSo) {
  Document doc;
  doc.upper.SetColumns({{u"Indx", 0}, {u"Name", 100}, {u"Hex", 100}});
  doc.upper.SetSource(std::make_unique<CountingSource>(100000));
  doc.upper.MutableStore().SetByteBudget(1 << 20);  // a sort needs about 8 MB
  // The sort is refused: a status message is set, no column is marked as sorted, and the order
  // stays as it was.
  EXPECT_FALSE(ClickColumn(doc, ListId::Upper, 1));
  EXPECT_EQ(doc.status.message, kTooManyRowsToSort);
  EXPECT_EQ(doc.upper.SortedColumn(), -1);
  EXPECT_EQ(doc.upper.IndexAt(1), 1);
  doc.upper.MutableStore().SetByteBudget(16 << 20);
  EXPECT_TRUE(ClickColumn(doc, ListId::Upper, 1));
  EXPECT_EQ(doc.upper.CellText(1, 1), u"row 1");
  // Ordinal order puts "row 1" before "row 10", because "row 1" is a prefix of "row 10".
  EXPECT_EQ(doc.upper.CellText(2, 1), u"row 10");
}

TEST(PagedArray, GrowsByPagesAndCopiesAndMovesWhole) {
  // The second template argument is log2 of the page size: 2^4 = 16 elements.
  PagedArray<uint32_t, 4> values;  // pages of 16
  for (uint32_t i = 0; i < 100; ++i) values.push_back(i * 3);
  EXPECT_EQ(values.size(), 100u);
  // 100 elements need ceil(100 / 16) = 7 whole pages, so 7 * 16 * 4 = 448 bytes.
  EXPECT_EQ(values.Bytes(), 7u * 16 * sizeof(uint32_t));
  PagedArray<uint32_t, 4> copy(values);
  PagedArray<uint32_t, 4> moved(std::move(values));
  // The moved-from array is left empty; the copy and the moved-to array each hold all 100 values.
  EXPECT_TRUE(values.empty());
  for (uint32_t i = 0; i < 100; ++i) {
    ASSERT_EQ(copy[i], i * 3);
    ASSERT_EQ(moved[i], i * 3);
  }
  moved.pop_back();
  // pop_back removes 99 * 3, which leaves 98 * 3 last.
  EXPECT_EQ(moved.back(), 98u * 3);
}

}  // namespace
}  // namespace torv
