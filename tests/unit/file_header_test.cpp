/*
 * Tests the File Header view by building small PE images in memory, loading each into a Document,
 * selecting the "File Header" tree node and checking the upper list's rows, cell text and marks.
 * The helpers share one layout: rows 0 to 6 are the seven header fields in file order, row 7 is
 * blank and rows from 8 on are one row per set Characteristics flag. Edit tests write through
 * WriteCellValue and then compare the image bytes. Reselecting the node rebuilds the rows, which
 * is how they check the value's display width after an edit.
 */
#include <gtest/gtest.h>

#include "dispatch/navigation.h"
#include "document/document.h"
#include "document/text.h"
#include "platform/platform.h"
#include "tests/support/pe_builder.h"
#include "views/views.h"

namespace torv {
namespace {

using test::Bytes;
using test::PeBuilder;
using test::Put16;
using test::Put32;
using test::SectionSpec;

// Column indices in the upper list: 1 holds the member name, kValue the hex value and kComment the
// decoded text.
constexpr int kValue = 2;
constexpr int kComment = 3;

// A PE32 executable with `count` small sections (.text, .rdata, .data, ...).
PeBuilder WithSections(PeBuilder builder, int count) {
  for (int i = 0; i < count; ++i) {
    // The first section is always ".text" and the rest are ".sec1", ".sec2" and so on. Each
    // section's 0x200 bytes are filled with its own index, so their contents differ.
    SectionSpec s{i == 0 ? ".text" : ".sec" + std::to_string(i)};
    s.data = Bytes(0x200, static_cast<uint8_t>(i));
    builder.AddSection(s);
  }
  return builder;
}

// The default of three sections lies inside the 3 to 9 range that the section-count test leaves
// unmarked.
Bytes Executable(int sections = 3) { return WithSections(PeBuilder::Pe32(), sections).Build(); }

Document Show(const Bytes& bytes) {
  Document doc;
  LoadDocument(doc, u"test.exe", Bytes(bytes));
  SelectNode(doc, doc.tree.Find(u"File Header"));
  return doc;
}

std::u16string Cell(const Document& doc, int32_t index, size_t column) {
  // A negative position means the index has no visible row. Returning "<no row>" makes the
  // expectation fail with readable text instead of indexing out of range.
  const int64_t position = doc.upper.PositionOfIndex(index);
  return position < 0 ? u"<no row>" : doc.upper.CellText(static_cast<size_t>(position), column);
}

// Marks are keyed by node, row index and column. The column defaults to the value cell because
// most checks colour that cell.
std::optional<Colour> Mark(const Document& doc, int32_t row, int32_t column = kValue) {
  return doc.marks.Find(doc.nodeId, row, column);
}

// Walks visible positions rather than indices, so filtered-out rows are skipped. With firstIndex 8
// it collects only the flag rows' names.
std::vector<std::u16string> MembersFrom(const Document& doc, int32_t firstIndex) {
  std::vector<std::u16string> out;
  for (size_t p = 0; p < doc.upper.VisibleCount(); ++p)
    if (doc.upper.IndexAt(p) >= firstIndex) out.push_back(doc.upper.CellText(p, 1));
  return out;
}

// The dword at 0x3C gives the offset of the PE signature. Adding 4 skips that signature, so field
// offsets are relative to Machine (e.g. +16 is SizeOfOptionalHeader).
uint32_t FileHeaderOffset(const Bytes& b) { return test::Get32(b, 0x3C) + 4; }

TEST(FileHeaderView, OrdinaryPe32Executable) {
  const Document doc = Show(Executable());
  EXPECT_EQ(doc.nodeId, 0x103);
  // 0x0102 sets bits 0x0002 and 0x0100, giving exactly two flag rows after the blank one.
  ASSERT_EQ(doc.upper.VisibleCount(), 10u);  // 7 fields, blank, 2 flags (0x0102)
  const std::u16string members[] = {u"Machine", u"NumberOfSections", u"TimeDateStamp", u"PointerToSymbolTable",
                                    u"NumberOfSymbols", u"SizeOfOptionalHeader", u"Characteristics"};
  for (int32_t i = 0; i < 7; ++i) EXPECT_EQ(Cell(doc, i, 1), members[i]);
  EXPECT_EQ(Cell(doc, 0, kValue), u"014C");
  EXPECT_EQ(Cell(doc, 0, kComment), u"Intel 386");
  EXPECT_EQ(Cell(doc, 1, kValue), u"0003");
  EXPECT_EQ(Cell(doc, 1, kComment), u"");
  EXPECT_EQ(Cell(doc, 2, kValue), u"5C7E4DD5");
  // Only a prefix is compared because the age in parentheses changes with the current time.
  EXPECT_EQ(Cell(doc, 2, kComment).substr(0, 35), u"Tue, 05 Mar 2019 10:22:13 UTC (7 ye");
  EXPECT_EQ(Cell(doc, 3, kValue), u"00000000");
  EXPECT_EQ(Cell(doc, 5, kValue), u"00E0");
  EXPECT_EQ(Cell(doc, 6, kValue), u"0102");
  for (int column = 1; column <= 3; ++column) EXPECT_EQ(Cell(doc, 7, column), u"");
  EXPECT_EQ(MembersFrom(doc, 8), (std::vector<std::u16string>{u"+ File is executable", u"+ 32 bit word machine"}));
  for (int32_t row : {0, 1, 2, 5, 6}) EXPECT_FALSE(Mark(doc, row).has_value()) << row;
  // Zero symbol-table pointer and count are marked grey rather than left unmarked.
  EXPECT_EQ(Mark(doc, 3), kGreyMark);
  EXPECT_EQ(Mark(doc, 4), kGreyMark);
  EXPECT_FALSE(Mark(doc, 2, kComment).has_value());
}

TEST(FileHeaderView, Pe32PlusAndTheOptionalHeaderSize) {
  const Document x64 = Show(WithSections(PeBuilder::Pe32Plus(), 3).Build());
  EXPECT_EQ(Cell(x64, 0, kValue), u"8664");
  EXPECT_EQ(Cell(x64, 0, kComment), u"AMD64 (K8)");
  EXPECT_EQ(Cell(x64, 5, kValue), u"00F0");
  EXPECT_FALSE(Mark(x64, 5).has_value());

  struct Case {
    uint16_t size;
    std::optional<Colour> mark;
  };
  // On this PE32 image only 0xE0 stays unmarked. 0xF0, which is unmarked on the PE32+ image above,
  // turns orange here, 0 is red and an oversized 0x148 is orange.
  for (const Case& c : {Case{0xF0, kOrangeMark}, Case{0, kRedMark}, Case{0xE0, std::nullopt}, Case{0x148, kOrangeMark}}) {
    Bytes b = Executable();
    // Only the 16-bit field is patched, so the rest of the image is still the default executable.
    Put16(b, FileHeaderOffset(b) + 16, c.size);
    const Document doc = Show(b);
    EXPECT_EQ(Cell(doc, 5, kValue), Hex4(c.size));
    EXPECT_EQ(Mark(doc, 5), c.mark) << c.size;
  }
}

TEST(FileHeaderView, MachineNamesAndUnknownMachines) {
  struct Case {
    uint16_t machine;
    std::u16string_view name;
    bool orange;
  };
  // 0x01C5 sits next to a known machine value yet still reads "Unknown", so the lookup matches
  // exact values and not ranges.
  const Case cases[] = {{0x0000, u"Unknown", true},
                        {0x01C4, u"ARM Thumb-2 Little-Endian", false},
                        {0xAA64, u"ARM 64-bit", false},
                        {0x01C5, u"Unknown", true},
                        {0xFFFF, u"Unknown", true}};
  for (const Case& c : cases) {
    const Document doc = Show(WithSections(PeBuilder::Pe32().Machine(c.machine), 3).Build());
    EXPECT_EQ(Cell(doc, 0, kValue), Hex4(c.machine));
    EXPECT_EQ(Cell(doc, 0, kComment), c.name);
    EXPECT_EQ(Mark(doc, 0) == kOrangeMark, c.orange) << std::hex << c.machine;
  }
}

TEST(FileHeaderView, SectionCountsOutsideThreeToNineAreOrange) {
  for (uint16_t count : {0, 1, 2, 3, 9, 10, 0xFFFF}) {
    Bytes b = Executable();
    Put16(b, FileHeaderOffset(b) + 2, count);  // the section table itself is not compared
    const Document doc = Show(b);
    EXPECT_EQ(Cell(doc, 1, kValue), Hex4(count));
    // Both 3 and 9 are inside the accepted range; 2 and 10 fall outside it.
    const bool orange = count < 3 || count > 9;
    EXPECT_EQ(Mark(doc, 1), orange ? std::optional<Colour>(kOrangeMark) : std::nullopt) << count;
  }
}

TEST(FileHeaderView, CharacteristicsFlagRows) {
  struct Case {
    uint16_t characteristics;
    std::vector<std::u16string> flags;
  };
  // 0xFFFF sets all 16 bits but yields 15 rows because the reserved 0x0040 bit never gets one.
  const Case cases[] = {
      {0x2102, {u"+ File is executable", u"+ 32 bit word machine", u"+ File is a DLL"}},
      {0x0040, {}},  // the reserved bit has no row
      {0x0000, {}},
      {0x8081, {u"+ Relocation info stripped", u"+ Bytes of machine word are reversed(Low)",
                u"+ Bytes of machine word are reversed(High)"}},
      {0xFFFF,
       {u"+ Relocation info stripped", u"+ File is executable", u"+ Line numbers stripped",
        u"+ Local symbols stripped", u"+ Agressively trim working set", u"+ Can handle >2GB addresses",
        u"+ Bytes of machine word are reversed(Low)", u"+ 32 bit word machine",
        u"+ Debugging info stripped from .DBG file",
        u"+ If on a removable media, copy and run from the swap file",
        u"+ If on a Network, copy and run from the swap file", u"+ System File", u"+ File is a DLL",
        u"+ File should only be run on a UP machine", u"+ Bytes of machine word are reversed(High)"}},
  };
  for (const Case& c : cases) {
    const Document doc = Show(WithSections(PeBuilder::Pe32().Characteristics(c.characteristics), 3).Build());
    EXPECT_EQ(MembersFrom(doc, 8), c.flags) << std::hex << c.characteristics;
    // Eight rows always precede the flags: seven fields plus the blank row.
    EXPECT_EQ(doc.upper.VisibleCount(), 8 + c.flags.size());
    for (size_t i = 0; i < c.flags.size(); ++i) {
      EXPECT_EQ(Cell(doc, static_cast<int32_t>(8 + i), 1), c.flags[i]);  // numbered without gaps
      EXPECT_EQ(Cell(doc, static_cast<int32_t>(8 + i), kValue), u"");
    }
    // Only a Characteristics value of zero marks the field orange; any set bit, even the reserved
    // one alone, leaves it unmarked.
    EXPECT_EQ(Mark(doc, 6) == kOrangeMark, c.characteristics == 0);
  }
}

// One debug directory entry of type `type` in an .rdata section at 0x1000.
Bytes WithDebugEntry(uint32_t stamp, uint32_t type) {
  SectionSpec rdata{".rdata"};
  rdata.characteristics = 0x40000040;
  rdata.data = Bytes(0x200, 0);
  // The Type field sits at offset 12 of a debug directory entry. The other fields stay zero.
  Put32(rdata.data, 12, type);
  // Data directory 6 is the debug directory. A size of 28 covers exactly one entry, placed at the
  // start of the section's data.
  return PeBuilder::Pe32().TimeDateStamp(stamp).AddSection(rdata).Directory(6, 0x1000, 28).Build();
}

TEST(FileHeaderView, TimeStamps) {
  {
    // A zero stamp gets an empty comment and a grey value, not a 1970 date.
    const Document doc = Show(WithDebugEntry(0, 2));
    EXPECT_EQ(Cell(doc, 2, kValue), u"00000000");
    EXPECT_EQ(Cell(doc, 2, kComment), u"");
    EXPECT_EQ(Mark(doc, 2), kGreyMark);
  }
  {
    // Both the value cell and the comment cell turn orange for a date after the current time. The
    // age shows as "(-)".
    const Document doc = Show(WithDebugEntry(0xFFFFFFFF, 2));  // 2106: in the future
    EXPECT_EQ(Cell(doc, 2, kComment), u"Sun, 07 Feb 2106 06:28:15 UTC (-)");
    EXPECT_EQ(Mark(doc, 2), kOrangeMark);
    EXPECT_EQ(Mark(doc, 2, kComment), kOrangeMark);
  }
  {
    // A reproducible build: the stamp is a hash, never a date, and never "in the future".
    const Document doc = Show(WithDebugEntry(0xFFFFFFFF, 16));
    EXPECT_EQ(Cell(doc, 2, kValue), u"FFFFFFFF");
    EXPECT_EQ(Cell(doc, 2, kComment), u"Reproducible build hash suffix");
    EXPECT_FALSE(Mark(doc, 2).has_value());
    EXPECT_FALSE(Mark(doc, 2, kComment).has_value());
  }
  {
    const Document doc = Show(WithDebugEntry(1, 2));
    // A stamp of 1 is decoded as a real date and left unmarked, unlike 0.
    EXPECT_EQ(Cell(doc, 2, kComment).substr(0, 31), u"Thu, 01 Jan 1970 00:00:01 UTC (");
    EXPECT_FALSE(Mark(doc, 2).has_value());
  }
}

TEST(FileHeaderView, SymbolFieldsAreShownWithoutComparingThemWithTheFile) {
  Bytes b = Executable();
  // Both values lie far beyond the file's size, yet neither cell is marked.
  Put32(b, FileHeaderOffset(b) + 8, 0xFFFFFFF0);
  Put32(b, FileHeaderOffset(b) + 12, 0x7FFFFFFF);
  const Document doc = Show(b);
  EXPECT_EQ(Cell(doc, 3, kValue), u"FFFFFFF0");
  EXPECT_EQ(Cell(doc, 4, kValue), u"7FFFFFFF");
  EXPECT_FALSE(Mark(doc, 3).has_value());
  EXPECT_FALSE(Mark(doc, 4).has_value());
}

TEST(FileHeaderView, FilterKeepsTheFlagRowNumbers) {
  Document doc;
  LoadDocument(doc, u"test.dll", WithSections(PeBuilder::Pe32().Characteristics(0x2102), 3).Build());
  SelectNode(doc, doc.tree.Find(u"File Header"));
  // The filter matches only the DLL flag's name. Its index stays 10 (flags at 8, 9, 10), so marks
  // and edits keyed by index still line up.
  ChangeFilter(doc, ListId::Upper, u"dll");
  ASSERT_EQ(doc.upper.VisibleCount(), 1u);
  EXPECT_EQ(doc.upper.IndexAt(0), 10);
  EXPECT_EQ(doc.upper.CellText(0, 1), u"+ File is a DLL");
  ChangeFilter(doc, ListId::Upper, u"");
  // Clearing the filter restores all 11 rows: seven fields, the blank and three flags.
  EXPECT_EQ(doc.upper.VisibleCount(), 11u);
}

TEST(FileHeaderEdit, EveryFieldTakesItsOwnWidth) {
  struct Case {
    int32_t row;
    std::u16string_view typed;
    uint32_t offset;  // in the file header
    unsigned width;
    uint64_t stored;
    std::u16string_view shownAgain;
  };
  const Case cases[] = {
      {0, u"8664", 0, 2, 0x8664, u"8664"},
      {1, u"FFFF1", 2, 2, 0xFFF1, u"FFF1"},  // cut to 16 bits
      {2, u"12345678", 4, 4, 0x12345678, u"12345678"},
      {3, u"1ABCDEF0123", 8, 4, 0xCDEF0123, u"CDEF0123"},
      {4, u"10", 12, 4, 0x10, u"00000010"},
      {5, u"f0", 16, 2, 0xF0, u"00F0"},
      {6, u"2022", 18, 2, 0x2022, u"2022"},
  };
  for (const Case& c : cases) {
    Document doc = Show(Executable());
    // The bytes are copied out before the edit so the unchanged-bytes check below compares against
    // the old image.
    const Bytes before(doc.image.FileBytes().begin(), doc.image.FileBytes().end());
    const uint64_t at = FileHeaderOffset(before) + c.offset;
    ASSERT_TRUE(WriteCellValue(doc, ListId::Upper, c.row, kValue, c.typed)) << c.row;
    // Right after the write the cell shows the text exactly as typed. Zero padding only appears
    // once the rows are rebuilt.
    EXPECT_EQ(Cell(doc, c.row, kValue), c.typed);  // shown as typed
    uint64_t stored = 0;
    // Reassembles the field little-endian from single bytes so the check does not depend on the
    // image's wider readers.
    for (unsigned i = 0; i < c.width; ++i) stored |= uint64_t{doc.image.U8(at + i)} << (8 * i);
    EXPECT_EQ(stored, c.stored) << c.row;
    // Nothing but the field changed.
    const auto after = doc.image.FileBytes();
    for (size_t i = 0; i < before.size(); ++i) {
      if (i < at || i >= at + c.width) {
        ASSERT_EQ(after[i], before[i]) << "row " << c.row << " byte " << i;
      }
    }
    // Reselecting rebuilds the rows, so "10" reappears as the full-width "00000010" and "f0" as
    // "00F0".
    SelectNode(doc, doc.tree.Find(u"File Header"));
    EXPECT_EQ(Cell(doc, c.row, kValue), c.shownAgain);
  }
}

TEST(FileHeaderEdit, BlankFlagAndCommentCellsAreNotEditable) {
  Document doc = Show(Executable());
  const Bytes before(doc.image.FileBytes().begin(), doc.image.FileBytes().end());
  // Rejected in turn: the blank row, a flag row, the comment column, the name column and empty
  // text. Every rejection must leave the image byte-for-byte unchanged.
  EXPECT_FALSE(WriteCellValue(doc, ListId::Upper, 7, kValue, u"1"));
  EXPECT_FALSE(WriteCellValue(doc, ListId::Upper, 8, kValue, u"1"));
  EXPECT_FALSE(WriteCellValue(doc, ListId::Upper, 0, kComment, u"1"));
  EXPECT_FALSE(WriteCellValue(doc, ListId::Upper, 0, 1, u"1"));
  EXPECT_FALSE(WriteCellValue(doc, ListId::Upper, 0, kValue, u""));
  EXPECT_TRUE(std::equal(before.begin(), before.end(), doc.image.FileBytes().begin()));
}

TEST(FileHeaderEdit, SavedEditSurvivesReopening) {
  Document doc = Show(Executable());
  ASSERT_TRUE(WriteCellValue(doc, ListId::Upper, 6, kValue, u"2102"));
  // The temp file is created empty only to obtain a path; WriteFileAtomic then replaces its
  // contents with the edited image.
  const std::string path = test::WriteTempFile("file-header-edit.exe", {});
  const std::u16string path16 = Utf8ToUtf16(path);
  ASSERT_EQ(platform::WriteFileAtomic(path16, doc.image.FileBytes()), platform::WriteStatus::Ok);
  Document reopened;
  ASSERT_EQ(OpenDocument(reopened, path16), OpenStatus::Opened);
  SelectNode(reopened, reopened.tree.Find(u"File Header"));
  EXPECT_EQ(Cell(reopened, 6, kValue), u"2102");
  // Setting 0x2000 alongside 0x0102 adds a third flag row, which lands at index 10 after
  // reopening.
  EXPECT_EQ(Cell(reopened, 10, 1), u"+ File is a DLL");
  std::remove(path.c_str());
}

}  // namespace
}  // namespace torv
