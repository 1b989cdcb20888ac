/*
 * Checks the suspicious-name feature from list text to the view. ParseSuspiciousNames and
 * LoadSuspiciousNames turn list text into entries, and FindSuspiciousNames matches those entries
 * against the ASCII and UTF-16 string runs that ScanStrings finds. The Suspicious node of a loaded
 * Document then shows the hits as sorted, filterable rows. Matching is checked against
 * PlainSearch, a nested loop that lower-cases each run and takes the first find of each name, so
 * the two must agree hit for hit and in the same order. The view tests write a list file, set
 * scanSettings.suspiciousPath to it before LoadDocument, then select the node by label.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <random>
#include <string>
#include <vector>

#include "decoders/string_scan.h"
#include "dispatch/navigation.h"
#include "document/document.h"
#include "document/text.h"
#include "platform/program_files.h"
#include "scans/scan_views.h"
#include "scans/suspicious.h"
#include "tests/support/byte_texts.h"
#include "tests/support/pe_builder.h"

namespace torv {
namespace {

using test::Bytes;
using Texts = std::vector<std::u16string>;

using test::Ascii;
using test::Cat;
using test::Utf16;

// Each case pairs list text with the entries it must give. The LF, CR LF and lone trailing CR
// cases, the byte-order mark and the 300-character line show that line endings and length never
// split or drop an entry. The last two cases show that "Get[x]" and "/Name" stay names, unlike
// "[Injection]" and "// a comment".
TEST(SuspiciousNames, LinesGiveEntriesByTheRulesOfTheList) {
  struct Case {
    const char* what;
    std::string text;
    Texts expected;
  };
  const std::string longName(300, 'L');
  const std::vector<Case> cases = {
      {"plain lines, LF and CR LF", "VirtualAlloc\nWriteProcessMemory\r\nCreateRemoteThread", {u"VirtualAlloc", u"WriteProcessMemory", u"CreateRemoteThread"}},
      {"text after a TAB is a description", "VirtualAlloc\treserves memory\r\n", {u"VirtualAlloc"}},
      {"headings and comments", "[Injection]\r\n// a comment\r\nOpenProcess\r\n", {u"OpenProcess"}},
      {"a line that begins with a TAB has an empty entry", "\tdescription only\r\nSleep\r\n", {u"Sleep"}},
      {"empty lines", "\r\n\n\r\nA\r\n\r\n", {u"A"}},
      {"a long line is one entry", longName + "\tand a long description " + std::string(200, 'd') + "\r\nNext",
       {Widen(longName), u"Next"}},
      {"only a CR at the very end", "Name\r", {u"Name"}},
      {"a byte-order mark", "\xEF\xBB\xBF" "First\r\n", {u"First"}},
      {"a bracket inside a name does not make a heading", "Get[x]\r\n", {u"Get[x]"}},
      {"a slash is not a comment", "/Name\r\n", {u"/Name"}},
  };
  for (const auto& c : cases) EXPECT_EQ(ParseSuspiciousNames(c.text), c.expected) << c.what;
}

// LoadSuspiciousNames gives no value for an empty path, a missing file, or a file whose lines are
// all comments, headings or blanks, so an empty list is treated like an unreadable one. One usable
// line gives a one-entry list, with the description after the TAB dropped.
TEST(SuspiciousNames, AListWithoutEntriesCannotBeLoaded) {
  EXPECT_FALSE(LoadSuspiciousNames(u""));
  EXPECT_FALSE(LoadSuspiciousNames(Utf8ToUtf16(testing::TempDir() + "no-such-list.txt")));
  const std::string onlyComments = test::WriteTempFile("comments.txt", Ascii("// nothing\r\n[Heading]\r\n\r\n"));
  EXPECT_FALSE(LoadSuspiciousNames(Utf8ToUtf16(onlyComments)));
  const std::string oneName = test::WriteTempFile("one.txt", Ascii("// list\r\nVirtualAlloc\tdescription\r\n"));
  EXPECT_EQ(LoadSuspiciousNames(Utf8ToUtf16(oneName)), Texts{u"VirtualAlloc"});
}

// ---- matching, against a plain nested search ---------------------------------

struct PlainHit {
  // Byte offset of the match itself in the file, not of the run's start.
  uint32_t offset;
  // True when the hit came from the UTF-16 runs rather than the ASCII ones.
  bool utf16;
  // The run's text from the match to the run's end, so a hit keeps what follows the name.
  std::string text;
  bool operator==(const PlainHit&) const = default;
};

// Lets gtest print a failing PlainHit as offset, encoding and text.
void PrintTo(const PlainHit& hit, std::ostream* out) {
  *out << "{" << hit.offset << (hit.utf16 ? " UNICODE \"" : " ASCII \"") << hit.text << "\"}";
}

std::string Lower(std::string s) {
  // The unsigned char cast keeps bytes above 0x7F from reaching tolower as negative values.
  for (auto& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

// Names x strings with a lower-cased find, exactly as the list is defined.
std::vector<PlainHit> PlainSearch(const Bytes& bytes, const StringScanCache& scan, const Texts& names) {
  // The loop order fixes the expected hit order: names in list order, then for each name the ASCII
  // runs before the UTF-16 runs, then runs in list order.
  std::vector<PlainHit> out;
  for (const auto& name16 : names) {
    const std::string name = Lower(Utf16ToUtf8(name16));
    for (bool utf16 : {false, true}) {
      const StringList& list = utf16 ? scan.utf16 : scan.ascii;
      std::string scratch;
      for (size_t run = 0; run < list.Count(); ++run) {
        const std::string text(RunText(bytes, list, run, scratch));
        // Runs of two characters or fewer never give a hit, which is why the two-character run
        // "Vi" in the match test gives none.
        if (text.size() <= 2) continue;
        // Only the first occurrence counts: in "OpenProcess then OpenProcessToken" the name
        // OpenProcess hits once, at the run's start.
        const size_t at = Lower(text).find(name);
        if (at == std::string::npos) continue;
        // A UTF-16 character takes two bytes, so a match 4 characters into the run at 41, as in
        // callVirtualAllocExNuma, lies at 41 + 8 = 49.
        out.push_back({static_cast<uint32_t>(list.offsets[run] + at * (utf16 ? 2 : 1)), utf16, text.substr(at)});
      }
    }
  }
  return out;
}

// Converts the matcher's hits to PlainHit so the two results compare field by field.
std::vector<PlainHit> Found(const std::vector<SuspiciousHit>& hits) {
  std::vector<PlainHit> out;
  for (const auto& h : hits) out.push_back({h.offset, h.utf16, Utf16ToUtf8(h.text)});
  return out;
}

std::vector<PlainHit> Search(const Bytes& bytes, const Texts& names) {
  StringScanCache scan;
  // Both searches read this one scan, so they can differ only in matching, not in which runs
  // exist.
  ScanStrings(bytes, 2, scan.ascii, scan.utf16);
  const FileImage image{Bytes(bytes)};
  const LocationMap locations = MapLocations(image);
  const auto found = Found(FindSuspiciousNames(bytes, scan, locations, names));
  // Every test that calls Search also checks this agreement, then checks particular values on the
  // returned hits.
  EXPECT_EQ(found, PlainSearch(bytes, scan, names));
  return found;
}

TEST(SuspiciousMatch, ANameMatchesLongerNamesInAnyCaseFromTheMatchOn) {
  // Layout: VirtualAlloc at 1; the kernel32 run at 14, with VIRTUALALLOCEX 9 characters in at 23;
  // "Vi" at 38; the UTF-16 run at 41.
  const Bytes bytes = Cat({Ascii("\x01" "VirtualAlloc\x01" "kernel32!VIRTUALALLOCEX\x01" "Vi\x01"),
                           Utf16("callVirtualAllocExNuma"), Ascii("\x01\x01")});
  const auto hits = Search(bytes, {u"VirtualAlloc", u"Vi"});
  ASSERT_EQ(hits.size(), 6u);
  EXPECT_EQ(hits[0], (PlainHit{1, false, "VirtualAlloc"}));
  EXPECT_EQ(hits[1], (PlainHit{14 + 9, false, "VIRTUALALLOCEX"}));
  EXPECT_EQ(hits[2], (PlainHit{41 + 2 * 4, true, "VirtualAllocExNuma"}));  // UTF-16 at an odd offset
  // "Vi" matches the three longer strings but not the two-character string "Vi".
  EXPECT_EQ(hits[3].text, "VirtualAlloc");
  EXPECT_EQ(hits[4].text, "VIRTUALALLOCEX");
  EXPECT_EQ(hits[5].utf16, true);
}

TEST(SuspiciousMatch, OnlyTheFirstOccurrenceInAStringCountsAndNamesMayShareAString) {
  const Bytes bytes = Ascii("\x01" "OpenProcess then OpenProcessToken\x01");
  const auto hits = Search(bytes, {u"OpenProcess", u"Token", u"OpenProcessToken"});
  ASSERT_EQ(hits.size(), 3u);
  EXPECT_EQ(hits[0].offset, 1u);
  // Token's hit lies at 1 + 17 + 11 = 29, in the same run as the other two names, so one run can
  // serve several names.
  EXPECT_EQ(hits[1].text, "Token");
  // OpenProcessToken begins after "OpenProcess then" and its space, 17 characters from the run
  // start at 1.
  EXPECT_EQ(hits[2].offset, 1u + 17);
}

TEST(SuspiciousMatch, AgreesWithAPlainSearchOnRandomText) {
  // A fixed seed makes the 100 rounds the same on every run.
  std::mt19937 random(5);
  // The names include overlapping ones, a one-letter name, one with a space, and two that no
  // random byte can ever form.
  const Texts names = {u"ab", u"Abc", u"b", u"cab", u"zz", u"a b", u"\u00E9t\u00E9", u"bca"};
  for (int round = 0; round < 100; ++round) {
    Bytes bytes(400);
    for (auto& b : bytes) {
      const uint32_t r = random() % 12;
      // Of each 12 draws, 3 give a to c, 2 give A to C, 2 give a space, 3 give a zero and 2 give
      // 0x01. The zeros let letter-zero pairs form UTF-16 runs, so both lists get hits.
      b = r < 3 ? 'a' + random() % 3 : r < 5 ? 'A' + random() % 3 : r < 7 ? ' ' : r < 10 ? 0 : 1;
    }
    Search(bytes, names);
  }
}

// ---- the view -----------------------------------------------------------------

Document OpenWithList(const Bytes& bytes, const std::string& list) {
  Document doc;
  // Writes the list to a temp Suspicious.txt and sets its path before loading, so the Suspicious
  // node reads that list.
  doc.scanSettings.suspiciousPath = Utf8ToUtf16(test::WriteTempFile("Suspicious.txt", Ascii(list)));
  LoadDocument(doc, u"sample.bin", Bytes(bytes));
  return doc;
}

// Selects the tree node with that label through SelectNode, as the dispatcher would.
void Select(Document& doc, std::u16string_view label) { SelectNode(doc, doc.tree.Find(label)); }

std::vector<std::u16string> Column(const ResultList& list, size_t column) {
  std::vector<std::u16string> out;
  // Reads one column of the visible rows in display order. The view tests use column 1 for the
  // offset, 3 for the encoding and 4 for the text.
  for (size_t p = 0; p < list.VisibleCount(); ++p) out.push_back(list.CellText(p, column));
  return out;
}

TEST(SuspiciousView, RowsAreSortedByTextAndNumberedInHitOrder) {
  // Layout: xWriteProcessMemory at 1, so the name is at 2; CreateRemoteThread at 21 (hex 15); the
  // UTF-16 run at 40 (hex 28).
  const Bytes bytes = Cat({Ascii("\x01" "xWriteProcessMemory\x01" "CreateRemoteThread\x01"), Utf16("writeprocessmemory"),
                           Ascii("\x01\x01")});
  Document doc = OpenWithList(bytes, "[Injection]\r\nWriteProcessMemory\tdescription\r\nCreateRemoteThread\r\n");
  Select(doc, u"Suspicious");
  EXPECT_EQ(doc.nodeId, kSuspiciousNode);
  // Upper-case W sorts before lower-case w, so the two WriteProcessMemory hits stay apart.
  EXPECT_EQ(Column(doc.upper, 4), (Texts{u"CreateRemoteThread", u"WriteProcessMemory", u"writeprocessmemory"}));
  EXPECT_EQ(Column(doc.upper, 3), (Texts{u"ASCII", u"ASCII", u"UNICODE"}));
  EXPECT_EQ(Column(doc.upper, 1), (Texts{u"00000015", u"00000002", u"00000028"}));
  // Hit order: the names in list order, ASCII before UTF-16.
  EXPECT_EQ(doc.upper.IndexAt(0), 2);
  EXPECT_EQ(doc.upper.IndexAt(1), 0);
  EXPECT_EQ(doc.upper.IndexAt(2), 1);
  // The filter searches every column, refills in hit order and renumbers.
  ChangeFilter(doc, ListId::Upper, u"unicode");
  EXPECT_EQ(Column(doc.upper, 4), (Texts{u"writeprocessmemory"}));
  EXPECT_EQ(doc.upper.IndexAt(0), 0);
  ChangeFilter(doc, ListId::Upper, u"");
  // Clearing the filter restores every row in hit order, not in the earlier sorted order.
  EXPECT_EQ(Column(doc.upper, 4), (Texts{u"WriteProcessMemory", u"writeprocessmemory", u"CreateRemoteThread"}));
}

TEST(SuspiciousView, AMissingOrEmptyListIsReportedInTheStatusBar) {
  // An empty list and a list of only a comment and a heading both give the open error and no rows.
  // The column set still ends with the Strings found column.
  for (const char* list : {"", "// only a comment\r\n[Heading]\r\n"}) {
    Document doc = OpenWithList(Ascii("\x01" "VirtualAlloc\x01"), list);
    Select(doc, u"Suspicious");
    EXPECT_EQ(doc.status.message, kSuspiciousOpenError) << list;
    EXPECT_EQ(doc.upper.VisibleCount(), 0u);
    EXPECT_EQ(doc.upper.Columns().back().title, u"Strings found");
  }
}

TEST(SuspiciousView, FindsNamesPastALongRunOfPadding) {
  // The 70000-byte run of P, longer than 65535 bytes, comes first, so the name's run starts at
  // 70001 and must still be reached.
  const Bytes bytes = Cat({Ascii(std::string(70000, 'P')), Ascii("\x01" "GetAsyncKeyState\x01")});
  Document doc = OpenWithList(bytes, "GetAsyncKeyState\r\n");
  Select(doc, u"Suspicious");
  EXPECT_EQ(Column(doc.upper, 4), (Texts{u"GetAsyncKeyState"}));
  EXPECT_EQ(Column(doc.upper, 1), (Texts{Hex8(70001)}));
}

TEST(SuspiciousView, TheHitCacheLivesUntilAnotherNodeIsSelected) {
  Document doc = OpenWithList(Ascii("\x01" "OpenProcess\x01"), "OpenProcess\r\n");
  Select(doc, u"Suspicious");
  // Selecting the node fills doc.suspicious and marks it valid; selecting the URL node drops it.
  EXPECT_TRUE(doc.suspicious.valid);
  Select(doc, u"URL");
  EXPECT_FALSE(doc.suspicious.valid);
}

TEST(SuspiciousList, TheShippedListHasEntriesAndDescriptions) {
  // The build copies the list beside every program that reads it, this test included.
  const auto names = LoadSuspiciousNames(platform::BesideProgram(kSuspiciousFileName));
  ASSERT_TRUE(names);
  for (const auto& name : *names) {
    EXPECT_EQ(name.find(u' '), std::u16string::npos) << Utf16ToUtf8(name);
    EXPECT_GE(name.size(), 4u) << Utf16ToUtf8(name);  // short names would hit unrelated text
  }
  EXPECT_NE(std::find(names->begin(), names->end(), u"WriteProcessMemory"), names->end());
}

}  // namespace
}  // namespace torv
