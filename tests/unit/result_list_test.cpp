/*
 * Unit tests for ResultList, MarkChains and the text helpers. Lists are built with StandardColumns
 * and AddRow(index, three texts). Refilter rebuilds the visible order in file order under the
 * current filter and returns the visible count, and Sort reorders only the visible rows. A
 * parameterised test holds the sort against std::stable_sort for narrow and wide texts.
 */
#include <gtest/gtest.h>

#include "dispatch/navigation.h"
#include "document/document.h"
#include "document/result_list.h"
#include "document/text.h"

namespace torv {
namespace {

// Indexes are given as 0, 1, 2 and so on, so an index equals its position until the list is sorted
// or filtered.
ResultList ListOf(std::initializer_list<std::array<std::u16string_view, 3>> rows) {
  ResultList list;
  list.SetColumns(StandardColumns());
  int32_t index = 0;
  for (const auto& r : rows) list.AddRow(index++, {r[0], r[1], r[2]});
  return list;
}

std::vector<int32_t> VisibleIndexes(const ResultList& list) {
  std::vector<int32_t> out;
  for (size_t i = 0; i < list.VisibleCount(); ++i) out.push_back(list.IndexAt(i));
  return out;
}

TEST(ResultList, FilterIsACaseInsensitiveSubstringOfAnyTextButTheIndex) {
  ResultList list = ListOf({{u"Kernel32.DLL", u"0001", u""},
                            {u"e_res[0]", u"0000", u"dll loader"},
                            {u"x", u"12", u"y"},
                            {u"ÄPFEL", u"", u""}});
  // "dll" matches row 0's member without regard to case and row 1's comment. The index column is
  // never searched.
  list.SetFilter(u"dll");
  list.Refilter();
  EXPECT_EQ(VisibleIndexes(list), (std::vector<int32_t>{0, 1}));
  list.SetFilter(u"y");  // matched in the Comment of row 2
  list.Refilter();
  EXPECT_EQ(VisibleIndexes(list), (std::vector<int32_t>{2}));
  // Case folding also covers non-ASCII letters: the lower-case "ä" matches "Ä".
  list.SetFilter(u"äpf");
  list.Refilter();
  EXPECT_EQ(VisibleIndexes(list), (std::vector<int32_t>{3}));
  list.SetFilter(u"");
  list.Refilter();
  EXPECT_EQ(list.VisibleCount(), 4u);
}

TEST(ResultList, AFilterNeverMatchesAcrossTwoCells) {
  ResultList list = ListOf({{u"ab", u"cd", u""}});
  // The joined text "abcd" would contain "bc", but each cell is searched on its own.
  list.SetFilter(u"bc");
  EXPECT_EQ(list.Refilter(), 0u);
}

TEST(ResultList, RowsAddedUnderAFilterAreStoredButShownOnlyWhenTheyMatch) {
  ResultList list;
  list.SetColumns(StandardColumns());
  list.SetFilter(u"keep");
  // AddRow applies the current filter at once.
  list.AddRow(0, {u"keep me", u"", u""});
  list.AddRow(1, {u"drop me", u"", u""});
  EXPECT_EQ(VisibleIndexes(list), (std::vector<int32_t>{0}));
  // The store keeps every row, matching or not.
  EXPECT_EQ(list.Store().RowCount(), 2u);
  list.SetFilter(u"");
  list.Refilter();
  EXPECT_EQ(VisibleIndexes(list), (std::vector<int32_t>{0, 1}));
}

TEST(ResultList, SortIsOrdinalAndRefilterRestoresFileOrder) {
  ResultList list = ListOf({{u"9", u"", u""}, {u"10", u"", u""}, {u"b", u"", u""}, {u"B", u"", u""}});
  list.Sort(1, SortDirection::Ascending);
  std::vector<std::u16string> members;
  for (size_t i = 0; i < list.VisibleCount(); ++i) members.push_back(list.CellText(i, 1));
  // The order follows code unit values: "10" before "9" since '1' < '9', and "B" before "b" since
  // 0x42 < 0x62.
  EXPECT_EQ(members, (std::vector<std::u16string>{u"10", u"9", u"B", u"b"}));
  list.Sort(1, SortDirection::Descending);
  EXPECT_EQ(list.CellText(0, 1), u"b");
  // Refiltering drops the sort and returns the rows to file order.
  list.Refilter();
  EXPECT_EQ(VisibleIndexes(list), (std::vector<int32_t>{0, 1, 2, 3}));
}

TEST(ResultList, SortingTheIndexColumnComparesItsDecimalText) {
  ResultList list;
  list.SetColumns(StandardColumns());
  for (int32_t i = 0; i < 12; ++i) list.AddRow(i, {u"", u"", u""});
  list.Sort(0, SortDirection::Ascending);
  EXPECT_EQ(list.IndexAt(0), 0);
  EXPECT_EQ(list.IndexAt(1), 1);
  // Indexes are compared as text, so the order is 0, 1, 10, 11, 2 and so on.
  EXPECT_EQ(list.IndexAt(2), 10);  // "10" sorts before "2"
}

TEST(ResultList, TypeAheadMatchesTheIndexTextWithoutReadingIt) {
  // Indexes of every width, negative ones (closing rows), a sorted and a
  // filtered order; each answer is held against a plain search over the
  // column 0 texts.
  ResultList list;
  list.SetColumns(StandardColumns());
  // Indexes of every width, the largest int32, -1, and 5 twice.
  const std::vector<int32_t> indexes = {0, 5, 50, 7, 12, 120, 1200, 2147483647, -1, 9, 10, 100, 99, 1, 5};
  // Column 1 holds index times 7 in decimal, widened to 64 bits so 2147483647 * 7 cannot overflow.
  // For -1, -1 % 2 is -1, which is nonzero, so it counts as odd.
  for (int32_t index : indexes) list.AddRow(index, {Dec(static_cast<int64_t>(index) * 7), u"v", index % 2 ? u"odd" : u"even"});
  // The plain search: an empty list or empty text gives -1, a start past the end restarts at 0,
  // and without wrap the search stops at the last row.
  const auto reference = [&](std::u16string_view typed, size_t start, bool wrap) -> int64_t {
    const size_t count = list.VisibleCount();
    if (count == 0 || typed.empty()) return -1;
    if (start >= count) start = 0;
    for (size_t step = 0; step < count; ++step) {
      if (start + step >= count && !wrap) break;
      const size_t at = (start + step) % count;
      if (list.CellText(at, 0).compare(0, typed.size(), typed) == 0) return static_cast<int64_t>(at);
    }
    return -1;
  };
  // Prefixes with leading zeros, signs, spaces, a number too long for int32 and a letter.
  const std::u16string_view typed[] = {u"",   u"0",  u"00",  u"05", u"5", u"50", u"1",          u"12",        u"120",
                                       u"121", u"9", u"99",  u"-",  u"-1", u"-2", u"2147483647", u"21474836470", u"a",
                                       u" 1", u"1 ", u"+1",  u"--1"};
  const auto compare = [&](const char* order) {
    SCOPED_TRACE(order);
    for (std::u16string_view t : typed)
      for (size_t start : {size_t{0}, size_t{3}, list.VisibleCount() - 1, list.VisibleCount() + 4})
        for (bool wrap : {false, true})
          EXPECT_EQ(list.FindIndexPrefix(t, start, wrap), reference(t, start, wrap))
              << Utf16ToUtf8(std::u16string(t)) << " from " << start << (wrap ? " wrapping" : "");
  };
  compare("file order");
  // Indexes 0, 5, 50, 7, 12 put "12" at position 4.
  EXPECT_EQ(list.FindIndexPrefix(u"12", 0, false), 4);
  EXPECT_EQ(list.FindIndexPrefix(u"5", 3, false), 14);  // past 5 and 50: the second row with index 5
  // "50" sits at position 2, before start 3, so it is found only with wrap.
  EXPECT_EQ(list.FindIndexPrefix(u"50", 3, false), -1);
  EXPECT_EQ(list.FindIndexPrefix(u"50", 3, true), 2);
  // Sorting by the index-times-7 text, then filtering on the comment, gives two more orders to
  // compare in.
  list.Sort(1, SortDirection::Descending);
  compare("sorted");
  list.SetFilter(u"odd");
  list.Refilter();
  compare("filtered");
}

TEST(ResultList, MoreThan2000RowsWidenTheLastColumn) {
  // 2000 rows keep the last column at 350 wide, and 2001 rows widen it to 600 once Refilter runs.
  for (const auto& [rows, expectedWidth] : {std::pair{2000, 350}, std::pair{2001, 600}}) {
    ResultList list;
    list.SetColumns(StandardColumns());
    for (int32_t i = 0; i < rows; ++i) list.AddRow(i, {u"a", u"b", u"c"});
    list.Refilter();
    EXPECT_EQ(list.Columns().back().width, expectedWidth) << rows;
  }
}

TEST(ResultList, FilterTextIsCutTo1023Characters) {
  ResultList list;
  list.SetFilter(std::u16string(2000, u'x'));
  EXPECT_EQ(list.Filter().size(), 1023u);
}

TEST(ResultList, EditedTextIsFoundByTheFilter) {
  ResultList list = ListOf({{u"a", u"old", u""}});
  // Editing the stored text directly is enough for the next filter to see it.
  list.MutableStore().SetText(0, 2, u"new");
  list.SetFilter(u"NEW");
  EXPECT_EQ(list.Refilter(), 1u);
  EXPECT_EQ(list.CellText(0, 2), u"new");
}

TEST(MarkChains, NewestMatchingMarkWinsAndColumnZeroMeansValue) {
  MarkChains marks;
  // Mark takes chain, row, column and colour.
  marks.Mark(0x100, 5, 0, kGreyMark);
  marks.Mark(0x100, 5, 2, kRedMark);
  marks.Mark(0x100, 5, 3, kOrangeMark);
  // A mark on column 2 is found there. The column-0 mark also answers for column 2, but the newer
  // red mark wins.
  EXPECT_EQ(marks.Find(0x100, 5, 2), kRedMark);
  EXPECT_EQ(marks.Find(0x100, 5, 3), kOrangeMark);
  EXPECT_FALSE(marks.Find(0x100, 5, 1).has_value());
  EXPECT_FALSE(marks.Find(0x100, 6, 2).has_value());
  // The newest mark is at the front of the chain.
  EXPECT_EQ(marks.Chain(0x100).front().colour, kOrangeMark);
}

TEST(MarkChains, ViewsWithoutAChainKeepNoMarksAndImportsShareOne) {
  MarkChains marks;
  marks.Mark(0x123, 0, 0, kRedMark);  // strings: no chain
  EXPECT_FALSE(marks.Find(0x123, 0, 2).has_value());
  marks.Mark(0x11D, 1, 0, kOrangeMark);  // IAT writes into the import chain
  EXPECT_EQ(marks.Find(0x108, 1, 2), kOrangeMark);
  marks.ClearChain(0x108);
  EXPECT_FALSE(marks.Find(0x11D, 1, 2).has_value());
}

TEST(TextHelpers, HexFormatsAndParsing) {
  // Hex2 keeps only the low byte.
  EXPECT_EQ(Hex2(0x1AB), u"AB");
  EXPECT_EQ(Hex4(0x5A4D), u"5A4D");
  EXPECT_EQ(Hex8(0xF8), u"000000F8");
  EXPECT_EQ(Hex16(0x140000000ull), u"0000000140000000");
  EXPECT_EQ(HexMin(0x400000), u"400000");
  EXPECT_EQ(Dec(-42), u"-42");
  struct Case {
    std::u16string_view text;
    uint64_t value;
  };
  // ParseHex skips leading spaces, accepts a 0x prefix and stops at the first non-hex character.
  // No digits give 0, and the 17-digit input, one digit more than fits, still reads as all ones.
  const Case cases[] = {{u"100", 0x100},   {u"  ff", 0xFF},         {u"FFFF1", 0xFFFF1}, {u"zz", 0},
                        {u"12zz", 0x12},   {u"0x1F", 0x1F},         {u"", 0},
                        {u"1FFFFFFFFFFFFFFFF", 0xFFFFFFFFFFFFFFFFull}};
  for (const auto& c : cases) EXPECT_EQ(ParseHex(c.text), c.value) << Utf16ToUtf8(c.text);
  // ParseDecimal skips the leading space, keeps the sign and stops at the first non-digit.
  EXPECT_EQ(ParseDecimal(u" -12x"), -12);
  EXPECT_EQ(ParseDecimal(u"abc"), 0);
}

TEST(TextHelpers, Utf8RoundTrip) {
  // Code points of one, two, three and four UTF-8 bytes, the last one a surrogate pair.
  const std::u16string text = u"a\u00E9\u4E2D\U0001F600";
  EXPECT_EQ(Utf8ToUtf16(Utf16ToUtf8(text)), text);
}

}  // namespace
}  // namespace torv

namespace torv {
namespace {

// The sort must give exactly the ordinal order of the texts, stable for
// equal texts, in both directions, for texts that share long prefixes,
// contain NUL or high code units, or are empty.
// Texts of units below 0x100 pack eight to a key word, others four: the
// cases hold one text of each kind in turn.
class SortOfTexts : public ::testing::TestWithParam<std::u16string> {};

TEST_P(SortOfTexts, MatchesAnOrdinalStableSortOfTheTexts) {
  // "Kernel32_1" and "abcdefg" each occur twice, so stability is tested. Embedded NULs and long
  // shared prefixes test exact ordering past the packed key words.
  std::vector<std::u16string> texts = {u"",          u"a",          u"ab",         std::u16string(u"ab\0", 3),
                                       u"abc",       u"abcd",       u"abcdefg",    u"abcdefh",
                                       u"Kernel32_1", u"Kernel32_10", u"Kernel32_9", GetParam(),
                                       u"\u00E9",    u"Kernel32_1", u"abcdefg",    u"Z",
                                       u"abcdefghijklmnop", u"abcdefghijklmnoq", std::u16string(u"abcdefgh\0", 9),
                                       u"\u00FF\u00FF\u00FF\u00FF\u00FF\u00FF\u00FF\u00FFx"};
  // A fixed linear congruential sequence adds 200 texts of up to six repeats of 'a', 'b' or 'c',
  // many of them equal.
  uint32_t seed = 1;
  for (int i = 0; i < 200; ++i) {
    seed = seed * 1103515245u + 12345u;
    texts.push_back(std::u16string(seed % 7, static_cast<char16_t>(u'a' + (seed >> 8) % 3)));
  }
  ResultList list;
  list.SetColumns(StandardColumns());
  for (size_t i = 0; i < texts.size(); ++i) list.AddRow(static_cast<int32_t>(i), {texts[i], u"", u""});
  for (const auto direction : {SortDirection::Ascending, SortDirection::Descending}) {
    std::vector<size_t> expected(texts.size());
    for (size_t i = 0; i < expected.size(); ++i) expected[i] = i;
    // Descending compares b < a, so equal texts still keep file order, which is what a stable
    // descending sort must give.
    std::stable_sort(expected.begin(), expected.end(), [&](size_t a, size_t b) {
      return direction == SortDirection::Ascending ? texts[a] < texts[b] : texts[b] < texts[a];
    });
    // Refiltering first returns the rows to file order, so each sort starts from the order the
    // reference sorted.
    list.Refilter();
    list.Sort(1, direction);
    std::vector<size_t> actual;
    for (size_t i = 0; i < list.VisibleCount(); ++i) actual.push_back(static_cast<size_t>(list.IndexAt(i)));
    EXPECT_EQ(actual, expected);
  }
}

// One parameter is a unit below 0x100 and one is above it, so one narrow text and one wide text
// take turns in the list.
INSTANTIATE_TEST_SUITE_P(NarrowAndWide, SortOfTexts, ::testing::Values(u"\u00FF", u"\uFFFF"));

}  // namespace
}  // namespace torv
