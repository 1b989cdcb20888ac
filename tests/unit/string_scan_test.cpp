/*
 * Checks the string scan, the file-location naming and the string views of a loaded Document.
 * ScanStrings fills an ASCII list and a UTF-16 list in one call. ExpectSameAsReference compares
 * both lists, and their longest-run counters, with ReferenceScan, a separate step-by-step model.
 * The Locations fixture builds a PE with PeBuilder, then patches a raw pointer and two data
 * directories to create a gap, an overlay, a security area and a bound-import area. LocationOf and
 * MapLocations must give the same name for each region. The view tests open bytes through Open,
 * select tree nodes by label and read the columns of doc.upper and doc.lower.
 */
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "cli/cli_output.h"
#include "decoders/string_scan.h"
#include "dispatch/navigation.h"
#include "document/document.h"
#include "document/text.h"
#include "scans/scan_views.h"
#include "tests/support/byte_texts.h"
#include "tests/support/pe_builder.h"

namespace torv {
namespace {

using test::Bytes;
using test::PeBuilder;
using test::Put32;

// ---- an independent reference: the scan as a plain sequential walk ----------

struct RefHit {
  // offset is the position of the run's first unit. text is capped at kMaxStringLength. atEnd is
  // true when the data ran out while the run was still open.
  uint32_t offset;
  std::string text;
  bool atEnd;
  bool operator==(const RefHit&) const = default;
};

// gtest finds this PrintTo by argument-dependent lookup and uses it to print failing hits. Text is
// shortened to 40 characters.
void PrintTo(const RefHit& hit, std::ostream* out) {
  *out << "{" << hit.offset << ", \"" << hit.text.substr(0, 40) << "\"" << (hit.atEnd ? ", at end" : "") << "}";
}

// Walks like a reader of the definition: one position at a time, a run of
// printable units, cut at the cap but followed to its end.
std::vector<RefHit> ReferenceScan(const Bytes& b, uint32_t minimum, bool utf16) {
  // length counts every unit in the run, including those past the cap, so the minimum is tested
  // against the full run length.
  std::vector<RefHit> out;
  uint64_t start = 0, length = 0;
  std::string text;
  const auto finish = [&](bool atEnd) {
    // Runs shorter than minimum are dropped. Because empty runs are never recorded, minimum 0 and
    // minimum 1 give the same output.
    if (length > 0 && length >= minimum) out.push_back({static_cast<uint32_t>(start), text, atEnd});
    length = 0;
    text.clear();
  };
  size_t p = 0;
  // UTF-16 needs two bytes, so a trailing odd byte is never read as a unit.
  while (utf16 ? p + 1 < b.size() : p < b.size()) {
    // UTF-16 units are little-endian. For example, 'a' followed by byte 1 forms 0x0161, which is
    // not printable.
    const uint32_t unit = utf16 ? b[p] | (b[p + 1] << 8) : b[p];
    // Only 0x20 to 0x7E count as printable. Tab, 0x7F and bytes with the high bit set all end a
    // run.
    if (unit >= 0x20 && unit <= 0x7E) {
      if (length == 0) start = p;
      if (length < kMaxStringLength) text.push_back(static_cast<char>(unit));
      ++length;
      // A printable unit advances by its full width, but a non-printable one advances only 1 byte.
      // So UTF-16 runs are found at odd offsets as well as even ones.
      p += utf16 ? 2 : 1;
    } else {
      finish(false);
      p += 1;
    }
  }
  // A run still open when the data ends is recorded with atEnd set.
  finish(true);
  return out;
}

// The runs as the list gives them back: texts read from the bytes, the last
// `openAtEnd` runs the ones still open at the end.
std::vector<RefHit> Hits(const Bytes& bytes, const StringList& list) {
  std::vector<RefHit> out;
  std::string scratch;
  for (size_t i = 0; i < list.Count(); ++i)
    out.push_back({list.offsets[i], std::string(RunText(bytes, list, i, scratch)), i >= list.ClosedCount()});
  return out;
}

using test::Ascii;
using test::Cat;
using test::Utf16;

void ExpectSameAsReference(const Bytes& bytes, uint32_t minimum, const std::string& what) {
  StringList ascii, utf16;
  ScanStrings(bytes, minimum, ascii, utf16);
  const auto asciiRef = ReferenceScan(bytes, minimum, false);
  const auto utf16Ref = ReferenceScan(bytes, minimum, true);
  EXPECT_EQ(Hits(bytes, ascii), asciiRef) << what << " ascii, minimum " << minimum;
  EXPECT_EQ(Hits(bytes, utf16), utf16Ref) << what << " utf16, minimum " << minimum;
  // The longest text, optionally over closed runs only. Texts are already capped, so this is at
  // most kMaxStringLength.
  const auto longest = [](const std::vector<RefHit>& hits, bool closedOnly) {
    size_t n = 0;
    for (const auto& h : hits)
      if (!closedOnly || !h.atEnd) n = std::max(n, h.text.size());
    return n;
  };
  EXPECT_EQ(ascii.longestClosed, longest(asciiRef, true)) << what;
  EXPECT_EQ(ascii.longestAll, longest(asciiRef, false)) << what;
  EXPECT_EQ(utf16.longestClosed, longest(utf16Ref, true)) << what;
}

TEST(StringScan, OnePassFindsWhatTheSequentialWalksFind) {
  // Edge cases for the scan: no bytes, runs at odd offsets, a half unit at the end, non-printable
  // bytes, and printable bytes that also pair into UTF-16 units.
  const std::vector<std::pair<std::string, Bytes>> cases = {
      {"empty", {}},
      {"one byte", Ascii("A")},
      {"ascii at end", Ascii("\x01\x02hello")},
      {"utf16 at odd offset", Cat({Ascii("\x01"), Utf16("odd text"), Ascii("\x01")})},
      {"utf16 at even offset, then odd", Cat({Utf16("even"), Ascii("\x05"), Utf16("odd!"), Ascii("\x02\x03")})},
      {"utf16 ending the file on a half unit", Cat({Ascii("\x01\x01"), Utf16("tail"), Ascii("Z")})},
      {"tab is not printable", Ascii("ab\tcd\x7F" "ef\x80gh")},
      {"high byte set", Bytes{'a', 1, 'b', 0, 'c', 0, 'd', 0x20}},
      {"printable bytes that also pair up", Ascii("A\0B\0CD\0E\0F\0")},
  };
  for (const auto& [what, bytes] : cases)
    for (uint32_t minimum : {0u, 1u, 2u, 3u, 4u, 5u}) ExpectSameAsReference(bytes, minimum, what);
}

TEST(StringScan, OnePassAgreesWithTheWalksOnRandomBytes) {
  // The fixed seed makes every round repeat the same bytes.
  std::mt19937 random(13);
  for (int round = 0; round < 200; ++round) {
    Bytes bytes(1 + random() % 600);
    // Mostly printable, zero and control bytes, so that both encodings form runs.
    for (auto& b : bytes) {
      const uint32_t r = random() % 10;
      // About 40% printable bytes, 40% zeros and 20% arbitrary bytes. The zeros pair with
      // printable bytes to form UTF-16 runs.
      b = r < 4 ? static_cast<uint8_t>(0x20 + random() % 0x5F) : r < 8 ? 0 : static_cast<uint8_t>(random());
    }
    // Each round uses a minimum from 1 to 5.
    ExpectSameAsReference(bytes, 1 + random() % 5, "random round " + std::to_string(round));
  }
}

TEST(StringScan, ARunOverTheCapIsKeptCutAndTheScanGoesOn) {
  // An ASCII run 5000 bytes past the cap, then a NUL that ends it, so the scan must resume with
  // "after one".
  const std::string padding(kMaxStringLength + 5000, 'A');
  const Bytes bytes = Cat({Ascii(padding), Ascii(std::string_view("\0after one", 10)), Ascii("\x01"),
                           Utf16(std::string(kMaxStringLength + 3, 'w')), Ascii("\x01\x01"), Utf16("later wide"),
                           Ascii("\x01")});
  StringList ascii, utf16;
  ScanStrings(bytes, 4, ascii, utf16);
  std::string scratch;
  ASSERT_GE(ascii.Count(), 2u);
  EXPECT_EQ(ascii.offsets[0], 0u);
  // The stored text stops at the cap, but RunLength from offset 0 returns the whole padding
  // length. This shows the run was followed to its end.
  EXPECT_EQ(RunText(bytes, ascii, 0, scratch).size(), kMaxStringLength);
  EXPECT_EQ(RunLength(bytes, 0, 1, UINT32_MAX), padding.size());
  EXPECT_EQ(RunText(bytes, ascii, 1, scratch), "after one");
  ASSERT_EQ(utf16.Count(), 2u);
  EXPECT_EQ(RunText(bytes, utf16, 0, scratch).size(), kMaxStringLength);
  EXPECT_EQ(RunText(bytes, utf16, 1, scratch), "later wide");
  // An index past the list gives empty text.
  EXPECT_EQ(RunText(bytes, utf16, 2, scratch), "");  // past the list
  ExpectSameAsReference(bytes, 4, "over the cap");
}

// ---- locations -------------------------------------------------------------------

struct LocationCase {
  const char* what;
  uint32_t offset;
  std::u16string expected;
};

class Locations : public ::testing::Test {
 protected:
  // Headers, then .text (RX), .data (RW), a gap of 0x200, .rdata (R), 0x100 bytes of overlay.
  // Security area over the last 0x40 bytes of .data, bound imports over the
  // first 0x20 bytes of .rdata.
  void SetUp() override {
    // The flag values are standard PE section flags: 0x60000020 is code, execute and read ([RX]),
    // 0xC0000040 is initialized data, read and write ([RW]), and 0x40000040 is initialized data,
    // read only ([R]).
    PeBuilder builder = PeBuilder::Pe32();
    builder.AddSection(test::FilledSection(".text", 0x60000020, 0x90))
        .AddSection(test::FilledSection(".data", 0xC0000040, 0x11));
    builder.AddSection(test::FilledSection(".rdata", 0x40000040, 0x22));
    bytes = builder.Build();
    const uint32_t table = builder.SectionTableOffset();
    // Section headers are 40 bytes each, and PointerToRawData is at +20 in each one.
    text = test::Get32(bytes, table + 20);
    data = test::Get32(bytes, table + 40 + 20);
    // Move .rdata's raw data 0x200 further, leaving a gap.
    rdata = test::Get32(bytes, table + 80 + 20) + 0x200;
    Put32(bytes, table + 80 + 20, rdata);
    // The file grows to cover .rdata's 0x200 bytes plus 0x100 bytes of overlay, filled with 0x33.
    bytes.resize(rdata + 0x200 + 0x100, 0x33);
    const uint32_t directories = builder.DataDirectoryOffset();
    // Data directory entries are 8 bytes each. Entry 4 (security) holds a file offset, placed on
    // the last 0x40 bytes of .data. Entry 11 holds bound imports, covering the first 0x20 bytes of
    // .rdata.
    Put32(bytes, directories + 8 * 4, data + 0x200 - 0x40);
    Put32(bytes, directories + 8 * 4 + 4, 0x40);
    Put32(bytes, directories + 8 * 11, rdata);
    Put32(bytes, directories + 8 * 11 + 4, 0x20);
  }
  Bytes bytes;
  uint32_t text = 0, data = 0, rdata = 0;
};

TEST_F(Locations, EachPartOfTheFileHasItsName) {
  // Each test works on its own copy of the bytes.
  const FileImage image{Bytes(bytes)};
  const std::vector<LocationCase> cases = {
      {"header", 0x10, u"Inside header area"},
      {"first section", text, u".text [RX] (First section)"},
      {"middle section", data, u".data [RW] (#2 section)"},
      {"security area inside .data", data + 0x200 - 0x40, u"Inside security area"},
      {"last byte of the security area", data + 0x200 - 1, u"Inside security area"},
      {"gap", data + 0x200 + 0x10, u"Gap between sections"},
      {"bound imports inside .rdata", rdata + 0x1F, u"Inside bound import area"},
      {"last section", rdata + 0x20, u".rdata [R] (Last section)"},
      {"overlay", rdata + 0x200, u"Overlay"},
      {"last byte", static_cast<uint32_t>(bytes.size() - 1), u"Overlay"},
  };
  const LocationMap map = MapLocations(image);
  for (const auto& c : cases) {
    EXPECT_EQ(LocationOf(image, c.offset), c.expected) << c.what;
    // The map gives an index into Texts(), and that entry must equal the direct answer.
    EXPECT_EQ(map.Texts()[map.IndexOf(c.offset)], c.expected) << c.what << " (map)";
  }
}

TEST_F(Locations, TheMapAgreesWithTheDirectRuleAtEveryOffset) {
  const FileImage image{Bytes(bytes)};
  const LocationMap map = MapLocations(image);
  // Stepping by 7 still visits every region of this small file.
  for (uint32_t offset = 0; offset < bytes.size(); offset += 7)
    ASSERT_EQ(map.Texts()[map.IndexOf(offset)], LocationOf(image, offset)) << offset;
}

TEST(LocationOf, FilesWithoutReadableHeadersHaveNoLocation) {
  Bytes notPe = Ascii("MZ just text, no PE headers at all..................................");
  EXPECT_EQ(LocationOf(FileImage{Bytes(notPe)}, 3), u"");
  Bytes pe = PeBuilder::Pe32().AddSection(test::FilledSection(".text")).Build();
  // e_lfanew sits at 0x3C. Pointing it past the file leaves no headers to read, so there is no
  // location.
  Put32(pe, 0x3C, 0xFFFFFFF0u);  // e_lfanew beyond the file
  EXPECT_EQ(LocationOf(FileImage{Bytes(pe)}, 0x10), u"");
}

TEST(LocationOf, ADirectoryTheFileCannotHoldCountsAsAbsent) {
  // The file ends inside the data directories: the security entry is unreadable,
  // the section table lies beyond the file, so nothing is located.
  PeBuilder builder = PeBuilder::Pe32();
  builder.AddSection(test::FilledSection(".text"));
  Bytes bytes = builder.Build();
  // The file ends 2 bytes into the security entry (directory index 4).
  bytes.resize(builder.DataDirectoryOffset() + 8 * 4 + 2);
  EXPECT_EQ(LocationOf(FileImage{Bytes(bytes)}, 0), u"");
}

TEST(LocationOf, SectionsThatDoNotFitInTheFileAreNotExamined) {
  PeBuilder builder = PeBuilder::Pe32();
  builder.AddSection(test::FilledSection(".text")).AddSection(test::FilledSection(".data", 0xC0000040));
  Bytes bytes = builder.Build();
  // NumberOfSections sits 6 bytes into the NT headers: the 4-byte signature plus the 2-byte
  // Machine field.
  test::Put16(bytes, builder.NtOffset() + 6, 0xFFFF);  // NumberOfSections far beyond the table
  const uint32_t text = test::Get32(bytes, builder.SectionTableOffset() + 20);
  // Headers of 0xFFFF sections do not fit: only as many as the file holds are read.
  EXPECT_EQ(LocationOf(FileImage{Bytes(bytes)}, text), u".text [RX] (First section)");
}

TEST(LocationOf, RawPointersOffTheFileAlignmentRoundDownTo512) {
  PeBuilder builder = PeBuilder::Pe32();
  builder.AddSection(test::FilledSection(".text", 0x60000020, 0x90, 0x400));
  Bytes bytes = builder.Build();
  const uint32_t table = builder.SectionTableOffset();
  const uint32_t raw = test::Get32(bytes, table + 20);
  // raw + 0x10 rounds down to raw, so both raw and raw + 0x3FF are inside .text.
  Put32(bytes, table + 20, raw + 0x10);  // no longer a multiple of 0x200
  const FileImage image{Bytes(bytes)};
  EXPECT_EQ(LocationOf(image, raw), u".text [RX] (First section)");
  EXPECT_EQ(LocationOf(image, raw + 0x3FF), u".text [RX] (First section)");
  // A FileAlignment of 0 makes every pointer "not a multiple": no division by zero.
  Put32(bytes, builder.OptionalHeaderOffset() + 36, 0);
  EXPECT_EQ(LocationOf(FileImage{Bytes(bytes)}, raw), u".text [RX] (First section)");
}

// ---- the views ----------------------------------------------------------------

Document Open(const Bytes& bytes, int32_t minLength = 2) {
  Document doc;
  // The minimum is read through a callable, so each test fixes its own setting.
  doc.scanSettings.minStringLength = [minLength] { return minLength; };
  LoadDocument(doc, u"test.bin", Bytes(bytes));
  return doc;
}

void Select(Document& doc, std::u16string_view label) {
  // Finds the node by its tree label and stops the test if it is missing.
  const int node = doc.tree.Find(label);
  ASSERT_GE(node, 0) << Utf16ToUtf8(label);
  SelectNode(doc, node);
}

std::vector<std::u16string> Column(const ResultList& list, size_t column) {
  std::vector<std::u16string> out;
  // One column, read by visible position, so it reflects the current filter and sort.
  for (size_t p = 0; p < list.VisibleCount(); ++p) out.push_back(list.CellText(p, column));
  return out;
}

using Texts = std::vector<std::u16string>;

TEST(StringViews, MinimumLengthComesFromTheSettings) {
  // Runs of 4, 5 and 2 characters, each closed by 0x01. A setting of 5 keeps only "abcde".
  // Settings 0 and 2 keep all three runs, and -1 keeps none.
  const Bytes bytes = Ascii("\x01" "abcd\x01" "abcde\x01" "ab\x01");
  struct Case {
    int32_t setting;
    Texts expected;
  };
  const std::vector<Case> cases = {
      {5, {u"abcde"}}, {0, {u"abcd", u"abcde", u"ab"}}, {2, {u"abcd", u"abcde", u"ab"}}, {-1, {}}};
  for (const auto& c : cases) {
    Document doc = Open(bytes, c.setting);
    Select(doc, u"Strings in file");
    EXPECT_EQ(Column(doc.upper, 3), c.expected) << "MinLength " << c.setting;
    Select(doc, u"ASCII");
    EXPECT_EQ(Column(doc.upper, 3), c.expected) << "MinLength " << c.setting << " (ASCII view)";
  }
}

TEST(StringViews, ARunAtTheEndIsOnlyInStringsInFile) {
  // "first" starts at 1. UTF-16 "wide" starts at byte 8. "last" starts at 1+5+2+8+1 = 17 (0x11)
  // and is still open at the end. Only "Strings in file" lists open runs.
  const Bytes bytes = Cat({Ascii("\x01" "first\x01\x02"), Utf16("wide"), Ascii("\x01" "last")});
  Document doc = Open(bytes);
  Select(doc, u"Strings in file");
  EXPECT_EQ(Column(doc.upper, 3), (Texts{u"first", u"last"}));
  EXPECT_EQ(Column(doc.lower, 3), (Texts{u"wide"}));
  EXPECT_EQ(Column(doc.upper, 1), (Texts{u"00000001", u"00000011"}));
  Select(doc, u"ASCII");
  EXPECT_EQ(Column(doc.upper, 3), (Texts{u"first"}));
  Select(doc, u"UNICODE");
  EXPECT_EQ(Column(doc.upper, 3), (Texts{u"wide"}));
  EXPECT_EQ(Column(doc.upper, 1), (Texts{u"00000008"}));
  // A UTF-16 run open at the end is likewise shown only in "Strings in file".
  const Bytes wideAtEnd = Cat({Ascii("\x01"), Utf16("tail")});
  Document wide = Open(wideAtEnd);
  Select(wide, u"Strings in file");
  EXPECT_EQ(Column(wide.lower, 3), (Texts{u"tail"}));
  Select(wide, u"UNICODE");
  EXPECT_EQ(wide.upper.VisibleCount(), 0u);
}

TEST(StringViews, UrlsAreCutAtTheFirstPrefixInPrefixOrder) {
  const Bytes bytes = Cat({Ascii("\x01" "xyzhttp://a.example/p\x01" "www.b.example https://c.example\x01"
                                 "no address here\x01" "MAILTO:someone\x01"),
                           Utf16("abcHTTP://wide.example"), Ascii("\x01\x01")});
  Document doc = Open(bytes);
  Select(doc, u"URL");
  // Sorted by the text column, ordinal: upper case before lower case.
  EXPECT_EQ(Column(doc.upper, 4), (Texts{u"HTTP://wide.example", u"MAILTO:someone", u"http://a.example/p",
                                         u"https://c.example"}));
  EXPECT_EQ(Column(doc.upper, 3), (Texts{u"UNICODE", u"ASCII", u"ASCII", u"ASCII"}));
  const uint32_t wideStart = 1 + 21 + 1 + 31 + 1 + 15 + 1 + 14 + 1;
  // The UTF-16 URL starts 3 units, or 6 bytes, into its run.
  EXPECT_EQ(Column(doc.upper, 1), (Texts{Hex8(wideStart + 6), Hex8(71), u"00000004", Hex8(1 + 21 + 1 + 14)}));
}

TEST(StringViews, RegistryFragmentsDependOnTheEncoding) {
  // ASCII "x HKLM\Run" and "SOFTWARE\Wow6432Node\a" match, and "abc" does not. In UTF-16 only the
  // Wow6432Node run matches, and "HKLM\Wide" does not.
  const Bytes bytes = Cat({Ascii("\x01" "x HKLM\\Run\x01" "SOFTWARE\\Wow6432Node\\a\x01" "abc\x01"),
                           Utf16("HKLM\\Wide"), Ascii("\x01\x01"), Utf16("software\\Wow6432Node\\w"),
                           Ascii("\x01\x01")});
  Document doc = Open(bytes);
  Select(doc, u"Registry");
  // "HKLM\" is an ASCII fragment only; "SOFTWARE\Wow6432Node" a UTF-16 one,
  // but the ASCII run still holds "Software\".
  EXPECT_EQ(Column(doc.upper, 4), (Texts{u"SOFTWARE\\Wow6432Node\\a", u"software\\Wow6432Node\\w", u"x HKLM\\Run"}));
  EXPECT_EQ(Column(doc.upper, 1)[2], u"00000001");  // the whole run, from its start
}

TEST(StringViews, AllViewsSeePastALongRunOfPadding) {
  // 40000 spaces after "MZ" make a run longer than the cap. The URL and registry runs after it
  // must still be found.
  const Bytes bytes = Cat({Ascii("MZ"), Ascii(std::string(40000, ' ')), Ascii("\x01" "http://late.example\x01"),
                           Utf16("HKLM\\x"), Ascii("\x01\x01" "Software\\late\x01")});
  Document doc = Open(bytes);
  Select(doc, u"Strings in file");
  ASSERT_EQ(doc.upper.VisibleCount(), 3u);
  EXPECT_EQ(doc.upper.CellText(0, 3).size(), kMaxStringLength);
  EXPECT_EQ(doc.upper.CellText(1, 3), u"http://late.example");
  Select(doc, u"ASCII");
  EXPECT_EQ(doc.upper.VisibleCount(), 3u);
  Select(doc, u"URL");
  EXPECT_EQ(Column(doc.upper, 4), (Texts{u"http://late.example"}));
  Select(doc, u"Registry");
  EXPECT_EQ(Column(doc.upper, 4), (Texts{u"Software\\late"}));
}

TEST(StringViews, FilteringStringsInFileSearchesOffsetAndTextAndNumbersTheRowsShown) {
  PeBuilder builder = PeBuilder::Pe32();
  Bytes code = Ascii("\x01" "alpha\x01" "beta\x01" "gamma text\x01");
  code.resize(0x200, 0);
  test::SectionSpec text{".text"};
  text.data = code;
  builder.AddSection(text);
  Document doc = Open(builder.Build(), 4);
  Select(doc, u"Strings in file");
  const size_t all = doc.upper.VisibleCount();
  // "FIRST SECTION" is in every row's location, but matches nothing because locations are not
  // searched. Matching ignores letter case, so "GAMMA" finds "gamma text".
  ChangeFilter(doc, ListId::Upper, u"FIRST SECTION");  // in every location, but locations are not searched
  EXPECT_EQ(doc.upper.VisibleCount(), 0u);
  ChangeFilter(doc, ListId::Upper, u"GAMMA");
  EXPECT_EQ(Column(doc.upper, 3), (Texts{u"gamma text"}));
  EXPECT_EQ(Column(doc.upper, 2), (Texts{u".text [RX] (First section)"}));
  // The first row left after filtering is numbered 0.
  EXPECT_EQ(doc.upper.IndexAt(0), 0);
  ChangeFilter(doc, ListId::Upper, u"beta");
  const std::u16string betaOffset = doc.upper.CellText(0, 1);
  // Searching for the offset text finds the row by its offset column.
  ChangeFilter(doc, ListId::Upper, betaOffset);
  EXPECT_EQ(Column(doc.upper, 3), (Texts{u"beta"}));
  ChangeFilter(doc, ListId::Upper, u"");
  EXPECT_EQ(doc.upper.VisibleCount(), all);
  // With the filter cleared, the row numbers match positions again.
  for (size_t p = 0; p < all; ++p) EXPECT_EQ(doc.upper.IndexAt(p), static_cast<int32_t>(p));
  // The UTF-16 list filters on its own.
  ChangeFilter(doc, ListId::Lower, u"zzz");
  EXPECT_EQ(doc.lower.VisibleCount(), 0u);
  EXPECT_EQ(doc.upper.VisibleCount(), all);
}

TEST(StringViews, OnlyStringsInFileKeepsTheScanCache) {
  Document doc = Open(Ascii("\x01" "some text\x01"));
  Select(doc, u"Strings in file");
  // The scan cache lives only while "Strings in file" is selected. Selecting another node or
  // loading another file drops it.
  EXPECT_TRUE(doc.stringScan.valid);
  Select(doc, u"DOS Header");
  EXPECT_FALSE(doc.stringScan.valid);
  Select(doc, u"Strings in file");
  LoadDocument(doc, u"other.bin", Ascii("\x01" "other\x01"));
  EXPECT_FALSE(doc.stringScan.valid);
}

TEST(StringViews, TheOtherViewsFilterTheirStoredRows) {
  Document doc = Open(Ascii("\x01" "alpha\x01" "beta\x01"));
  Select(doc, u"ASCII");
  // The ASCII view filters its stored rows, ignoring letter case, and numbers the rows shown from
  // 0.
  ChangeFilter(doc, ListId::Upper, u"ALP");
  EXPECT_EQ(Column(doc.upper, 3), (Texts{u"alpha"}));
  EXPECT_EQ(doc.upper.IndexAt(0), 0);
}

TEST(StringViews, SectionNamesFromTheFileReachTheTerminalAndJsonSafely) {
  PeBuilder builder = PeBuilder::Pe32();
  // A six-byte name: an escape control sequence, byte 0xE9, then 'x'.
  test::SectionSpec section{std::string("\x1b[2J\xE9x", 6)};
  section.data = Ascii("\x01" "inside the section\x01");
  section.data.resize(0x200, 0);
  builder.AddSection(section);
  Document doc = Open(builder.Build(), 4);
  Select(doc, u"Strings in file");
  const std::string json = cli::FormatJson(doc, true);
  EXPECT_NE(json.find("\"\\u001b[2J\xC3\xA9x [RX] (First section)\""), std::string::npos);
  EXPECT_EQ(json.find('\x1b'), std::string::npos);
  const std::string text = cli::FormatList(doc, ListId::Upper, cli::MarkStyle::Tags);
  // The plain list output removes the ESC byte entirely, but keeps the rest of the name.
  EXPECT_EQ(text.find('\x1b'), std::string::npos);
  EXPECT_NE(text.find("\xC3\xA9x [RX] (First section)"), std::string::npos);
}

TEST(StringViews, AFilterThatMatchesNothingStoresNothing) {
  Document doc = Open(Ascii("\x01" "alpha\x01" "beta\x01" "gamma\x01"));
  // The filter is set before either view is selected. Each view keeps its source but stores no
  // rows, and clearing the filter rebuilds the rows from the scan.
  ChangeFilter(doc, ListId::Upper, u"zzz");
  for (const char16_t* label : {u"Strings in file", u"ASCII"}) {
    Select(doc, label);
    EXPECT_EQ(doc.upper.VisibleCount(), 0u) << Utf16ToUtf8(label);
    EXPECT_NE(doc.upper.Store().Source(), nullptr) << Utf16ToUtf8(label);
    EXPECT_EQ(doc.upper.Store().StoredBytes(), 0u) << Utf16ToUtf8(label);
  }
  // Emptying the filter shows every row again, from the scan.
  ChangeFilter(doc, ListId::Upper, u"");
  EXPECT_EQ(Column(doc.upper, 3), (Texts{u"alpha", u"beta", u"gamma"}));
}

TEST(StringViews, RowsReadTheirTextsFromTheBytesAsTheyAreNow) {
  // The hex editor writes into the FileImage in place: a shown run reads the
  // bytes as they are, never past the file, and a run whose first character
  // is gone reads as empty.
  Document doc = Open(Ascii("\x01" "alpha\x01" "beta"));
  Select(doc, u"Strings in file");
  ASSERT_EQ(doc.upper.VisibleCount(), 2u);
  // "alpha" starts at 1, so offset 3 is its 'p'. "beta" starts at 7.
  doc.image.WriteLE(3, 1, 0x01);  // "al" ends at the new control byte
  doc.image.WriteLE(7, 1, 0x01);  // "beta" loses its first character
  EXPECT_EQ(Column(doc.upper, 3), (Texts{u"al", u""}));
}

TEST(StringViews, AScanStoppedByItsBudgetSaysSoInItsLastRow) {
  // Five runs, a budget of three: the lists show three and a closing row,
  // and the classified views say that their search stopped too.
  const Bytes bytes = Ascii("\x01" "one\x01" "two\x01" "http://three\x01" "four\x01" "five\x01");
  Document doc = Open(bytes);
  doc.keepStringScan = true;
  // The last argument is a budget of three runs. The cache is filled by hand, marked valid for the
  // current image generation and for minimum 2 (the value Open uses), and kept, so the views read
  // this capped scan.
  ScanStrings(bytes, 2, doc.stringScan.ascii, doc.stringScan.utf16, 3);
  doc.stringScan.locations = MapLocations(doc.image);
  doc.stringScan.valid = true;
  doc.stringScan.image = doc.imageGeneration;
  doc.stringScan.minimum = 2;
  ASSERT_TRUE(doc.stringScan.ascii.stopped);
  for (const char16_t* label : {u"Strings in file", u"ASCII"}) {
    Select(doc, label);
    EXPECT_EQ(Column(doc.upper, 3), (Texts{u"one", u"two", u"http://three", std::u16string(kStringLimitComment)}))
        << Utf16ToUtf8(label);
    // The closing row holds kRowLimitMember and the number of rows found.
    EXPECT_EQ(doc.upper.CellText(3, 1), kRowLimitMember);
    EXPECT_EQ(doc.upper.CellText(3, 2), u"3 rows");
    // The closing row itself survives a filter that matches its text.
    ChangeFilter(doc, ListId::Upper, u"limit");
    EXPECT_EQ(doc.upper.VisibleCount(), 1u) << Utf16ToUtf8(label);
    ChangeFilter(doc, ListId::Upper, u"");
  }
  Select(doc, u"URL");
  const Texts urls = Column(doc.upper, 4);
  EXPECT_EQ(urls, (Texts{u"http://three", std::u16string(kStringLimitComment)}));
}

}  // namespace
}  // namespace torv
