#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include "document/document.h"
#include "document/result_list.h"
#include "document/text.h"

namespace torv {
namespace {

std::vector<int32_t> Visible(const ResultList& list) {
  std::vector<int32_t> out;
  for (size_t i = 0; i < list.VisibleCount(); ++i) out.push_back(list.IndexAt(i));
  return out;
}

// Texts with long shared prefixes, U+0000 units, units above 0xFF and
// duplicates: enough rows that the sort takes its radix path.
std::vector<std::u16string> AwkwardTexts(size_t count) {
  std::mt19937 random(7);
  const std::u16string prefixes[] = {u"", u"Kernel32_", u"http://example.org/path/", std::u16string(u"a\0b", 3),
                                     u"\u0100\u00FF", u"ZZZZZZZZZZZZZZZZZZZZ"};
  std::vector<std::u16string> texts;
  for (size_t i = 0; i < count; ++i) {
    std::u16string text = prefixes[random() % 6];
    const size_t tail = random() % 6;
    for (size_t k = 0; k < tail; ++k) {
      const uint32_t r = random() % 8;
      text.push_back(r == 0 ? u'\0' : r == 1 ? static_cast<char16_t>(0xFFFF) : r == 2 ? u'\u0101'
                                                                            : static_cast<char16_t>(u'0' + random() % 3));
    }
    texts.push_back(text);
  }
  return texts;
}

TEST(ListSort, ManyRowsSortLikeAStableOrdinalSortInBothDirections) {
  const auto texts = AwkwardTexts(20000);
  ResultList list;
  list.SetColumns({{u"Indx", 0}, {u"Text", 100}, {u"Group", 100}});
  for (size_t i = 0; i < texts.size(); ++i) list.AddRow(static_cast<int32_t>(i), {texts[i], Dec(i % 3)});
  for (const auto direction : {SortDirection::Ascending, SortDirection::Descending}) {
    // Start from another order than the file order: ties keep the current order.
    list.Refilter();
    list.Sort(2, SortDirection::Descending);
    std::vector<int32_t> expected = Visible(list);
    std::stable_sort(expected.begin(), expected.end(), [&](int32_t a, int32_t b) {
      return direction == SortDirection::Ascending ? texts[a] < texts[b] : texts[b] < texts[a];
    });
    list.Sort(1, direction);
    EXPECT_EQ(Visible(list), expected);
  }
}

TEST(ListSort, RowsWithARepeatedCellKeepTheirOwnTextsWhenOneIsEdited) {
  ResultList list;
  list.SetColumns(StandardColumns());
  for (int32_t i = 0; i < 3; ++i) list.AddRow(i, {u".text [RX]", Dec(i), u"same"});
  list.MutableStore().SetText(1, 1, u"edited");
  list.Refilter();
  EXPECT_EQ(list.CellText(0, 1), u".text [RX]");
  EXPECT_EQ(list.CellText(1, 1), u"edited");
  EXPECT_EQ(list.CellText(2, 1), u".text [RX]");
  list.SetFilter(u"EDIT");
  EXPECT_EQ(list.Refilter(), 1u);
}

TEST(ListNumbering, RefillNumbersTheShownRowsAndSearchesOnlyTheGivenColumns) {
  ResultList list;
  list.SetColumns(StandardColumns());
  list.AddRow(100, {u"00000010", u"where", u"alpha"});
  list.AddRow(101, {u"00000020", u"where", u"beta"});
  list.AddRow(102, {u"00000030", u"elsewhere", u"alphabet"});
  list.SetFilter(u"ALPHA");
  EXPECT_EQ(list.RefillNumbered({1, 3}), 2u);
  EXPECT_EQ(Visible(list), (std::vector<int32_t>{0, 1}));
  EXPECT_EQ(list.CellText(1, 0), u"1");
  EXPECT_EQ(list.CellText(1, 3), u"alphabet");
  EXPECT_EQ(list.PositionOfIndex(1), 1);
  list.SetFilter(u"elsewhere");  // only in column 2, which is not searched
  EXPECT_EQ(list.RefillNumbered({1, 3}), 0u);
  EXPECT_EQ(list.RefillNumbered({}), 1u);  // every column
  EXPECT_EQ(Visible(list), (std::vector<int32_t>{0}));
  // Numbers move with their rows when the list is sorted.
  list.SetFilter(u"");
  list.RefillNumbered({});
  list.Sort(3, SortDirection::Descending);
  EXPECT_EQ(Visible(list), (std::vector<int32_t>{1, 2, 0}));
  // A plain refilter shows the rows' own indexes again.
  list.Refilter();
  EXPECT_EQ(Visible(list), (std::vector<int32_t>{100, 101, 102}));
}

}  // namespace
}  // namespace torv
