/*
 * Checks the base-relocation, debug-directory and TLS views by building small PE images in which
 * one .data section at RVA 0x1000 holds crafted bytes and a data directory points into it. Each
 * image is loaded into a Document and the directory's node is selected by label. The rows of the
 * upper list, and of the lower list after SelectUpperRow, are compared as text with column 0
 * dropped. Edits go through WriteCellValue and are checked against image bytes at file offsets
 * that assume the builder puts the first section's raw data at 0x200. Malformed, short and
 * oversized structures check that the views stop or stay empty rather than read on.
 */
#include <gtest/gtest.h>

#include "dispatch/navigation.h"
#include "document/document.h"
#include "document/text.h"
#include "tests/support/pe_builder.h"
#include "views/views.h"

namespace torv {
namespace {

using test::Bytes;
using test::PeBuilder;
using test::Put8;
using test::Put16;
using test::Put32;
using test::Put64;
using test::SectionSpec;

constexpr uint32_t kDataRva = 0x1000;
// Column indexes in the lists. Rows drops column 0, so a Row's element 0 is the kMember column.
constexpr size_t kMember = 1;
constexpr size_t kValue = 2;
constexpr size_t kComment = 3;

// A PE image whose one section ".data" at 0x1000 holds `data`, with
// directory `index` naming [rva, rva + size) of it.
Bytes ImageWith(Bytes data, int index, uint32_t rva, uint32_t size, bool wide = false) {
  SectionSpec section{".data"};
  section.characteristics = 0xC0000040;
  section.data = std::move(data);
  PeBuilder builder = wide ? PeBuilder::Pe32Plus() : PeBuilder::Pe32();
  // The directory size is passed unchanged, so a test can make it shorter or longer than the data.
  return builder.AddSection(section).Directory(index, rva, size).Build();
}

Document Show(const Bytes& bytes, std::u16string_view label) {
  Document doc;
  LoadDocument(doc, u"test.exe", Bytes(bytes));
  SelectNode(doc, doc.tree.Find(label));
  return doc;
}

using Row = std::vector<std::u16string>;
std::vector<Row> Rows(const ResultList& list) {
  std::vector<Row> rows;
  for (size_t p = 0; p < list.VisibleCount(); ++p) {
    Row row;
    // Starts at column 1, so Row[k] holds column k + 1.
    for (size_t c = 1; c < list.Columns().size(); ++c) row.push_back(list.CellText(p, c));
    rows.push_back(row);
  }
  return rows;
}

// ---- relocations -------------------------------------------------------------

struct Block {
  uint32_t page;
  uint32_t sizeOfBlock;
  std::vector<uint16_t> entries;
};
// Each block is its page RVA, SizeOfBlock and 16-bit entries. The next block goes max(SizeOfBlock,
// 8) bytes on, so a size below 8 never writes over its own header.
Bytes Blocks(const std::vector<Block>& blocks) {
  Bytes b;
  uint32_t at = 0;
  for (const auto& block : blocks) {
    Put32(b, at, block.page);
    Put32(b, at + 4, block.sizeOfBlock);
    for (size_t i = 0; i < block.entries.size(); ++i) Put16(b, at + 8 + 2 * i, block.entries[i]);
    at += std::max<uint32_t>(block.sizeOfBlock, 8);
  }
  return b;
}

TEST(RelocationView, BlocksAndTheirEntries) {
  // Each entry's top 4 bits are its type and its low 12 bits the page offset, so 0x31A4 is type 3
  // at 0x1A4. The count column is (SizeOfBlock − 8) / 2: 2 for 12 bytes, 4 for 16.
  const Bytes blocks = Blocks({{0x1000, 12, {0x31A4, 0x0000}},
                               {0x2000, 12, {0xA010, 0x7FFF}},
                               {0x3000, 16, {0x3008, 0x300C, 0x3010, 0x0000}}});
  Document doc = Show(ImageWith(blocks, 5, kDataRva, static_cast<uint32_t>(blocks.size())), u"DIRECTORY_ENTRY_BASERELOC");
  EXPECT_EQ(Rows(doc.upper), (std::vector<Row>{{u"00001000", u"0000000C", u"2"},
                                               {u"00002000", u"0000000C", u"2"},
                                               {u"00003000", u"00000010", u"4"}}));
  SelectUpperRow(doc, 0);
  EXPECT_EQ(Rows(doc.lower), (std::vector<Row>{{u"1A4", u"3", u"HIGHLOW"}, {u"000", u"0", u"ABSOLUTE"}}));
  SelectUpperRow(doc, 1);
  // Type 7 has no name here and shows as UNKNOWN.
  EXPECT_EQ(Rows(doc.lower), (std::vector<Row>{{u"010", u"A", u"DIR64"}, {u"FFF", u"7", u"UNKNOWN"}}));
  SelectUpperRow(doc, 2);
  ASSERT_EQ(doc.lower.VisibleCount(), 4u);
  EXPECT_EQ(doc.lower.IndexAt(0), 0);  // numbered from 0 in every block
  EXPECT_EQ(doc.lower.CellText(0, 1), u"008");
}

// Malformed blocks (a SizeOfBlock below 8, an odd one): row N of the upper
// list and the detail of row N describe the same block.
TEST(RelocationView, EveryRowDetailsItsOwnBlockOnMalformedBlocks) {
  Bytes b;
  Put32(b, 0, 0x1000);
  Put32(b, 4, 13);  // odd: two whole entries
  Put16(b, 8, 0x3001);
  Put16(b, 10, 0x3002);
  // The odd byte at 12 belongs to the first block but is no entry, and the second block starts at
  // 0 + 13 = 13.
  Put8(b, 12, 0xEE);
  Put32(b, 13, 0x5000);
  Put32(b, 17, 10);
  Put16(b, 21, 0xA123);
  // The third block starts at 13 + 10 = 23.
  Put32(b, 23, 0x6000);
  Put32(b, 27, 6);  // below 8: no entries, and the next header overlaps this one
  Put16(b, 31, 0x7000);  // the next page RVA: 0x70000000 (its low half is this size's high half)
  // The fourth header starts at 23 + 6 = 29, so its page RVA is bytes 29..32, its size bytes
  // 33..36, and its one entry sits at 37.
  Put32(b, 33, 10);
  Put16(b, 37, 0x3456);
  Document doc = Show(ImageWith(b, 5, kDataRva, static_cast<uint32_t>(b.size())), u"DIRECTORY_ENTRY_BASERELOC");
  // For SizeOfBlock 6 the count shows 2147483647, what (6 − 8) / 2 gives in unsigned 32-bit
  // arithmetic, while that block's detail list is empty.
  const std::vector<Row> want = {{u"00001000", u"0000000D", u"2"},
                                 {u"00005000", u"0000000A", u"1"},
                                 {u"00006000", u"00000006", u"2147483647"},
                                 {u"70000000", u"0000000A", u"1"}};
  ASSERT_EQ(Rows(doc.upper), want);
  const std::vector<std::vector<Row>> details = {{{u"001", u"3", u"HIGHLOW"}, {u"002", u"3", u"HIGHLOW"}},
                                                 {{u"123", u"A", u"DIR64"}},
                                                 {},
                                                 {{u"456", u"3", u"HIGHLOW"}}};
  for (size_t i = 0; i < details.size(); ++i) {
    SelectUpperRow(doc, static_cast<int64_t>(i));
    EXPECT_EQ(Rows(doc.lower), details[i]) << "block " << i;
  }
}

TEST(RelocationView, HostileCountsStopAtTheListBudget) {
  // 4 MB of relocation data. One block that claims 0xFFFFFFF8 bytes holds
  // about two million entries up to the file's end; 8-byte blocks give half
  // a million upper rows. Either list stops at its budget (half the file
  // plus 40 MB) with its closing row, and the walk stops with it.
  constexpr uint32_t kBytes = 4u << 20;
  struct Case {
    const char* what;
    bool oneBlock;
  };
  for (const Case c : {Case{"one block of two million entries", true}, Case{"half a million blocks", false}}) {
    SCOPED_TRACE(c.what);
    Bytes data(kBytes, 0);
    if (c.oneBlock) {
      Put32(data, 0, 0x1000);
      Put32(data, 4, 0xFFFFFFF8);
      // DIR64 entries fill the data to its end: (4 MiB − 8) / 2, about two million.
      for (uint32_t at = 8; at < kBytes; at += 2) Put16(data, at, 0xA010);
    } else {
      for (uint32_t at = 0; at < kBytes; at += 8) {
        // Each 8-byte block has no entries and uses its own offset as its page RVA, giving 4 MiB /
        // 8 = 524,288 blocks.
        Put32(data, at, at);
        Put32(data, at + 4, 8);
      }
    }
    Document doc = Show(ImageWith(std::move(data), 5, kDataRva, kBytes), u"DIRECTORY_ENTRY_BASERELOC");
    // In the one-block case the rows are in the detail list, so that block has to be selected
    // first.
    if (c.oneBlock) SelectUpperRow(doc, 0);
    const ResultList& list = c.oneBlock ? doc.lower : doc.upper;
    ASSERT_TRUE(list.Store().Stopped());
    ASSERT_GT(list.VisibleCount(), 1000u);
    // The list holds fewer rows than the data could give, and its last visible row is the limit
    // row.
    EXPECT_LT(list.VisibleCount(), c.oneBlock ? kBytes / 2 : kBytes / 8);
    EXPECT_EQ(list.CellText(list.VisibleCount() - 1, 1), kRowLimitMember);
  }
}

TEST(RelocationView, ZeroSizedOrUnreadableFirstBlockGivesNoRows) {
  // A first block with SizeOfBlock 0 ends the walk before any row, yet the columns are still set
  // up.
  const Bytes zero = Blocks({{0x1000, 0, {}}});
  Document doc = Show(ImageWith(zero, 5, kDataRva, 8), u"DIRECTORY_ENTRY_BASERELOC");
  EXPECT_EQ(doc.upper.Columns()[1].title, u"RVA");
  EXPECT_EQ(doc.upper.VisibleCount(), 0u);
  // RVA 0x7FFFF000 lies in no section, so nothing is read.
  Document outside = Show(ImageWith(Bytes(16, 0), 5, 0x7FFFF000, 64), u"DIRECTORY_ENTRY_BASERELOC");
  EXPECT_EQ(outside.upper.VisibleCount(), 0u);
}

TEST(RelocationView, EditingAnEntryKeepsTheOtherBits) {
  const Bytes blocks = Blocks({{0x1000, 12, {0x31A4, 0x0000}}});
  const Bytes image = ImageWith(blocks, 5, kDataRva, 12);
  Document doc = Show(image, u"DIRECTORY_ENTRY_BASERELOC");
  SelectUpperRow(doc, 0);
  // Column 1 is the 12-bit offset and column 2 the type. Writing one keeps the other's bits:
  // 0x31A4 becomes 0x302B, and 0x0000 becomes 0xA000.
  ASSERT_TRUE(WriteCellValue(doc, ListId::Lower, 0, 1, u"2B"));
  ASSERT_TRUE(WriteCellValue(doc, ListId::Lower, 1, 2, u"A"));
  // Entries start 8 bytes past the block header.
  const uint64_t block = RvaToOffset(doc.image, kDataRva);
  EXPECT_EQ(doc.image.U16(block + 8), 0x302B);
  EXPECT_EQ(doc.image.U16(block + 10), 0xA000);
}

// ---- debug directory -----------------------------------------------------------

constexpr uint32_t kEntries = 0;     // offset of the directory in the section
constexpr uint32_t kRecords = 0x100; // offset of the data records

struct DebugEntry {
  uint32_t type;
  Bytes record;
  uint32_t stamp = 0x5C7E4DD5;
  uint32_t pointerOverride = 0;
};

// The section's file offset is 0x200 for the builder's first section.
constexpr uint32_t kSectionFileOffset = 0x200;

// Lays out 28-byte debug entries from section offset 0 and copies the records from 0x100 on, each
// padded to 4 bytes. An entry holds its stamp at +4, type at +12, record size at +16, record RVA
// at +20 and file pointer at +24; a non-zero pointerOverride replaces that pointer. Directory 6
// covers 28 bytes per entry unless directorySize is given.
Bytes DebugImage(const std::vector<DebugEntry>& entries, uint32_t directorySize = 0) {
  Bytes data(0x400, 0);
  uint32_t record = kRecords;
  for (size_t j = 0; j < entries.size(); ++j) {
    const uint32_t at = kEntries + 28 * static_cast<uint32_t>(j);
    Put32(data, at + 4, entries[j].stamp);
    Put32(data, at + 12, entries[j].type);
    Put32(data, at + 16, static_cast<uint32_t>(entries[j].record.size()));
    Put32(data, at + 20, kDataRva + record);
    Put32(data, at + 24, entries[j].pointerOverride ? entries[j].pointerOverride : kSectionFileOffset + record);
    std::copy(entries[j].record.begin(), entries[j].record.end(), data.begin() + record);
    record += static_cast<uint32_t>(entries[j].record.size() + 3) & ~3u;
  }
  const uint32_t size = directorySize ? directorySize : 28 * static_cast<uint32_t>(entries.size());
  return ImageWith(data, 6, kDataRva + kEntries, size);
}

Bytes Rsds(std::string_view path) {
  // An RSDS record is the signature, a 16-byte GUID, a 32-bit age 0x2A at offset 20, then the
  // NUL-terminated path. The GUID's first three fields are little-endian, so bytes 78 56 34 12
  // show as 12345678.
  Bytes r = {'R', 'S', 'D', 'S', 0x78, 0x56, 0x34, 0x12, 0xBC, 0x9A, 0xF0, 0xDE,
             0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07, 0x08};
  Put32(r, 20, 0x2A);
  r.insert(r.end(), path.begin(), path.end());
  r.push_back(0);
  return r;
}

Bytes Nb10(std::string_view path) {
  // An NB10 record is the signature, a zero offset, a 32-bit signature at 8, age 3 at 12, then the
  // NUL-terminated path.
  Bytes r = {'N', 'B', '1', '0', 0, 0, 0, 0};
  Put32(r, 8, 0x3C4D5E6F);
  Put32(r, 12, 3);
  r.insert(r.end(), path.begin(), path.end());
  r.push_back(0);
  return r;
}

std::vector<Row> DataRows(const Document& doc, size_t from, size_t count) {
  const auto all = Rows(doc.upper);
  // Clamps the end to the row count, so a short list yields fewer rows instead of reading past it.
  return {all.begin() + static_cast<ptrdiff_t>(from), all.begin() + static_cast<ptrdiff_t>(std::min(all.size(), from + count))};
}

TEST(DebugView, CodeViewRecords) {
  // Each entry shows 8 field rows, then its record's rows and a blank row. The RSDS entry fills
  // rows 0..12, so the NB10 record starts at 13 + 8 = 21, and 21 + 5 = 26 rows in all.
  Document doc = Show(DebugImage({{2, Rsds("C:\\b\\app.pdb")}, {2, Nb10("RSDSlike.pdb")}}), u"DIRECTORY_ENTRY_DEBUG");
  const std::vector<Row> rsds = {{u"DebugSignature", u"RSDS", u""},
                                 {u"GUID", u"", u"{12345678-9ABC-DEF0-0102-030405060708}"},
                                 {u"Age", u"      2A", u""},
                                 {u"PDB Path", u"", u"C:\\b\\app.pdb"},
                                 {u"", u"", u""}};
  EXPECT_EQ(DataRows(doc, 8, 5), rsds);
  const std::vector<Row> nb10 = {{u"DebugSignature", u"NB10", u""},
                                 {u"Signature", u"3C4D5E6F", u""},
                                 {u"Age", u"3", u""},
                                 {u"PDB Path", u"", u"RSDSlike.pdb"},
                                 {u"", u"", u""}};
  EXPECT_EQ(DataRows(doc, 21, 5), nb10);
  EXPECT_EQ(doc.upper.VisibleCount(), 26u);
  EXPECT_EQ(doc.upper.IndexAt(25), 25);
  // A time stamp of an ordinary build has its date.
  EXPECT_EQ(doc.upper.CellText(1, kComment).substr(0, 4), u"Tue,");
}

TEST(DebugView, ReproducibleBuildHashAndStamps) {
  Bytes hash32(36, 0);
  // A reproducible-build record is a 32-bit hash length followed by the hash bytes.
  Put32(hash32, 0, 32);
  for (uint8_t i = 0; i < 32; ++i) hash32[4 + i] = i;
  Bytes hash200(204, 0xAB);
  Put32(hash200, 0, 200);
  Document doc = Show(DebugImage({{16, hash32}, {16, hash200}}), u"DIRECTORY_ENTRY_DEBUG");
  std::u16string groups;
  // The expected hash text is each byte as two hex digits, joined by single spaces.
  for (uint8_t i = 0; i < 32; ++i) groups += (i ? u" " : u"") + Hex2(i);
  EXPECT_EQ(DataRows(doc, 8, 3), (std::vector<Row>{{u"Size", u"00000020", u""},
                                                  {u"Reproducible build hash", groups, u""},
                                                  {u"", u"", u""}}));
  // The first entry takes 8 + 3 = 11 rows, so the second entry's record rows start at 11 + 8 = 19.
  const auto second = DataRows(doc, 19, 2);
  ASSERT_EQ(second.size(), 2u);
  EXPECT_EQ(second[0][1], u"000000C8");
  EXPECT_EQ(second[1][1].size(), 100u * 3 - 1);  // the first 100 bytes only
  // A reproducible build's stamps are hashes: no date.
  EXPECT_EQ(doc.upper.CellText(1, kComment), u"");
}

TEST(DebugView, TwoEntriesInFiftySixBytesAndShortDirectories) {
  // Each entry with an empty record gives 8 field rows and a blank row: 2 × 9 = 18, with the first
  // blank at row 8.
  Document two = Show(DebugImage({{1, {}}, {3, {}}}), u"DIRECTORY_ENTRY_DEBUG");
  EXPECT_EQ(two.upper.VisibleCount(), 18u);
  EXPECT_EQ(Rows(two.upper)[8], (Row{u"", u"", u""}));
  // A directory size of 27 is short of one 28-byte entry, so no entry is shown.
  Document shortOne = Show(DebugImage({{1, {}}}, 27), u"DIRECTORY_ENTRY_DEBUG");
  EXPECT_EQ(shortOne.upper.VisibleCount(), 0u);
}

TEST(DebugView, OtherRecordTypes) {
  // A type-4 record with data type 1 at offset 0 and the name at 12. It adds a path row and a
  // blank row, so the second entry's fields run from 10 to 17 and its counts start at 18.
  Bytes misc(32, 0);
  Put32(misc, 0, 1);
  const std::string name = "app.exe";
  std::copy(name.begin(), name.end(), misc.begin() + 12);
  Bytes features(20, 0);
  // Five 32-bit counts, 10 to 14.
  for (uint32_t i = 0; i < 5; ++i) Put32(features, 4 * i, 10 + i);
  Bytes sign(4, 0);
  Put32(sign, 0, 0xBEEF);
  Document doc = Show(DebugImage({{4, misc}, {12, features}, {10, sign}}), u"DIRECTORY_ENTRY_DEBUG");
  EXPECT_EQ(DataRows(doc, 8, 1), (std::vector<Row>{{u"PDB Path", u"", u"app.exe"}}));
  EXPECT_EQ(DataRows(doc, 18, 5), (std::vector<Row>{{u"Pre-VC++11 count", u"10", u""},
                                                   {u"C/C++ object count", u"11", u""},
                                                   {u"Guard Stack count", u"12", u""},
                                                   {u"SDL count", u"13", u""},
                                                   {u"/GuardN count", u"14", u""}}));
  // The third entry starts at 18 + 5 + 1 = 24, so its record rows begin at 32.
  EXPECT_EQ(DataRows(doc, 32, 2), (std::vector<Row>{{u"Type", u"A", u""}, {u"Sign", u"BEEF", u""}}));
}

// Records that lie outside the file, or run to its end, end the rows there.
TEST(DebugView, RecordsOutsideOrAtTheEndOfTheFile) {
  // A file pointer far past the end leaves only the first entry's 8 field rows, and the second
  // entry is never reached.
  Document outside = Show(DebugImage({{2, Rsds("x.pdb"), 0, 0x7FFFFFF0}, {1, {}}}), u"DIRECTORY_ENTRY_DEBUG");
  EXPECT_EQ(outside.upper.VisibleCount(), 8u);  // the fields, then the view ends
  Bytes image = DebugImage({{2, Rsds("x.pdb")}});
  // Point the record at the last 30 bytes of the file, filled with path characters.
  const uint32_t last = static_cast<uint32_t>(image.size()) - 30;
  const uint64_t entry = kSectionFileOffset + kEntries;
  Put32(image, entry + 24, last);
  const Bytes head = Rsds("");
  std::copy(head.begin(), head.begin() + 24, image.begin() + last);
  // No NUL ends the path before the file's end, so the path is the 6 remaining bytes.
  std::fill(image.begin() + last + 24, image.end(), 'p');
  Document atEnd = Show(image, u"DIRECTORY_ENTRY_DEBUG");
  const auto rows = Rows(atEnd.upper);
  ASSERT_GE(rows.size(), 12u);
  // Rows 8 to 10 hold signature, GUID and age, so the path is row 11.
  EXPECT_EQ(rows[11], (Row{u"PDB Path", u"", u"pppppp"}));
}

TEST(DebugView, FirstEntryFieldsAreEditable) {
  Document doc = Show(DebugImage({{2, Rsds("a.pdb")}}), u"DIRECTORY_ENTRY_DEBUG");
  // Upper row 4 is the field at entry offset 12, the type, so the write lands at 0x200 + 12.
  ASSERT_TRUE(WriteCellValue(doc, ListId::Upper, 4, kValue, u"10"));
  EXPECT_EQ(doc.image.U32(kSectionFileOffset + 12), 0x10u);
}

// ---- TLS ----------------------------------------------------------------------

constexpr uint32_t kTable = 0x80;  // callback table offset in the section

// Writes a TLS directory at section offset 0 with pointer-sized fields (4 bytes for PE32, 8 for
// PE32+): raw data start and end, index address and callback-table address as virtual addresses
// over `base`. Then come the 32-bit zero-fill size and characteristics. A non-zero indexAddress is
// taken modulo 0x100 to stay inside the section, while 0 is stored as 0. Callbacks go to the table
// at section offset 0x80, and directory 9 covers 24 or 40 bytes.
Bytes TlsImage(bool wide, const std::vector<uint64_t>& callbacks, uint32_t characteristics = 0,
               uint64_t indexAddress = 0x1234) {
  const uint64_t base = wide ? 0x140000000ull : 0x400000ull;
  Bytes data(0x200, 0);
  const uint32_t w = wide ? 8 : 4;
  const auto put = [&](uint32_t at, uint64_t v) { wide ? Put64(data, at, v) : Put32(data, at, static_cast<uint32_t>(v)); };
  put(0, base + kDataRva + 0x100);
  put(w, base + kDataRva + 0x108);
  put(2 * w, indexAddress ? base + kDataRva + indexAddress % 0x100 : 0);
  put(3 * w, base + kDataRva + kTable);
  Put32(data, 4 * w, 0);
  Put32(data, 4 * w + 4, characteristics);
  for (size_t k = 0; k < callbacks.size(); ++k) put(kTable + w * static_cast<uint32_t>(k), callbacks[k]);
  return ImageWith(data, 9, kDataRva, wide ? 40 : 24, wide);
}

TEST(TlsView, Pe32PlusCallbacksEndWithTheTerminatorRow) {
  const uint64_t base = 0x140000000ull;
  Document doc = Show(TlsImage(true, {base + 0x1010, base + 0x1020, base + 0x1030, 0}), u"DIRECTORY_ENTRY_TLS");
  // Four pointer fields and two 32-bit fields give six upper rows. The callbacks, terminator
  // included, fill the lower list.
  ASSERT_EQ(doc.upper.VisibleCount(), 6u);
  EXPECT_EQ(doc.upper.CellText(0, kValue), u"0000000140001100");
  EXPECT_EQ(doc.upper.CellText(0, kComment), u".data [RW] (First section)");
  const auto rows = Rows(doc.lower);
  ASSERT_EQ(rows.size(), 4u);
  EXPECT_EQ(rows[2], (Row{u"0000000140001030", u".data [RW] (First section)"}));
  EXPECT_EQ(rows[3], (Row{u"0000000000000000", u"Last item"}));
  EXPECT_EQ(doc.lower.IndexAt(3), 3);
  // Selecting an upper row leaves the callbacks in place.
  SelectUpperRow(doc, 1);
  EXPECT_EQ(doc.lower.VisibleCount(), 4u);
}

TEST(TlsView, AlignmentAndMarks) {
  Document doc = Show(TlsImage(false, {0}, 0x00500000, 0), u"DIRECTORY_ENTRY_TLS");
  // Shifting 0x00500000 right by 20 gives the alignment value 5 shown in the comment cell.
  EXPECT_EQ(doc.upper.CellText(5, kValue), u"00500000");
  EXPECT_EQ(doc.upper.CellText(5, kComment), u"Alignment: 00000005");
  EXPECT_EQ(doc.marks.Find(0x110, 2, kValue), kGreyMark);  // PE32: an index address of 0 is grey
  // Row 4, a zero-fill size of 0, is grey as well.
  EXPECT_EQ(doc.marks.Find(0x110, 4, kValue), kGreyMark);
  EXPECT_EQ(Rows(doc.lower), (std::vector<Row>{{u"00000000", u"Last item"}}));
  Document wide = Show(TlsImage(true, {0}, 0, 0), u"DIRECTORY_ENTRY_TLS");
  EXPECT_EQ(wide.marks.Find(0x110, 2, kValue), kRedMark);  // PE32+: red
}

TEST(TlsView, UnreadableOrUnterminatedCallbackTables) {
  Bytes image = TlsImage(false, {});
  // AddressOfCallBacks far outside the image.
  Put32(image, kSectionFileOffset + 12, 0x7FFF0000);
  Document outside = Show(image, u"DIRECTORY_ENTRY_TLS");
  EXPECT_EQ(outside.marks.Find(0x110, 3, kValue), kRedMark);
  // With the table unreadable, no lower list exists.
  EXPECT_FALSE(outside.lowerExists);
  // A table that runs to the end of the file without a zero entry.
  Bytes full = TlsImage(false, {});
  const uint32_t table = kSectionFileOffset + kTable;
  // Every 4-byte slot from the table to the file's end holds 0x401000, base 0x400000 + RVA 0x1000,
  // so no zero entry ends the table.
  for (uint32_t at = table; at + 4 <= full.size(); at += 4) Put32(full, at, 0x401000);
  Document unterminated = Show(full, u"DIRECTORY_ENTRY_TLS");
  // There is one row per slot up to the file's end and no terminator row, and the last row still
  // resolves into .data.
  EXPECT_EQ(unterminated.lower.VisibleCount(), (full.size() - table) / 4);
  EXPECT_EQ(unterminated.lower.CellText(unterminated.lower.VisibleCount() - 1, 2), u".data [RW] (First section)");
}

TEST(TlsView, FieldsAreEditableInTheirWidths) {
  Document doc = Show(TlsImage(true, {0}), u"DIRECTORY_ENTRY_TLS");
  // In PE32+, row 3 is the 8-byte callback-table address at offset 24 and row 4 the 32-bit
  // zero-fill size at 32, so each write fills its own field's width.
  ASSERT_TRUE(WriteCellValue(doc, ListId::Upper, 3, kValue, u"1122334455667788"));
  EXPECT_EQ(doc.image.U64(kSectionFileOffset + 24), 0x1122334455667788ull);
  ASSERT_TRUE(WriteCellValue(doc, ListId::Upper, 4, kValue, u"FF"));
  EXPECT_EQ(doc.image.U32(kSectionFileOffset + 32), 0xFFu);
}

}  // namespace
}  // namespace torv
