/*
 * Runs the YARA node end to end. Rule files are written to a temp folder, a built PE is loaded
 * with those paths in its scan settings, and selecting the node runs the scan into the upper list.
 * Errors, warnings, time-outs and "No rules" come first as marked rows, red or orange. Each
 * matching rule then gets one row, and its lower list holds its string matches. Leaving the node
 * frees the scan, and selecting it again scans anew.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "decoders/string_scan.h"
#include "dispatch/navigation.h"
#include "document/document.h"
#include "document/text.h"
#include "identify/identify_views.h"
#include "tests/support/pe_builder.h"

namespace torv {
namespace {

namespace fs = std::filesystem;
using test::Bytes;
using Texts = std::vector<std::u16string>;

// Every call writes into the same yara-view folder and truncates any earlier file of that name. It
// returns the full path as UTF-16, the form the scan settings hold.
std::u16string WriteRules(const std::string& name, const std::string& text) {
  const fs::path folder = test::ProcessTempPath() / "yara-view";
  fs::create_directories(folder);
  std::ofstream(folder / name, std::ios::binary | std::ios::trunc) << text;
  return (folder / name).u16string();
}

// A PE file whose ".data" section holds `payload` at its start.
Bytes SampleFile(const std::string& payload) {
  test::SectionSpec data{".data"};
  data.characteristics = 0xC0000040;
  data.data.assign(payload.begin(), payload.end());
  // Pads the payload with zeros up to 0x400 bytes, so an empty payload still gives a section of
  // that size.
  data.data.resize(0x400, 0);
  return test::PeBuilder::Pe32().AddSection(test::FilledSection(".text")).AddSection(data).Build();
}

// Rules and timeout are set before LoadDocument because the YARA node is added or left out while
// the document loads, as the first test shows.
Document Open(const Bytes& bytes, std::vector<std::u16string> rules, int32_t timeout = 10) {
  Document doc;
  doc.scanSettings.yaraRulePaths = std::move(rules);
  doc.scanSettings.yaraTimeoutSeconds = timeout;
  LoadDocument(doc, u"sample.exe", Bytes(bytes));
  return doc;
}

void SelectYara(Document& doc) {
  // An ASSERT here returns only from this helper, so after a failure the calling test goes on
  // running.
  const int node = doc.tree.Find(kYaraLabel);
  ASSERT_GE(node, 0);
  SelectNode(doc, node);
  ASSERT_EQ(doc.nodeId, kYaraNode);
}

// Column 0 is skipped, so element 0 of the result is column 1, the "Rule" column of the upper
// list.
Texts Row(const ResultList& list, size_t position) {
  Texts row;
  for (size_t column = 1; column < list.Columns().size(); ++column) row.push_back(list.CellText(position, column));
  return row;
}

// If text is absent, std::search yields end, so the result is bytes.size().
size_t FileOffsetOf(const Bytes& bytes, const std::string& text) {
  return std::search(bytes.begin(), bytes.end(), text.begin(), text.end()) - bytes.begin();
}

TEST(YaraView, TheNodeIsInTheTreeOnlyWhenRulesAreConfigured) {
  const Bytes bytes = SampleFile("x");
  EXPECT_LT(Open(bytes, {}).tree.Find(kYaraLabel), 0);
  EXPECT_GE(Open(bytes, {u"/no/such/rules.yar"}).tree.Find(kYaraLabel), 0);
}

TEST(YaraView, MessagesComeFirstInRedThenOneRowPerMatchingRule) {
  const auto good = WriteRules("good.yar", R"(
rule Marker : tagged { meta: description = "the marker text" strings: $m = "MARKER" $z = "zz" condition: $m and $z }
rule Never { strings: $n = "not in the file" condition: $n }
)");
  const auto broken = WriteRules("broken.yar", "rule Broken {\n condition: $nothing\n}\n");
  const Bytes bytes = SampleFile("..MARKER..MARKER..zz");
  Document doc = Open(bytes, {broken, good});
  SelectYara(doc);
  const auto& columns = doc.upper.Columns();
  ASSERT_EQ(columns.size(), 6u);
  EXPECT_EQ(columns[1].title, u"Rule");
  EXPECT_EQ(columns[4].title, u"Description");
  // There are two rows: the broken file's error and Marker. Never matches nothing and gets no row.
  ASSERT_EQ(doc.upper.VisibleCount(), 2u);
  const Texts error = Row(doc.upper, 0);
  EXPECT_EQ(error[0], u"Error");
  EXPECT_EQ(error[1], broken);
  EXPECT_EQ(error[2], u"Line 3");  // where the yara tool places it too
  EXPECT_NE(error[3].find(u"$nothing"), std::u16string::npos);
  // Marks are keyed by the store index from IndexAt and column 4, not by the visible position.
  EXPECT_EQ(doc.marks.Find(kYaraNode, doc.upper.IndexAt(0), 4), kRedMark);
  // The count 3 is two MARKER hits and one zz hit, the same three rows the lower list shows.
  EXPECT_EQ(Row(doc.upper, 1), (Texts{u"Marker", u"good", u"tagged", u"the marker text", u"3"}));
  EXPECT_FALSE(doc.marks.Find(kYaraNode, doc.upper.IndexAt(1), 4));

  // The rule's lower list: one row per string match, in libyara's order.
  SelectUpperRow(doc, 1);
  ASSERT_TRUE(doc.lowerExists);
  ASSERT_EQ(doc.lower.VisibleCount(), 3u);
  const size_t first = FileOffsetOf(bytes, "MARKER");
  const std::u16string location = LocationOf(doc.image, first);
  EXPECT_FALSE(location.empty());
  EXPECT_EQ(Row(doc.lower, 0), (Texts{u"$m", Hex8(first), location, u"6", u"MARKER", u"4D 41 52 4B 45 52"}));
  // In "..MARKER..MARKER..zz" the second MARKER starts 8 bytes after the first, and zz starts 16
  // bytes after it.
  EXPECT_EQ(Row(doc.lower, 1)[1], Hex8(first + 8));
  EXPECT_EQ(Row(doc.lower, 2), (Texts{u"$z", Hex8(first + 16), location, u"2", u"zz", u"7A 7A"}));
  // The Text cell stands for the matched bytes.
  const CellField* field = doc.lower.Store().Field(doc.lower.StoreRowAt(0), 5);
  // The field ties the Text cell to the file offset of the match and to width 6, the length of
  // "MARKER".
  ASSERT_NE(field, nullptr);
  EXPECT_EQ(field->offset, first);
  EXPECT_EQ(field->width, 6);

  // Another node frees the scan; selecting "YARA" again scans anew.
  SelectNode(doc, doc.tree.Find(u"DOS Header"));
  EXPECT_EQ(doc.yara, nullptr);
  SelectYara(doc);
  EXPECT_EQ(doc.upper.VisibleCount(), 2u);
}

TEST(YaraView, NoRulesAndNoMatchesAreRowsOfTheirOwn) {
  const Bytes bytes = SampleFile("nothing special");
  Document missing = Open(bytes, {u"/no/such/rules.yar"});
  SelectYara(missing);
  ASSERT_EQ(missing.upper.VisibleCount(), 2u);
  EXPECT_EQ(Row(missing.upper, 0)[1], u"/no/such/rules.yar");
  EXPECT_EQ(Row(missing.upper, 1)[0], u"No rules");
  // Store index 1 is the "No rules" row, which follows the error row for the missing file.
  EXPECT_EQ(missing.marks.Find(kYaraNode, 1, 4), kRedMark);

  Document quiet = Open(bytes, {WriteRules("quiet.yar", "rule Q { strings: $q = \"absent!\" condition: $q }\n")});
  SelectYara(quiet);
  ASSERT_EQ(quiet.upper.VisibleCount(), 1u);
  EXPECT_EQ(Row(quiet.upper, 0)[3], u"No rule matched");
  SelectUpperRow(quiet, 0);
  EXPECT_EQ(quiet.lower.VisibleCount(), 0u);
}

TEST(YaraView, ATimedOutScanSaysSoInRed) {
  const auto slow = WriteRules("slow.yar",
                               "rule Pairs { condition: for all i in (0..filesize - 1) : "
                               "(for all j in (0..filesize - 1) : (uint8(i) == uint8(j) or true)) }\n");
  Bytes bytes = SampleFile("");
  bytes.resize(bytes.size() + (64u << 10), 0);  // 64 KiB squared steps: far past one second
  // A 1-second timeout, against the nested loop over the 64 KiB overlay, forces the time-out.
  Document doc = Open(bytes, {slow}, 1);
  SelectYara(doc);
  ASSERT_GE(doc.upper.VisibleCount(), 1u);
  const Texts row = Row(doc.upper, 0);
  EXPECT_EQ(row[0], u"Time-out");
  EXPECT_NE(row[3].find(u"time-out of 1 s"), std::u16string::npos);
  EXPECT_EQ(doc.marks.Find(kYaraNode, 0, 4), kRedMark);
}

TEST(YaraView, MatchesPastTheKeptBoundEndWithALimitRow) {
  const auto zeros = WriteRules("zeros.yar", "rule Zeros { strings: $z = { 00 00 } condition: $z }\n");
  Bytes bytes = SampleFile("");
  bytes.resize(bytes.size() + (200u << 10), 0);  // an overlay of zeros: more matches than the list keeps
  Document doc = Open(bytes, {zeros});
  SelectYara(doc);
  // libyara warns that the string may slow the scan: the rule comes after the warning.
  ASSERT_EQ(doc.upper.VisibleCount(), 2u);
  EXPECT_EQ(Row(doc.upper, 0)[0], u"Warning");
  EXPECT_EQ(doc.marks.Find(kYaraNode, 0, 4), kOrangeMark);
  // Column 4 of the rule row holds the full match count, which the lower list has to fall short
  // of.
  const uint64_t counted = std::stoull(Utf16ToUtf8(Row(doc.upper, 1)[4]));
  SelectUpperRow(doc, 1);
  const size_t rows = doc.lower.VisibleCount();
  ASSERT_GT(rows, 1u);
  // rows - 1 leaves out the limit row, so the kept match rows must be fewer than the counted
  // matches.
  EXPECT_LT(rows - 1, counted);
  const Texts last = Row(doc.lower, rows - 1);
  EXPECT_EQ(last[0], kRowLimitMember);
  EXPECT_EQ(last[1], Concat({DecU(rows - 1), u" of ", DecU(counted)}));
}

}  // namespace
}  // namespace torv
