/*
 * Tests the exception-directory view by building small PE images with PeBuilder: a function table
 * at .pdata and unwind or C++ handler records at .rdata. Each image is loaded with LoadDocument,
 * the DIRECTORY_ENTRY_EXCEPTION node is selected, and the upper table's rows are compared with
 * expected text. A test that selects an entry also compares the lower detail rows with expected
 * text. The helpers chain as follows: X64 or Image builds the bytes, Open loads them and selects
 * the node, SelectEntry picks a table row, and Rows flattens columns 1 to 3 of a list into UTF-8
 * tuples. The tests cover x64 tables and UNWIND_INFO codes, C++ FuncInfo data, bounded output on
 * huge counts or truncated files, and ARM64 and ARMNT 8-byte entries with packed or record unwind
 * data.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <string>
#include <tuple>
#include <vector>

#include "dispatch/navigation.h"
#include "document/document.h"
#include "document/text.h"
#include "tests/support/pe_builder.h"
#include "tests/support/unwind_builder.h"
#include "views/views.h"

namespace torv {
namespace {

using test::Bytes;
using test::CodeSlot;
using test::PeBuilder;
using test::UnwindRecord;
using test::Words;

// Section addresses and the .rdata size come from the shared test image, so data placed at these
// RVAs lands inside the sections that test::ExceptionImage lays out.
constexpr uint32_t kText = test::kExceptionText;
constexpr uint32_t kPdata = test::kExceptionPdata;
constexpr uint32_t kRdata = test::kExceptionRdata;
constexpr uint32_t kRdataSize = test::kExceptionRdataSize;

// One x64 function-table entry: begin RVA, end RVA and unwind-info RVA, written by X64 as three
// 32-bit words, 12 bytes per entry.
struct Entry {
  uint32_t begin, end, unwind;
};

// The machine value picks the table format the view uses; the tests pass 0x8664 (x64), 0x14C,
// 0xAA64 (ARM64) and 0x1C4 (ARMNT), and pe32plus chooses a PE32+ or PE32 header.
PeBuilder Image(uint16_t machine, bool pe32plus = true) { return test::ExceptionImage(machine, pe32plus); }

// A directorySize of 0 means exactly the entries written, 12 bytes each; three entries give 36. A
// nonzero size is used as given, so tests can declare sizes that cut entries or reach past the
// file. Directory index 3 is the exception directory.
PeBuilder X64(const std::vector<Entry>& entries, uint32_t directorySize = 0) {
  PeBuilder b = Image(0x8664);
  std::vector<uint32_t> words;
  for (const Entry& e : entries) words.insert(words.end(), {e.begin, e.end, e.unwind});
  return b.PlaceAt(kPdata, Words(words))
      .Directory(3, kPdata, directorySize ? directorySize : static_cast<uint32_t>(12 * entries.size()));
}

// EXPECT_GE only records a failure, so a missing node still returns a document, but with nothing
// selected; later checks then fail instead of selecting index -1.
Document Open(const Bytes& bytes) {
  Document doc;
  LoadDocument(doc, u"exceptions.exe", Bytes(bytes));
  const int node = doc.tree.Find(u"DIRECTORY_ENTRY_EXCEPTION");
  EXPECT_GE(node, 0);
  if (node >= 0) SelectNode(doc, node);
  return doc;
}

// The view's display position can differ from the table index, so PositionOfIndex maps one to the
// other and returns a negative value when no row exists. The ASSERT returns only from this helper,
// so the calling test goes on running.
void SelectEntry(Document& doc, int32_t index) {
  const int64_t position = doc.upper.PositionOfIndex(index);
  ASSERT_GE(position, 0) << "no upper row " << index;
  SelectUpperRow(doc, position);
}

using Row = std::tuple<std::string, std::string, std::string>;

// Column 0 is left out; each row keeps columns 1, 2 and 3, converted from UTF-16 for readable
// comparisons.
std::vector<Row> Rows(const ResultList& list) {
  std::vector<Row> rows;
  for (size_t i = 0; i < list.VisibleCount(); ++i)
    rows.emplace_back(Utf16ToUtf8(list.CellText(i, 1)), Utf16ToUtf8(list.CellText(i, 2)),
                      Utf16ToUtf8(list.CellText(i, 3)));
  return rows;
}

// The lower rows of the function whose one entry points at `record`.
std::vector<Row> UnwindRows(const Bytes& record, uint16_t machine = 0x8664) {
  // PE32+ is used only for x64. A single entry covers 0x40 bytes of .text and points at the record
  // at the start of .rdata, and the directory size of 12 holds exactly that one entry.
  PeBuilder b = Image(machine, machine == 0x8664)
                    .PlaceAt(kPdata, Words({kText, kText + 0x40, kRdata}))
                    .PlaceAt(kRdata, record)
                    .Directory(3, kPdata, 12);
  Document doc = Open(b.Build());
  SelectEntry(doc, 0);
  return Rows(doc.lower);
}

// Two hex digits for a byte, matching how the header rows print Flags and CountOfCodes.
std::string Hex(uint8_t v) { return Utf16ToUtf8(Hex2(v)); }

// Expected comment for the Flags row. Each flag name carries a leading space and zero prints
// "None". The "?" branch is never reached, because HeaderRows is only called with flags 1, 2 and
// 3.
std::string FlagText(uint8_t flags) {
  switch (flags) {
    case 0: return "None";
    case 1: return " EHANDLER";
    case 2: return " UHANDLER";
    case 3: return " EHANDLER UHANDLER";
    case 4: return " CHAININFO";
    default: return "?";
  }
}

// The four rows every x64 record starts with when UnwindRecord keeps version 1, prolog size 0 and
// frame register 0. Frame register and offset rows appear only when a frame register is set, as
// FrameRegisterAndSetFrame shows.
std::vector<Row> HeaderRows(uint8_t flags, uint8_t count) {
  return {{"Version", "01", ""},
          {"Flags", Hex(flags), FlagText(flags)},
          {"SizeOfProlog", "00", ""},
          {"CountOfCodes", Hex(count), ""}};
}

// The first vector is taken by value so it can be extended and returned without touching the
// caller's copy.
std::vector<Row> Concat(std::vector<Row> a, const std::vector<Row>& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

// ---- function table --------------------------------------------------------

TEST(ExceptionView, X64TableShowsSectionsLengthsAndMarksEmptyFunctions) {
  // The entries are a normal 0x40-byte function, a zero-length one (begin equals end) and a
  // reversed one (end below begin).
  Document doc = Open(X64({{0x1000, 0x1040, 0x3000}, {0x1040, 0x1040, 0x3010}, {0x1050, 0x1048, 0x3020}}).Build());
  EXPECT_EQ(doc.nodeId, 0x10A);
  const std::vector<Column> want = {{u"Indx", 0},
                                    {u"BeginAddress - Section name", 190},
                                    {u"EndAddress", 80},
                                    {u"UnwindInfo - Section name", 190},
                                    {u"Comment", 180}};
  ASSERT_EQ(doc.upper.Columns().size(), want.size());
  for (size_t i = 0; i < want.size(); ++i) {
    EXPECT_EQ(doc.upper.Columns()[i].title, want[i].title);
    EXPECT_EQ(doc.upper.Columns()[i].width, want[i].width);
  }
  // Only the first row has a length comment: 0x1040 - 0x1000 = 0x40, shown in hex and then decimal
  // as "40 (64)". The empty and reversed rows get no comment.
  const std::vector<std::array<std::string, 4>> rows = {{
      {"1000  -  .text [RX] (First section)", "1040", "3000  -  .rdata [R] (Last section)", "Function length: 40 (64)"},
      {"1040  -  .text [RX] (First section)", "1040", "3010  -  .rdata [R] (Last section)", ""},
      {"1050  -  .text [RX] (First section)", "1048", "3020  -  .rdata [R] (Last section)", ""}}};
  ASSERT_EQ(doc.upper.VisibleCount(), rows.size());
  for (size_t i = 0; i < rows.size(); ++i)
    for (size_t column = 1; column <= 4; ++column)
      EXPECT_EQ(Utf16ToUtf8(doc.upper.CellText(i, column)), rows[i][column - 1]) << i << "," << column;
  // Column 2 is EndAddress. It is marked red on the zero-length and reversed rows and left
  // unmarked on the valid one.
  EXPECT_FALSE(doc.marks.Find(doc.nodeId, 0, 2));
  EXPECT_EQ(doc.marks.Find(doc.nodeId, 1, 2), kRedMark);
  EXPECT_EQ(doc.marks.Find(doc.nodeId, 2, 2), kRedMark);
}

TEST(ExceptionView, EntryCountFollowsTheDirectorySizeAndTheFile) {
  const std::vector<Entry> three = {{0x1000, 0x1010, 0x3000}, {0x1010, 0x1020, 0x3000}, {0x1020, 0x1030, 0x3000}};
  struct Case {
    uint32_t size;
    size_t rows;
  };
  // 11 bytes hold no entry, 25 hold two; a size beyond the file stops at the
  // end of the buffer (.pdata, then .rdata up to the end of the file).
  const PeBuilder builder = X64(three);
  // The number of whole 12-byte entries between the table's file offset and the end of the file;
  // this is the expected row count when the declared size runs past the file.
  const size_t fit = (builder.Build().size() - builder.RvaToFileOffset(kPdata)) / 12;
  // The counts are the declared size divided by 12 and rounded down: 11 gives 0, 25 gives 2 and 36
  // gives 3. 0xFFFFFFF0 is cut to the file.
  for (const Case c : {Case{11, 0}, Case{12, 1}, Case{25, 2}, Case{36, 3}, Case{0xFFFFFFF0u, fit}}) {
    const Document doc = Open(X64(three, c.size).Build());
    EXPECT_EQ(doc.upper.VisibleCount(), c.rows) << "size " << c.size;
  }
}

TEST(ExceptionView, TableOutsideTheFileShowsNoRows) {
  // The directory RVA maps to no byte of the file, so the table must stay empty instead of reading
  // out of bounds.
  const Document doc = Open(Image(0x8664).Directory(3, 0x7FFF0000, 0x60).Build());
  EXPECT_EQ(doc.upper.VisibleCount(), 0u);
}

TEST(ExceptionView, Pe32TableUsesTheStandardColumnsWithoutLengths) {
  // The first byte 0x09 packs version 1 in the low 3 bits and flags 1 (EHANDLER) above them. Count
  // 1 is followed by one code slot (0x04, 0x32) and then handler 0x1111.
  PeBuilder b = Image(0x14C, false)
                    .PlaceAt(kPdata, Words({0x1000, 0x1020, 0x3000}))
                    // One code; the handler word right after it, without the padding slot.
                    .PlaceAt(kRdata, test::Bytes{0x09, 0, 1, 0, 0x04, 0x32, 0x11, 0x11, 0, 0})
                    .Directory(3, kPdata, 12);
  Document doc = Open(b.Build());
  ASSERT_EQ(doc.upper.Columns().size(), 4u);
  EXPECT_EQ(doc.upper.Columns()[1].title, u"Member");
  ASSERT_EQ(doc.upper.VisibleCount(), 1u);
  EXPECT_EQ(doc.upper.CellText(0, 2), u"1020");
  EXPECT_EQ(doc.upper.CellText(0, 3), u"3000  -  .rdata [R] (Last section)");
  // The PE32 row stores three cells, one for each column after Indx; no length cell is added.
  EXPECT_EQ(doc.upper.Store().CellCount(0), 3u);
  SelectEntry(doc, 0);
  // No code rows on another machine; the handler lies right after the header
  // and the padding slot of the odd count.
  EXPECT_EQ(Rows(doc.lower),
            Concat(HeaderRows(1, 1), {{"UnwindCode:", "", ""}, {"Handler", "00001111", ""}}));
}

// ---- unwind codes -------------------------------------------------------------

TEST(UnwindInfo, EachOperationHasItsTextAndSlotCount) {
  struct Case {
    const char* name;
    std::vector<uint16_t> slots;
    std::vector<Row> rows;
  };
  // Each case gives the slots and the expected row. The code offset of each slot is shown in
  // column 1, and the sizes follow from the slots: ALLOC_LARGE with info 0 gives 0x109 * 8 =
  // 0x848, and with info 1 gives 0x0010 | 0x0002 << 16 = 0x20010. ALLOC_SMALL with info 4 gives 4
  // * 8 + 8 = 0x28. SAVE_NONVOL gives 7 * 8 = 0x38 and SAVE_XMM128 gives 3 * 16 = 0x30, while the
  // FAR forms are unscaled 32-bit values.
  const Case cases[] = {
      {"push", {CodeSlot(0x04, 0, 3)}, {{"    04", "UWOP_PUSH_NONVOL, register=RBX", ".PUSHREG RBX"}}},
      {"push r15", {CodeSlot(0x12, 0, 15)}, {{"    12", "UWOP_PUSH_NONVOL, register=R15", ".PUSHREG R15"}}},
      {"large, 2 slots", {CodeSlot(0x1A, 1, 0), 0x0109}, {{"    1A", "UWOP_ALLOC_LARGE, size=848", ".ALLOCSTACK 848h"}}},
      {"large, 3 slots", {CodeSlot(0x1A, 1, 1), 0x0010, 0x0002},
       {{"    1A", "UWOP_ALLOC_LARGE, size=20010", ".ALLOCSTACK 20010h"}}},
      {"small", {CodeSlot(0x08, 2, 4)}, {{"    08", "UWOP_ALLOC_SMALL, size=28", ".ALLOCSTACK 28h"}}},
      {"save", {CodeSlot(0x0F, 4, 6), 7}, {{"    0F", "UWOP_SAVE_NONVOL, register=RSI, offset=0x38", ".SAVEREG RSI, 38h"}}},
      {"save far", {CodeSlot(0x0F, 5, 12), 0x2345, 0x0001},
       {{"    0F", "UWOP_SAVE_NONVOL_FAR, register=R12, offset=0x12345", ".SAVEREG R12, 12345h"}}},
      {"save xmm", {CodeSlot(0x20, 8, 6), 3}, {{"    20", "UWOP_SAVE_XMM128, register=XMM6, offset=0x30", ".SAVEXMM128 XMM6, 30h"}}},
      {"save xmm far", {CodeSlot(0x20, 9, 15), 0x0100, 0},
       {{"    20", "UWOP_SAVE_XMM128_FAR , register=XMM15, offset=0x100", ".SAVEXMM128 XMM15, 100h"}}},
      {"machine frame, code", {CodeSlot(0, 10, 1)}, {{"    00", "UWOP_PUSH_MACHFRAME with error code", ".PUSHFRAME"}}},
      {"machine frame", {CodeSlot(0, 10, 0)}, {{"    00", "UWOP_PUSH_MACHFRAME without error code", ".PUSHFRAME"}}},
      {"epilog and unknown codes: one slot, no row", {CodeSlot(1, 6, 1), CodeSlot(2, 7, 0), CodeSlot(3, 11, 0), CodeSlot(4, 15, 0)}, {}},
  };
  for (const Case& c : cases) {
    // EHANDLER: the handler word must be found right after the (padded) codes.
    UnwindRecord record{.flags = 1, .slots = c.slots, .trailer = {0xABCD}};
    // CountOfCodes equals the slot count, so the three-slot cases have an odd count and a padding
    // slot comes before the handler word.
    const auto count = static_cast<uint8_t>(c.slots.size());
    std::vector<Row> want = Concat(HeaderRows(1, count), {{"UnwindCode:", "", ""}});
    want = Concat(want, c.rows);
    want.push_back({"Handler", "0000ABCD", ""});
    EXPECT_EQ(UnwindRows(record.Build()), want) << c.name;
  }
}

TEST(UnwindInfo, FrameRegisterAndSetFrame) {
  // Frame register 5 is shown as RBP, and the frame offset 2 is scaled by 16 to 0x20; the
  // SET_FPREG code row repeats that pair.
  UnwindRecord record{.frameRegister = 5, .frameOffset = 2, .slots = {CodeSlot(0x0B, 3, 0), CodeSlot(0x04, 0, 5)}};
  const std::vector<Row> want = {{"Version", "01", ""},
                                 {"Flags", "00", "None"},
                                 {"SizeOfProlog", "00", ""},
                                 {"CountOfCodes", "02", ""},
                                 {"FrameRegister", "RBP", ""},
                                 {"FrameOffset", "20", ".SETFRAME RBP, 20h"},
                                 {"UnwindCode:", "", ""},
                                 {"    0B", "UWOP_SET_FPREG, register=RBP, offset=0x20", ".SETFRAME RBP, 20h"},
                                 {"    04", "UWOP_PUSH_NONVOL, register=RBP", ".PUSHREG RBP"}};
  EXPECT_EQ(UnwindRows(record.Build()), want);
}

TEST(UnwindInfo, FlagsZeroEndsAfterTheCodesAndKeepsTheWidths) {
  // Flags 0 means no handler, so the trailer words must not appear. That leaves 4 header rows, the
  // "UnwindCode:" heading and 3 code rows, 8 in total.
  UnwindRecord record{.slots = {CodeSlot(6, 0, 3), CodeSlot(5, 0, 6), CodeSlot(4, 2, 1)}, .trailer = {0x1234, 0x5678}};
  PeBuilder b = Image(0x8664).PlaceAt(kPdata, Words({kText, kText + 0x40, kRdata})).PlaceAt(kRdata, record.Build()).Directory(3, kPdata, 12);
  Document doc = Open(b.Build());
  SelectEntry(doc, 0);
  EXPECT_EQ(Rows(doc.lower).size(), 8u);
  EXPECT_EQ(std::get<0>(Rows(doc.lower).back()), "    04");
  ASSERT_EQ(doc.lower.Columns().size(), 4u);
  EXPECT_EQ(doc.lower.Columns()[1].width, 100);
  EXPECT_EQ(doc.lower.Columns()[2].width, 200);
  EXPECT_EQ(doc.lower.Columns()[3].width, 200);
}

TEST(UnwindInfo, FlagTexts) {
  struct Case {
    uint8_t flags;
    const char* comment;
  };
  // Value 7 joins all three names in bit order. 0x18 sets no known bit and gives an empty comment.
  // Three zero trailer words keep any handler or chained read inside the record.
  for (const Case c : {Case{0, "None"}, Case{1, " EHANDLER"}, Case{2, " UHANDLER"}, Case{3, " EHANDLER UHANDLER"},
                       Case{4, " CHAININFO"}, Case{7, " EHANDLER UHANDLER CHAININFO"}, Case{0x18, ""}}) {
    const auto rows = UnwindRows(UnwindRecord{.flags = c.flags, .trailer = {0, 0, 0}}.Build());
    ASSERT_GE(rows.size(), 2u);
    EXPECT_EQ(rows[1], Row("Flags", Hex(c.flags), c.comment)) << int{c.flags};
  }
}

TEST(UnwindInfo, UnwindHandlerAloneShowsTheHandlerOnly) {
  // With count 0 there is no "UnwindCode:" heading. The first trailer word is the handler and the
  // second word produces no row.
  const auto rows = UnwindRows(UnwindRecord{.flags = 2, .trailer = {0x7C00, 0x3100}}.Build());
  EXPECT_EQ(rows, Concat(HeaderRows(2, 0), {{"Handler", "00007C00", ""}}));
}

TEST(UnwindInfo, LargeAllocationOfThreeSlotsCarriesTheWalkPastTheCount) {
  // CountOfCodes 2 but the code takes 3 slots: one code row, then the
  // handler where the walk stopped (no padding: the count is even).
  UnwindRecord record{.flags = 1, .slots = {CodeSlot(0x10, 1, 1), 0x8000, 0x0000}, .countOfCodes = 2, .trailer = {0x4444}};
  const std::vector<Row> want = Concat(HeaderRows(1, 2), {{"UnwindCode:", "", ""},
                                                          {"    10", "UWOP_ALLOC_LARGE, size=8000", ".ALLOCSTACK 8000h"},
                                                          {"Handler", "00004444", ""}});
  EXPECT_EQ(UnwindRows(record.Build()), want);
}

TEST(UnwindInfo, ChainedEntryForOddAndEvenCounts) {
  // The one-code record has a padding slot before the chained entry and the two-code record has
  // none. In both cases the three chained words must be the last four rows, counting their
  // heading.
  for (const auto& slots : {std::vector<uint16_t>{CodeSlot(4, 0, 3)}, std::vector<uint16_t>{CodeSlot(4, 0, 3), CodeSlot(2, 0, 7)}}) {
    UnwindRecord record{.flags = 4, .slots = slots, .trailer = {0x1000, 0x1080, 0x3200}};
    const auto rows = UnwindRows(record.Build());
    ASSERT_GE(rows.size(), 4u);
    const std::vector<Row> tail(rows.end() - 4, rows.end());
    EXPECT_EQ(tail, (std::vector<Row>{{"Chained:", "", ""}, {"   00001000", "", ""}, {"   00001080", "", ""}, {"   00003200", "", ""}}))
        << slots.size() << " codes";
  }
}

TEST(UnwindInfo, RecordOutsideTheFileOrCutByItsEnd) {
  // The unwind address lies past the end of the file: no rows at all.
  {
    PeBuilder b = Image(0x8664).PlaceAt(kPdata, Words({kText, kText + 0x40, 0x7FFF0000})).Directory(3, kPdata, 12);
    Document doc = Open(b.Build());
    SelectEntry(doc, 0);
    EXPECT_EQ(doc.lower.VisibleCount(), 0u);
    EXPECT_EQ(doc.lower.Columns().size(), 4u);
  }
  // A header in the last four bytes of the file claims 255 codes: the walk
  // ends at the first slot it cannot read, with the header rows kept.
  {
    // The file is page-aligned (asserted below), so the last 4 bytes of .rdata are the last bytes
    // of the file. The header 0x19 is version 1 with flags 3 and claims 255 codes, none of which
    // can be read.
    const uint32_t last = kRdata + kRdataSize - 4;
    PeBuilder b = Image(0x8664)
                      .PlaceAt(kPdata, Words({kText, kText + 0x40, last}))
                      .PlaceAt(last, Bytes{0x19, 0, 255, 0})
                      .Directory(3, kPdata, 12);
    const Bytes bytes = b.Build();
    ASSERT_EQ(bytes.size() % kPageSize, 0u);
    Document doc = Open(bytes);
    SelectEntry(doc, 0);
    EXPECT_EQ(Rows(doc.lower), Concat(HeaderRows(3, 255), {{"UnwindCode:", "", ""}}));
  }
}

TEST(UnwindInfo, RowsOutsideTheTableShowNothing) {
  Document doc = Open(X64({{0x1000, 0x1040, 0x3000}}).Build());
  // ShowUnwindInfo is called directly with -1, one past the last entry and a far index. Each must
  // leave the lower list empty.
  for (int32_t index : {-1, 1, 1000000}) {
    ShowUnwindInfo(doc, index);
    EXPECT_EQ(doc.lower.VisibleCount(), 0u) << index;
  }
}

// ---- C++ FuncInfo ---------------------------------------------------------------

// A record with both handler flags whose handler data is the FuncInfo at kRdata + 0x100.
Bytes CxxRecord() {
  // The trailer holds the handler RVA 0x1900 followed by the handler-data RVA, which points at the
  // FuncInfo.
  return UnwindRecord{.flags = 3, .slots = {CodeSlot(4, 2, 3)}, .trailer = {0x1900, kRdata + 0x100}}.Build();
}

// The builder is taken by value and given the standard one-entry table and CxxRecord. Only rows
// from "EH Handler Data" on are returned, or none when that heading is absent.
std::vector<Row> FuncInfoRows(PeBuilder b) {
  b.PlaceAt(kPdata, Words({kText, kText + 0x40, kRdata})).PlaceAt(kRdata, CxxRecord()).Directory(3, kPdata, 12);
  Document doc = Open(b.Build());
  SelectEntry(doc, 0);
  auto rows = Rows(doc.lower);
  // From "EH Handler Data" on.
  const auto from = std::find_if(rows.begin(), rows.end(), [](const Row& r) { return std::get<0>(r) == "EH Handler Data"; });
  return from == rows.end() ? std::vector<Row>{} : std::vector<Row>(from, rows.end());
}

// Expected FuncInfo header rows. The magic word is split into its low 29 bits and its top 3 BBT
// bits, so 0x19930522 | 0x40000000 gives magic 0x19930522 and BBT 2. The helper offset 0x48 and a
// zero ESTypeList are fixed because every test writes those words.
std::vector<Row> FieldRows(uint32_t magic, int32_t maxState, uint32_t unwindMap, uint32_t tries, uint32_t tryMap,
                           uint32_t ips, uint32_t ipMap, uint32_t flags, const char* flagText) {
  return {{"EH Handler Data", "00003100", ""},
          {"Magic Number", Utf16ToUtf8(Hex8(magic & 0x1FFFFFFF)), ""},
          {"BBT Flags", Utf16ToUtf8(Hex8(magic >> 29)), ""},
          {"Max State", Utf16ToUtf8(Hex8(static_cast<uint32_t>(maxState))), ""},
          {"UnwindMap RVA", Utf16ToUtf8(Hex8(unwindMap)), ""},
          {"Num of TryBlocks", Utf16ToUtf8(Hex8(tries)), ""},
          {"TryBlockMap RVA", Utf16ToUtf8(Hex8(tryMap)), ""},
          {"Num of IPMapEntries", Utf16ToUtf8(Hex8(ips)), ""},
          {"IPtoStateMap RVA", Utf16ToUtf8(Hex8(ipMap)), ""},
          {"Unwind Helper Offset", "00000048", ""},
          {"ESTypeList RVA", "00000000", ""},
          {"EH Flags", Utf16ToUtf8(Hex8(flags)), flagText}};
}

TEST(FuncInfo, TwoTryBlocksWithMapsAndCatches) {
  const uint32_t funcInfo = kRdata + 0x100, unwindMap = kRdata + 0x200, tryMap = kRdata + 0x300,
                 ipMap = kRdata + 0x400, handlers0 = kRdata + 0x500, handlers1 = kRdata + 0x600;
  PeBuilder b = Image(0x8664);
  // The FuncInfo words are magic, MaxState 3, unwind map, 2 try blocks, try map, 2 IP entries, IP
  // map, 0x48, 0 and flags 5. Unwind entries are (toState, action) pairs. Try blocks are 5 words
  // (TryLow, TryHigh, CatchHigh, catch count, handler array), and catch handlers are 5 words each.
  // Block 0 has no catches, so handlers0 is left unwritten.
  b.PlaceAt(funcInfo, Words({0x19930522, 3, unwindMap, 2, tryMap, 2, ipMap, 0x48, 0, 5}))
      .PlaceAt(unwindMap, Words({0xFFFFFFFF, 0, 0, 0x1800, 1, 0x1810}))
      .PlaceAt(tryMap, Words({0, 0, 1, 0, handlers0, 1, 1, 2, 2, handlers1}))
      .PlaceAt(ipMap, Words({0x1000, 0xFFFFFFFF, 0x1010, 0}))
      .PlaceAt(handlers1, Words({8, 0x5000, 0x28, 0x1900, 0x38, 0x40, 0x5100, 0x30, 0x1980, 0x38}));
  // Flags 5 sets two bits, but only one flag name, "/EHs", is expected.
  std::vector<Row> want = FieldRows(0x19930522, 3, unwindMap, 2, tryMap, 2, ipMap, 5, "/EHs");
  // Blank rows separate the sections. Unwind map rows show the state index, toState and action,
  // and IP map rows show the address and state.
  want = Concat(want, {{"", "", ""},
                       {"IP to State Map:", "", ""},
                       {"    00001000", "-1", ""},
                       {"    00001010", "0", ""},
                       {"", "", ""},
                       {"Unwind Map:", "", ""},
                       {"    0", "-1", "00000000"},
                       {"    1", "0", "00001800"},
                       {"    2", "1", "00001810"},
                       {"", "", ""},
                       {"TryBlock (0):", "", ""},
                       {"    TryLow", "0", ""},
                       {"    TryHigh", "00000000", ""},
                       {"    CatchHigh", "00000001", ""},
                       {"    Catch Handlers (RVA)", Utf16ToUtf8(Hex8(handlers0)), ""},
                       {"", "", ""},
                       {"TryBlock (1):", "", ""},
                       {"    TryLow", "1", ""},
                       {"    TryHigh", "00000001", ""},
                       {"    CatchHigh", "00000002", ""},
                       {"    Catch Handlers (RVA)", Utf16ToUtf8(Hex8(handlers1)), ""},
                       {"", "", ""},
                       {"    Catch Handler (0):", "", ""},
                       {"        Type Adjectives", "00000008", ""},
                       {"        Type Descriptor RVA", "00005000", ""},
                       {"        Offset of Catch Object", "00000028", ""},
                       {"        Catch Handler RVA", "00001900", ""},
                       {"        Offset of Handler to Parent Frame", "00000038", ""},
                       {"    Catch Handler (1):", "", ""},
                       {"        Type Adjectives", "00000040", ""},
                       {"        Type Descriptor RVA", "00005100", ""},
                       {"        Offset of Catch Object", "00000030", ""},
                       {"        Catch Handler RVA", "00001980", ""},
                       {"        Offset of Handler to Parent Frame", "00000038", ""}});
  EXPECT_EQ(FuncInfoRows(b), want);
}

TEST(FuncInfo, FieldsWithoutMaps) {
  struct Case {
    const char* name;
    uint32_t magic;
    int32_t maxState;
    uint32_t tries;
    uint32_t flags;
    const char* flagText;
  };
  // No catches, MaxState -1 (no unwind map), no IP map; older magics and
  // BBT flags show the fields only; one EH flag name at most.
  const Case cases[] = {
      {"max state -1", 0x19930522, -1, 0, 4, "noexcept"},
      {"DYNSTKALIGN", 0x19930522, 0, 0, 2, "DYNSTKALIGN"},
      {"magic 20, counts ignored", 0x19930520, 5, 3, 0, ""},
      {"magic 21", 0x19930521, 5, 3, 6, "noexcept"},
      {"BBT flags", 0x19930522 | 0x40000000, 0, 0, 0, ""},
  };
  for (const Case& c : cases) {
    PeBuilder b = Image(0x8664);
    // The IP entry count is always 0 here, so no IP map rows appear.
    b.PlaceAt(kRdata + 0x100, Words({c.magic, static_cast<uint32_t>(c.maxState), kRdata + 0x200, c.tries, kRdata + 0x300, 0,
                                     kRdata + 0x400, 0x48, 0, c.flags}));
    EXPECT_EQ(FuncInfoRows(b), FieldRows(c.magic, c.maxState, kRdata + 0x200, c.tries, kRdata + 0x300, 0, kRdata + 0x400,
                                         c.flags, c.flagText))
        << c.name;
  }
}

TEST(FuncInfo, TryBlockWithoutCatches) {
  PeBuilder b = Image(0x8664);
  // One try block with no catches. The handler array RVA is still printed, but no "Catch Handler"
  // rows follow, and the record ends on the blank separator row.
  b.PlaceAt(kRdata + 0x100, Words({0x19930522, 0, 0, 1, kRdata + 0x300, 0, 0, 0x48, 0, 0}))
      .PlaceAt(kRdata + 0x300, Words({0, 0, 1, 0, kRdata + 0x500}));
  const auto rows = FuncInfoRows(b);
  ASSERT_GE(rows.size(), 6u);
  EXPECT_EQ(std::vector<Row>(rows.end() - 6, rows.end()),
            (std::vector<Row>{{"TryBlock (0):", "", ""},
                              {"    TryLow", "0", ""},
                              {"    TryHigh", "00000000", ""},
                              {"    CatchHigh", "00000001", ""},
                              {"    Catch Handlers (RVA)", "00003500", ""},
                              {"", "", ""}}));
}

TEST(FuncInfo, HostileCountsStayBounded) {
  // Every count is huge and every try block shares one handler array, from
  // .rdata + 0x800 to the end of the file. The IP-to-state and unwind maps
  // are cut to the entries the file holds; the try blocks multiply until the
  // row budget, which the last row states.
  const uint32_t map = kRdata + 0x800;
  PeBuilder b = Image(0x8664);
  // MaxState 0x7FFFFFFF and all three counts 0xFFFFFFFF point every map at the same address.
  b.PlaceAt(kRdata + 0x100, Words({0x19930522, 0x7FFFFFFF, map, 0xFFFFFFFF, map, 0xFFFFFFFF, map, 0, 0, 0}));
  std::vector<uint32_t> blocks;
  // Each try block is 5 words (20 bytes) claiming 0xFFFFFFFF catches at map, repeated until the
  // end of .rdata.
  for (uint32_t i = 0; i < (kRdataSize - 0x800) / 20; ++i) blocks.insert(blocks.end(), {0, 0, 0, 0xFFFFFFFF, map});
  b.PlaceAt(map, Words(blocks));
  const Bytes bytes = b.Build();
  ASSERT_EQ(bytes.size() % kPageSize, 0u);
  // IP-to-state and unwind map entries are both 8 bytes, so this is how many of either fit between
  // map and the end of the file.
  const uint64_t mapEntries = (bytes.size() - b.RvaToFileOffset(map)) / 8;

  const auto rows = FuncInfoRows(b);
  // The distance from one heading row to the next, or -1 when the first does not come before the
  // second; it counts the listed entries plus the heading and the blank row.
  const auto between = [&](const std::string& first, const std::string& last) {
    const auto from = std::find(rows.begin(), rows.end(), Row(first, "", ""));
    const auto to = std::find(rows.begin(), rows.end(), Row(last, "", ""));
    return from < to ? to - from : -1;
  };
  EXPECT_EQ(between("IP to State Map:", "Unwind Map:"), static_cast<long>(mapEntries) + 2);  // and the blank row
  EXPECT_EQ(between("Unwind Map:", "TryBlock (0):"), static_cast<long>(mapEntries) + 2);
  // At most 100000 listed rows plus the final limit row.
  EXPECT_LE(rows.size(), 100001u);
  ASSERT_FALSE(rows.empty());
  EXPECT_EQ(rows.back(), Row("Row limit reached:", "100000 rows", "the rest of this record is not listed"));
}

// ---- ARM and ARM64 -----------------------------------------------------------------

TEST(ArmFunctionTable, EightByteEntriesWithPackedAndRecordWords) {
  // Entry 0: packed (flag 1), function length 0x18 instructions -> 0x60
  // bytes, RegI 2, CR 3, frame size 2 (32 bytes). Entry 1: a record at
  // .rdata with length 6 instructions, one epilog scope and one code word.
  const uint32_t packed = 1 | (0x18 << 2) | (2 << 16) | (3 << 21) | (2 << 23);
  // Record header: length 6 instructions (times 4 gives 0x18 bytes), epilog count 1 at bit 22 and
  // 1 code word at bit 27. The scope word 4 | 1 << 22 means offset 4 * 4 = 0x10 with start index
  // 1.
  const uint32_t header = 6 | (1 << 22) | (1 << 27);
  PeBuilder b = Image(0xAA64)
                    .PlaceAt(kPdata, Words({0x1000, packed, 0x1060, kRdata}))
                    .PlaceAt(kRdata, Words({header, 4 | (1u << 22), 0xE40204E1}))
                    .Directory(3, kPdata, 16);
  Document doc = Open(b.Build());
  ASSERT_EQ(doc.upper.VisibleCount(), 2u);  // 16 bytes: two 8-byte entries, not one 12-byte one
  EXPECT_EQ(doc.upper.Columns()[2].title, u"UnwindData");
  EXPECT_EQ(Utf16ToUtf8(doc.upper.CellText(0, 1)), "1000  -  .text [RX] (First section)");
  EXPECT_EQ(Utf16ToUtf8(doc.upper.CellText(0, 2)), Utf16ToUtf8(Hex8(packed)));
  EXPECT_EQ(Utf16ToUtf8(doc.upper.CellText(0, 3)), "Packed unwind data, Function length: 60 (96)");
  EXPECT_EQ(Utf16ToUtf8(doc.upper.CellText(1, 3)),
            "Unwind record in .rdata [R] (Last section), Function length: 18 (24)");

  SelectEntry(doc, 0);
  const auto packedRows = Rows(doc.lower);
  ASSERT_GE(packedRows.size(), 9u);
  // The code word 0xE40204E1 is read in byte order E1 04 02 E4. alloc_s 04 is 4 * 16 = 64 bytes
  // and 02 is 32, and the epilog rows show the same codes as add instructions.
  EXPECT_EQ(packedRows[2], Row("    Flag", "1", "1 packed, 2 packed fragment"));
  EXPECT_EQ(packedRows[3], Row("    FunctionLength", "60", "bytes"));
  EXPECT_EQ(std::get<1>(packedRows[5]), "2");   // RegI
  EXPECT_EQ(std::get<1>(packedRows[7]), "3");   // CR
  EXPECT_EQ(std::get<1>(packedRows[8]), "20");  // FrameSize in bytes

  SelectEntry(doc, 1);
  const auto recordRows = Rows(doc.lower);
  const std::vector<Row> want = {{"BeginAddress", "00001060", ".text [RX] (First section)"},
                                 {"UnwindData", "00003000", "Unwind record"},
                                 {"Unwind record:", Utf16ToUtf8(Hex8(header)), ""},
                                 {"    FunctionLength", "18", "bytes"},
                                 {"    Version", "0", ""},
                                 {"    X", "0", ""},
                                 {"    E", "0", ""},
                                 {"    Epilog Count", "1", ""},
                                 {"    Code Words", "1", ""},
                                 {"    Epilog (0)", "offset 10", "start index 1"},
                                 {"Unwind codes:", "", ""},
                                 {"    0", "E1", "set_fp: mov fp, sp"},
                                 {"    1", "04", "alloc_s: sub sp, #64"},
                                 {"    2", "02", "alloc_s: sub sp, #32"},
                                 {"    3", "E4", "end"},
                                 {"Epilog (0) codes:", "start index 1", ""},
                                 {"    1", "04", "alloc_s: add sp, #64"},
                                 {"    2", "02", "alloc_s: add sp, #32"},
                                 {"    3", "E4", "end"}};
  EXPECT_EQ(recordRows, want);
}

TEST(ArmFunctionTable, EpilogsRunTheCodesBackwards) {
  // The prolog "stp x29, x30, [sp, #-64]!; mov fp, sp; stp x19, x20, [sp,
  // #16]" is described in unwind order: save_regp (C8 02), set_fp (E1),
  // save_fplr_x (87), end (E4), then three padding bytes. The epilog starts
  // at index 0 and shares the prolog's codes; its rows are the loads the
  // epilog runs. Once as an epilog scope (with a second scope whose start
  // lies past the codes), once as the single epilog of the E bit.
  const std::vector<Row> prolog = {{"Unwind codes:", "", ""},
                                   {"    0", "C8 02", "save_regp: stp x19, x20, [sp, #16]"},
                                   {"    2", "E1", "set_fp: mov fp, sp"},
                                   {"    3", "87", "save_fplr_x: stp x29, x30, [sp, #-64]!"},
                                   {"    4", "E4", "end"},
                                   {"    5", "E3 E3 E3", "not reached from the prolog or an epilog"}};
  const std::vector<Row> epilog = {{"    0", "C8 02", "save_regp: ldp x19, x20, [sp, #16]"},
                                   {"    2", "E1", "set_fp: mov sp, fp"},
                                   {"    3", "87", "save_fplr_x: ldp x29, x30, [sp], #64"},
                                   {"    4", "E4", "end"}};
  struct Case {
    const char* what;
    const char* e;
    std::vector<uint32_t> record;
    std::vector<Row> scopes;  // the header's scope rows
    std::vector<Row> groups;  // the epilog headings, each followed by `epilog` when it starts at 0
  };
  const std::vector<Case> cases = {
      {"two scopes", "0", {0x10 | (2u << 22) | (2u << 27), 12, 14 | (40u << 22), 0x87E102C8, 0xE3E3E3E4},
       {{"    Epilog Count", "2", ""}, {"    Code Words", "2", ""}, {"    Epilog (0)", "offset 30", "start index 0"},
        {"    Epilog (1)", "offset 38", "start index 40"}},
       {{"Epilog (0) codes:", "start index 0", ""}, {"Epilog (1) codes:", "start index 40", "past the end of the codes"}}},
      {"E bit", "1", {0x10 | (1u << 21) | (2u << 27), 0x87E102C8, 0xE3E3E3E4},
       {{"    Epilog Code Index", "0", ""}, {"    Code Words", "2", ""}},
       {{"Epilog codes:", "start index 0", ""}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    PeBuilder b = Image(0xAA64).PlaceAt(kPdata, Words({0x1000, kRdata})).PlaceAt(kRdata, Words(c.record)).Directory(3, kPdata, 8);
    Document doc = Open(b.Build());
    SelectEntry(doc, 0);
    const auto rows = Rows(doc.lower);
    // The first seven rows are copied from the output because they are not the subject here; row 6
    // (the E bit) is checked on its own below.
    std::vector<Row> want(rows.begin(), rows.begin() + std::min<size_t>(rows.size(), 7));
    want.insert(want.end(), c.scopes.begin(), c.scopes.end());
    want.insert(want.end(), prolog.begin(), prolog.end());
    for (const Row& group : c.groups) {
      want.push_back(group);
      if (std::get<1>(group) == "start index 0") want.insert(want.end(), epilog.begin(), epilog.end());
    }
    ASSERT_GE(rows.size(), 7u);
    EXPECT_EQ(std::get<1>(rows[6]), c.e);  // the E bit
    EXPECT_EQ(rows, want);
  }
}

TEST(ArmFunctionTable, ThumbEntriesCountHalfwords) {
  // ARMNT: lengths and epilog offsets count 2-byte halfwords. Entry 0:
  // packed, 0x10 halfwords, L and C set, StackAdjust 3. Entry 1: a record of
  // 8 halfwords, a fragment (F), one epilog at halfword 5 with condition E.
  const uint32_t packed = 1 | (0x10 << 2) | (1 << 20) | (1 << 21) | (3 << 22);
  // Header: length 8 halfwords (0x10 bytes), F at bit 22, 1 epilog at bit 23 and 1 code word at
  // bit 28. The scope word is offset 5 halfwords (0xA), condition 0xE at bit 20 and start index 2
  // at bit 24.
  const uint32_t header = 8 | (1 << 22) | (1 << 23) | (1 << 28);
  PeBuilder b = Image(0x1C4, false)
                    .PlaceAt(kPdata, Words({0x1000, packed, 0x1020, kRdata}))
                    .PlaceAt(kRdata, Words({header, 5 | (0xE << 20) | (2u << 24), 0xFF0403FB}))
                    .Directory(3, kPdata, 16);
  Document doc = Open(b.Build());
  ASSERT_EQ(doc.upper.VisibleCount(), 2u);
  EXPECT_EQ(Utf16ToUtf8(doc.upper.CellText(0, 3)), "Packed unwind data, Function length: 20 (32)");
  EXPECT_EQ(Utf16ToUtf8(doc.upper.CellText(1, 3)), "Unwind record in .rdata [R] (Last section), Function length: 10 (16)");
  SelectEntry(doc, 0);
  const auto packedRows = Rows(doc.lower);
  ASSERT_EQ(packedRows.size(), 11u);
  EXPECT_EQ(packedRows[2], Row("    Flag", "1", "1 packed, 2 packed fragment"));
  EXPECT_EQ(packedRows[3], Row("    FunctionLength", "20", "bytes"));
  EXPECT_EQ(packedRows[8], Row("    L", "1", "lr saved"));
  EXPECT_EQ(packedRows[10], Row("    StackAdjust", "3", "stack words"));
  SelectEntry(doc, 1);
  const auto recordRows = Rows(doc.lower);
  ASSERT_GE(recordRows.size(), 11u);
  EXPECT_EQ(recordRows[3], Row("    FunctionLength", "10", "bytes"));
  EXPECT_EQ(recordRows[7], Row("    F", "1", "function fragment"));
  EXPECT_EQ(recordRows[10], Row("    Epilog (0)", "offset A", "start index 2, condition E"));
}

}  // namespace
}  // namespace torv
