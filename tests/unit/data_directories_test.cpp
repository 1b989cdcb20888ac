/*
 * Checks the Data Directories view of PE32 and PE32+ images built in memory: its five columns, the
 * sixteen entry names, the section text in the Comment column and the grey, red and orange marks
 * on each cell. Show loads the bytes and selects the view's tree node. Cell and Mark then find a
 * row by its entry index, so the checks still hold if the list is sorted or filtered. Other tests
 * patch single header fields after Build to reach capped, unreadable or out-of-range values, write
 * cells back into the image and reopen a saved copy, and run the three header views on hostile
 * buffers.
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
using test::FilledSection;
using test::SectionSpec;

// Column numbers of the upper list; column 0 is the Indx column, which these tests never read.
constexpr int kDirectory = 1;
constexpr int kAddress = 2;
constexpr int kSize = 3;
constexpr int kComment = 4;

// .text at 0x1000, .rdata at 0x2000, .rsrc at 0x3000, .reloc at 0x4000.
PeBuilder Typical(PeBuilder b) {
  // Returns the builder so tests can add or override entries before Build. Entries 2 and 5 start
  // their sections, entry 1 lies inside .rdata and entry 12 starts .rdata.
  return b.AddSection(FilledSection(".text", 0x60000020))
      .AddSection(FilledSection(".rdata", 0x40000040))
      .AddSection(FilledSection(".rsrc", 0x40000040))
      .AddSection(FilledSection(".reloc", 0x42000040))
      .Directory(1, 0x2100, 0x3C)
      .Directory(2, 0x3000, 0x1F0)
      .Directory(5, 0x4000, 0x20)
      .Directory(12, 0x2000, 0x100);
}

// Bytes(bytes) hands LoadDocument its own copy, so a caller's buffer can be reused for further
// cases.
Document Show(const Bytes& bytes) {
  Document doc;
  LoadDocument(doc, u"test.exe", Bytes(bytes));
  SelectNode(doc, doc.tree.Find(u"Data Directories"));
  return doc;
}

// Maps the entry index to its visible position first. An index with no visible row gives the text
// <no row>, so a missing row fails the comparison instead of reading some other row.
std::u16string Cell(const Document& doc, int32_t index, size_t column) {
  const int64_t position = doc.upper.PositionOfIndex(index);
  return position < 0 ? u"<no row>" : doc.upper.CellText(static_cast<size_t>(position), column);
}

// Marks are stored by node, entry index and column, not by visible position; an empty optional
// means the cell is unmarked.
std::optional<Colour> Mark(const Document& doc, int32_t row, int32_t column) {
  return doc.marks.Find(doc.nodeId, row, column);
}

TEST(DataDirectoriesView, TypicalPe32Executable) {
  const Document doc = Show(Typical(PeBuilder::Pe32()).Build());
  EXPECT_EQ(doc.nodeId, 0x105);
  const auto& columns = doc.upper.Columns();
  ASSERT_EQ(columns.size(), 5u);
  const std::u16string titles[] = {u"Indx", u"Directory", u"Address", u"Size", u"Comment"};
  const int widths[] = {0, 230, 100, 100, 140};
  for (size_t i = 0; i < 5; ++i) {
    EXPECT_EQ(columns[i].title, titles[i]);
    EXPECT_EQ(columns[i].width, widths[i]);
  }
  ASSERT_EQ(doc.upper.VisibleCount(), 16u);
  const std::u16string names[16] = {
      u"DIRECTORY_ENTRY_EXPORT",      u"DIRECTORY_ENTRY_IMPORT",       u"DIRECTORY_ENTRY_RESOURCE",
      u"DIRECTORY_ENTRY_EXCEPTION",   u"DIRECTORY_ENTRY_SECURITY",     u"DIRECTORY_ENTRY_BASERELOC",
      u"DIRECTORY_ENTRY_DEBUG",       u"DIRECTORY_ENTRY_ARCHITECTURE", u"DIRECTORY_ENTRY_GLOBALPTR",
      u"DIRECTORY_ENTRY_TLS",         u"DIRECTORY_ENTRY_LOAD_CONFIG",  u"DIRECTORY_ENTRY_BOUND_IMPORT",
      u"DIRECTORY_ENTRY_IAT",         u"DIRECTORY_ENTRY_DELAY_IMPORT", u"DIRECTORY_ENTRY_COM_DESCRIPTOR",
      u"Reserved"};
  for (int32_t i = 0; i < 16; ++i) EXPECT_EQ(Cell(doc, i, kDirectory), names[i]);
  EXPECT_EQ(Cell(doc, 1, kAddress), u"00002100");
  EXPECT_EQ(Cell(doc, 1, kSize), u"0000003C");
  // The comment names the section that holds the address, with its number in the section table (#2
  // for .rdata). The final section, .reloc as the fourth of four, is called Last instead.
  EXPECT_EQ(Cell(doc, 1, kComment), u".rdata [R] (#2 section)");
  EXPECT_EQ(Cell(doc, 2, kComment), u".rsrc [R] (#3 section)");
  EXPECT_EQ(Cell(doc, 5, kComment), u".reloc [R] (Last section)");
  EXPECT_EQ(Cell(doc, 12, kComment), u".rdata [R] (#2 section)");
  // The four entries Typical sets carry no mark. The unset ones checked below are grey on all
  // three value columns and have an empty comment.
  for (int32_t used : {1, 2, 5, 12})
    for (int column : {kDirectory, kAddress, kSize}) EXPECT_FALSE(Mark(doc, used, column).has_value()) << used;
  for (int32_t empty : {0, 7, 8, 15}) {
    for (int column : {kDirectory, kAddress, kSize}) EXPECT_EQ(Mark(doc, empty, column), kGreyMark) << empty;
    EXPECT_EQ(Cell(doc, empty, kComment), u"");
  }
}

// PE32+ has a longer optional header, so the directory array sits at another offset; the same
// values must still be read from it.
TEST(DataDirectoriesView, Pe32PlusReadsItsOwnLayout) {
  const Document doc = Show(Typical(PeBuilder::Pe32Plus()).Build());
  ASSERT_EQ(doc.upper.VisibleCount(), 16u);
  EXPECT_EQ(Cell(doc, 1, kAddress), u"00002100");
  EXPECT_EQ(Cell(doc, 12, kSize), u"00000100");
}

TEST(DataDirectoriesView, PartialEntries) {
  // Entry 9 gets a size with address 0, and entry 10 gets an address inside .rdata with size 0.
  const Document doc =
      Show(Typical(PeBuilder::Pe32()).Directory(9, 0, 0x100).Directory(10, 0x2200, 0).Build());
  // Address 0 with a size: only the Address is grey.
  EXPECT_EQ(Mark(doc, 9, kAddress), kGreyMark);
  EXPECT_FALSE(Mark(doc, 9, kDirectory).has_value());
  EXPECT_FALSE(Mark(doc, 9, kSize).has_value());
  // An address without a size: the Size is grey and the section is still named.
  EXPECT_EQ(Mark(doc, 10, kSize), kGreyMark);
  EXPECT_FALSE(Mark(doc, 10, kAddress).has_value());
  EXPECT_EQ(Cell(doc, 10, kComment), u".rdata [R] (#2 section)");
}

TEST(DataDirectoriesView, FileOffsetEntriesAreComparedWithTheFileSize) {
  const Bytes plain = Typical(PeBuilder::Pe32()).Build();
  const auto size = static_cast<uint32_t>(plain.size());
  struct Case {
    int entry;
    uint32_t address;
    bool red;
  };
  // Entries 4 and 11 hold file offsets, not RVAs. An offset equal to the file size is not red,
  // while one byte past it (size + 1) is.
  for (const Case& c : {Case{4, size, false}, Case{4, size + 1, true}, Case{4, 0x400, false},
                        Case{11, size + 1, true}, Case{11, 0x250, false}}) {
    const Document doc = Show(Typical(PeBuilder::Pe32()).Directory(c.entry, c.address, 0x80).Build());
    EXPECT_EQ(Mark(doc, c.entry, kAddress) == kRedMark, c.red) << c.entry << " " << c.address;
    EXPECT_EQ(Cell(doc, c.entry, kComment), u"");  // a file offset is not an RVA: no section text
  }
}

TEST(DataDirectoriesView, ComDescriptorSmallerThanTheRuntimeHeaderIsRed) {
  // 0x48 is the smallest size that is not red: 0x40 and 0x47 are red, 0x48 and 0x1000 are not. The
  // address 0x2008 still names .rdata in every case.
  for (uint32_t size : {0x40u, 0x47u, 0x48u, 0x1000u}) {
    const Document doc = Show(Typical(PeBuilder::Pe32()).Directory(14, 0x2008, size).Build());
    EXPECT_EQ(Mark(doc, 14, kSize) == kRedMark, size < 0x48) << size;
    EXPECT_EQ(Cell(doc, 14, kComment), u".rdata [R] (#2 section)");
  }
}

TEST(DataDirectoriesView, EntryCountIsCappedAtSixteen) {
  struct Case {
    uint32_t count;
    size_t rows;
  };
  for (bool is64 : {false, true}) {
    // Cases below, at and above the cap: 17 and 0xFFFFFFFF give only 16 rows, 0 gives none, and
    // the rows keep indices from 0 upward.
    for (const Case& c : {Case{6, 6}, Case{7, 7}, Case{0, 0}, Case{16, 16}, Case{17, 16}, Case{0xFFFFFFFF, 16}}) {
      const PeBuilder builder = Typical(is64 ? PeBuilder::Pe32Plus() : PeBuilder::Pe32());
      Bytes b = builder.Build();
      // Overwrites the entry count that directly precedes the array.
      Put32(b, builder.DataDirectoryOffset() - 4, c.count);  // the array itself stays where it is
      const Document doc = Show(b);
      ASSERT_EQ(doc.upper.VisibleCount(), c.rows) << is64 << " " << c.count;
      for (size_t i = 0; i < c.rows; ++i) EXPECT_EQ(doc.upper.IndexAt(i), static_cast<int32_t>(i));
      // Entry 5 has a row only when more than five entries are shown; its address must be
      // unchanged by the count patch.
      if (c.rows > 5) {
        EXPECT_EQ(Cell(doc, 5, kAddress), u"00004000");
      }
    }
  }
}

TEST(DataDirectoriesView, UnnamableAddressesAreOrange) {
  // The section table lies past the buffer: no section text can be read.
  const PeBuilder builder = Typical(PeBuilder::Pe32());
  Bytes b = builder.Build();
  // NtOffset() + 20 is the file header's SizeOfOptionalHeader. The value 0xFF00 pushes the section
  // table, which follows the optional header, past the end of the buffer.
  Put16(b, builder.NtOffset() + 20, 0xFF00);
  Document doc;
  LoadDocument(doc, u"test.exe", Bytes(b));
  const int node = doc.tree.Find(u"Data Directories");
  ASSERT_GE(node, 0);
  SelectNode(doc, node);
  EXPECT_EQ(Cell(doc, 1, kAddress), u"00002100");
  EXPECT_EQ(Cell(doc, 1, kComment), u"");
  EXPECT_EQ(Mark(doc, 1, kAddress), kOrangeMark);
  EXPECT_EQ(Mark(doc, 0, kAddress), kGreyMark);  // empty entries stay grey

  // No sections at all: nothing names the address either.
  Bytes none = Typical(PeBuilder::Pe32()).Build();
  // NtOffset() + 6 is NumberOfSections. The offset comes from the first builder, whose layout
  // matches this build.
  Put16(none, builder.NtOffset() + 6, 0);
  const Document empty = Show(none);
  EXPECT_EQ(Mark(empty, 2, kAddress), kOrangeMark);
  EXPECT_EQ(Cell(empty, 2, kComment), u"");
}

TEST(DataDirectoriesView, AddressesOutsideEverySectionNameTheLastSection) {
  // 0x90000000 lies in no section. The comment falls back to the last section, and the address
  // stays unmarked, unlike the orange case above.
  const Document doc = Show(Typical(PeBuilder::Pe32()).Directory(6, 0x90000000, 0x1C).Build());
  EXPECT_EQ(Cell(doc, 6, kComment), u".reloc [R] (Last section)");
  EXPECT_FALSE(Mark(doc, 6, kAddress).has_value());
}

TEST(DataDirectoriesEdit, AddressAndSizeCellsWriteTheirEntry) {
  // PE32+ is used here, so the entry offset depends on that layout's directory position.
  const PeBuilder builder = Typical(PeBuilder::Pe32Plus());
  Document doc = Show(builder.Build());
  const Bytes before(doc.image.FileBytes().begin(), doc.image.FileBytes().end());
  // Each entry is 8 bytes, a 32-bit address and then a 32-bit size, so entry 3 starts 24 bytes
  // into the array.
  const uint64_t entry = builder.DataDirectoryOffset() + 8 * 3;
  ASSERT_TRUE(WriteCellValue(doc, ListId::Upper, 3, kAddress, u"5000"));
  ASSERT_TRUE(WriteCellValue(doc, ListId::Upper, 3, kSize, u"1FFFFFFFF"));  // cut to 32 bits
  EXPECT_EQ(doc.image.U32(entry), 0x5000u);
  EXPECT_EQ(doc.image.U32(entry + 4), 0xFFFFFFFFu);
  const auto after = doc.image.FileBytes();
  // Every byte outside those 8 must be untouched by the two writes.
  for (size_t i = 0; i < before.size(); ++i)
    if (i < entry || i >= entry + 8) {
      ASSERT_EQ(after[i], before[i]) << i;
    }
  // Only Address and Size are editable; writes to Directory and Comment are refused.
  EXPECT_FALSE(WriteCellValue(doc, ListId::Upper, 3, kDirectory, u"1"));
  EXPECT_FALSE(WriteCellValue(doc, ListId::Upper, 3, kComment, u"1"));

  // Selecting the node again rebuilds the rows from the edited image.
  SelectNode(doc, doc.tree.Find(u"Data Directories"));
  EXPECT_EQ(Cell(doc, 3, kAddress), u"00005000");
  EXPECT_EQ(Cell(doc, 3, kSize), u"FFFFFFFF");

  // The edited bytes are saved to a temporary file and opened from disk, so the edit must survive
  // a full reload.
  const std::string path = test::WriteTempFile("data-directories-edit.exe", {});
  const std::u16string path16 = Utf8ToUtf16(path);
  ASSERT_EQ(platform::WriteFileAtomic(path16, doc.image.FileBytes()), platform::WriteStatus::Ok);
  Document reopened;
  ASSERT_EQ(OpenDocument(reopened, path16), OpenStatus::Opened);
  // The reopened tree has a node for the edited exception entry.
  EXPECT_GE(reopened.tree.Find(u"DIRECTORY_ENTRY_EXCEPTION"), 0);
  SelectNode(reopened, reopened.tree.Find(u"Data Directories"));
  EXPECT_EQ(Cell(reopened, 3, kAddress), u"00005000");
  std::remove(path.c_str());
}

// The views must not depend on the dispatch's header gate for their safety.
TEST(HeaderViewsHostileInput, NeverReadOutsideTheBuffer) {
  const Bytes good = Typical(PeBuilder::Pe32()).Build();
  std::vector<Bytes> inputs;
  // e_lfanew values at or near the 32-bit limit, near the end of the buffer and inside the DOS
  // header, each as a separate input.
  for (uint32_t lfanew : {0xFFFFFFFFu, 0x7FFFFFF0u, 0xFC0u, 0xFF0u, 0xFFCu, 0x1000u, 3u}) {
    Bytes b = good;
    Put32(b, 0x3C, lfanew);
    inputs.push_back(b);
  }
  inputs.push_back(Bytes(good.begin(), good.begin() + 0x90));  // cut inside the file header
  inputs.push_back(Bytes(0x40, 0));
  for (const Bytes& input : inputs) {
    for (bool is64 : {false, true}) {
      Document doc;
      LoadDocument(doc, u"hostile.exe", Bytes(input));
      // is64 is forced both ways, so every input is read with both optional header layouts
      // whatever its magic says.
      doc.image.is64 = is64;
      // The list is cleared once, and then the three views run in turn, each with its own node id
      // set first. The bound below is the sum of their maxima.
      doc.upper.Clear();
      doc.nodeId = 0x103;
      ShowFileHeader(doc);
      doc.nodeId = 0x104;
      ShowOptionalHeader(doc);
      doc.nodeId = 0x105;
      ShowDataDirectories(doc);
      EXPECT_LE(doc.upper.Store().RowCount(), 23u + 42u + 16u);  // the most rows each view can add
    }
  }
}

}  // namespace
}  // namespace torv
