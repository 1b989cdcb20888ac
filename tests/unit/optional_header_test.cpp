/*
 * Checks the Optional Header view by building PE32 or PE32+ images with three sections and
 * patching fields at offsets measured from the optional header. Each image is loaded with
 * LoadDocument, the Optional Header node is selected, and the cell texts and colour marks of the
 * upper list are read. Rows are addressed by list index: indices follow the field order, 30 is a
 * blank row, and DllCharacteristics flag rows start at 31. Cell maps an index to its visible
 * position because PE32+ has no BaseOfData row. Further tests check ImageChecksum and PeChecksum
 * against a word-sum reference, RvaSectionText, and WriteCellValue field widths through a save and
 * reopen.
 */
#include <gtest/gtest.h>

#include "decoders/section_text.h"
#include "dispatch/navigation.h"
#include "document/document.h"
#include "document/text.h"
#include "platform/platform.h"
#include "tests/support/pe_builder.h"
#include "views/headers/checksum.h"
#include "views/views.h"

namespace torv {
namespace {

using test::Bytes;
using test::PeBuilder;
using test::Put16;
using test::Put32;
using test::Put64;
using test::FilledSection;
using test::SectionSpec;

// Upper-list columns: 1 holds the member name, 2 the value and 3 the comment.
constexpr int kValue = 2;
constexpr int kComment = 3;

// Three sections with different characteristics, so section texts can show [RX], [R] and [RW]. The
// tests expect .text at RVA 0x1000, .rdata at 0x2000 and .data at 0x3000.
PeBuilder ThreeSections(PeBuilder b) {
  return b.AddSection(FilledSection(".text", 0x60000020, 0x90))
      .AddSection(FilledSection(".rdata", 0x40000040, 0x90))
      .AddSection(FilledSection(".data", 0xC0000040, 0x90));
}

// Loads a copy of the bytes and selects Optional Header, so the upper list and the marks describe
// that node when the Document is returned.
Document Show(const Bytes& bytes) {
  Document doc;
  LoadDocument(doc, u"test.exe", Bytes(bytes));
  SelectNode(doc, doc.tree.Find(u"Optional Header"));
  return doc;
}

// Looks the row up by index rather than position, so a test stays valid when a row is absent. An
// index with no visible row yields <no row> instead of the text of some other row.
std::u16string Cell(const Document& doc, int32_t index, size_t column) {
  const int64_t position = doc.upper.PositionOfIndex(index);
  return position < 0 ? u"<no row>" : doc.upper.CellText(static_cast<size_t>(position), column);
}

// Marks are keyed by node id, row index and column; only the value column is checked here. An
// empty optional means the row is not coloured.
std::optional<Colour> Mark(const Document& doc, int32_t row) { return doc.marks.Find(doc.nodeId, row, kValue); }

// Collects the member column of every visible row whose index is at least firstIndex, in display
// order; starting at 31 gives the DllCharacteristics flag rows.
std::vector<std::u16string> MembersFrom(const Document& doc, int32_t firstIndex) {
  std::vector<std::u16string> out;
  for (size_t p = 0; p < doc.upper.VisibleCount(); ++p)
    if (doc.upper.IndexAt(p) >= firstIndex) out.push_back(doc.upper.CellText(p, 1));
  return out;
}

// The checksum the way pefile computes it: 32-bit little-endian dwords, the
// last one zero-padded, the CheckSum dword skipped, folded to 16 bits.
uint32_t ReferenceChecksum(const Bytes& b) {
  // The optional header starts 24 bytes after e_lfanew and CheckSum sits 64 bytes into it, so the
  // field lies at e_lfanew + 88.
  const uint64_t checksumOffset = test::Get32(b, 0x3C) + 88;
  Bytes padded = b;
  padded.resize((b.size() + 3) / 4 * 4, 0);
  uint64_t sum = 0;
  for (size_t i = 0; i < padded.size(); i += 4) {
    // Rounds the field offset down to the start of its dword and leaves that whole dword out of
    // the sum.
    if (i == checksumOffset / 4 * 4) continue;
    sum += test::Get32(padded, i);
    // Adds the carry back into the low 32 bits at once, so sum never grows past 33 bits.
    if (sum >= (uint64_t{1} << 32)) sum = (sum & 0xFFFFFFFF) + (sum >> 32);
  }
  // Folds to 16 bits with end-around carry, and the second add absorbs a carry from the first. For
  // example, 0x1FFFF becomes 0xFFFF + 1 = 0x10000, then 0x10001, which masks to 0x0001. The file
  // length is added last.
  sum = (sum & 0xFFFF) + (sum >> 16);
  sum = sum + (sum >> 16);
  return static_cast<uint32_t>((sum & 0xFFFF) + b.size());
}

// A default PE32 shows 39 rows: 30 fields, the blank row and eight flag rows. Indices 0 to 29
// match positions one to one.
TEST(OptionalHeaderView, Pe32ExecutableRowsAndTexts) {
  const PeBuilder builder = ThreeSections(PeBuilder::Pe32());
  const Document doc = Show(builder.Build());
  EXPECT_EQ(doc.nodeId, 0x104);
  ASSERT_EQ(doc.upper.VisibleCount(), 31u + 8u);
  const std::u16string_view members[30] = {
      u"Magic", u"MajorLinkerVersion", u"MinorLinkerVersion", u"SizeOfCode", u"SizeOfInitializedData",
      u"SizeOfUninitializedData", u"AddressOfEntryPoint", u"BaseOfCode", u"BaseOfData", u"ImageBase",
      u"SectionAlignment", u"FileAlignment", u"MajorOperatingSystemVersion", u"MinorOperatingSystemVersion",
      u"MajorImageVersion", u"MinorImageVersion", u"MajorSubsystemVersion", u"MinorSubsystemVersion",
      u"Win32VersionValue", u"SizeOfImage", u"SizeOfHeaders", u"CheckSum", u"Subsystem", u"DllCharacteristics",
      u"SizeOfStackReserve", u"SizeOfStackCommit", u"SizeOfHeapReserve", u"SizeOfHeapCommit", u"LoaderFlags",
      u"NumberOfRvaAndSizes"};
  for (int32_t i = 0; i < 30; ++i) {
    EXPECT_EQ(doc.upper.IndexAt(static_cast<size_t>(i)), i);
    EXPECT_EQ(Cell(doc, i, 1), members[i]);
  }
  EXPECT_EQ(Cell(doc, 0, kValue), u"010B");
  EXPECT_EQ(Cell(doc, 0, kComment), u"PE32");
  // Byte fields show two hex digits as the value and the decimal as the comment: 0E and 14.
  EXPECT_EQ(Cell(doc, 1, kValue), u"0E");
  EXPECT_EQ(Cell(doc, 1, kComment), u"14");
  EXPECT_EQ(Cell(doc, 2, kComment), u"0");
  // A zero MinorLinkerVersion is greyed, as is the zero BaseOfData checked below.
  EXPECT_EQ(Mark(doc, 2), kGreyMark);
  EXPECT_EQ(Cell(doc, 6, kValue), u"00001000");
  EXPECT_EQ(Cell(doc, 6, kComment), u".text [RX] (First section)");
  EXPECT_EQ(Cell(doc, 8, kValue), u"00000000");
  EXPECT_EQ(Mark(doc, 8), kGreyMark);
  EXPECT_EQ(Cell(doc, 9, kValue), u"00400000");
  EXPECT_EQ(Cell(doc, 12, kComment), u"6");
  EXPECT_EQ(Cell(doc, 22, kComment), u"Windows GUI");
  EXPECT_EQ(Cell(doc, 23, kValue), u"8140");
  EXPECT_EQ(Cell(doc, 29, kValue), u"00000010");
  for (int column = 1; column <= 3; ++column) EXPECT_EQ(Cell(doc, 30, column), u"");
  EXPECT_EQ(MembersFrom(doc, 31),
            (std::vector<std::u16string>{u"+ Can move(ASLR)", u"+ No code integrity", u"+ NX compatible(DEP)",
                                         u"+ Isolation", u"+ Using SEH", u"+ Can be bound", u"+ Not using WDM model",
                                         u"+ Terminal server aware"}));
  // Rows holding ordinary values carry no mark. Win32VersionValue (18) and LoaderFlags (28) are
  // grey in the built image.
  for (int32_t row : {0, 1, 3, 6, 7, 9, 10, 11, 12, 16, 19, 20, 22, 23, 24, 25, 26, 27, 29})
    EXPECT_FALSE(Mark(doc, row).has_value()) << row;
  EXPECT_EQ(Mark(doc, 18), kGreyMark);
  EXPECT_EQ(Mark(doc, 28), kGreyMark);
}

// PE32+ has no BaseOfData, so index 8 has no row and position 8 holds index 9. ImageBase and the
// stack sizes print 16 digits, while LoaderFlags and NumberOfRvaAndSizes keep 8. The flags 0x8160
// differ from the PE32 default 0x8140 by 0x20, and the list gains a high-entropy row first.
TEST(OptionalHeaderView, Pe32PlusDllHasNoBaseOfDataAndWideFields) {
  const Document doc = Show(ThreeSections(PeBuilder::Pe32Plus().Dll().DllCharacteristics(0x8160)).Build());
  EXPECT_EQ(Cell(doc, 0, kValue), u"020B");
  EXPECT_EQ(Cell(doc, 0, kComment), u"PE32+ (PE64)");
  EXPECT_EQ(doc.upper.PositionOfIndex(8), -1);
  EXPECT_EQ(doc.upper.IndexAt(8), 9);
  EXPECT_EQ(Cell(doc, 9, kValue), u"0000000140000000");
  EXPECT_EQ(Cell(doc, 24, kValue), u"0000000000100000");
  EXPECT_EQ(Cell(doc, 25, kValue), u"0000000000001000");
  EXPECT_EQ(Cell(doc, 28, kValue), u"00000000");
  EXPECT_EQ(Cell(doc, 29, kValue), u"00000010");
  EXPECT_EQ(MembersFrom(doc, 31),
            (std::vector<std::u16string>{u"+ Handle high entropy VA", u"+ Can move(ASLR)", u"+ No code integrity",
                                         u"+ NX compatible(DEP)", u"+ Isolation", u"+ Using SEH", u"+ Can be bound",
                                         u"+ Not using WDM model", u"+ Terminal server aware"}));
  EXPECT_EQ(doc.upper.IndexAt(29), 30);  // 29 field rows, the blank row 30, flags from 31
  EXPECT_EQ(doc.upper.IndexAt(30), 31);
}

// Each case lists every flag row in order. Some rows also describe a cleared bit, such as No ASLR
// and No DEP with flags 0. Rows such as AppContainer and Control Flow Guarded appear only in the
// all-ones case. The same flags 0x81E0 give a different integrity text in PE32 and PE32+.
TEST(OptionalHeaderView, DllCharacteristicsFlagTexts) {
  struct Case {
    bool is64;
    uint16_t flags;
    std::vector<std::u16string> rows;
  };
  const Case cases[] = {
      {false, 0x81E0,
       {u"+ Handle high entropy VA", u"+ Can move(ASLR)", u"+ Code integrity", u"+ NX compatible(DEP)",
        u"+ Isolation", u"+ Using SEH", u"+ Can be bound", u"+ Not using WDM model", u"+ Terminal server aware"}},
      {true, 0x81E0,
       {u"+ Handle high entropy VA", u"+ Can move(ASLR)", u"+ Forced integrity sign", u"+ NX compatible(DEP)",
        u"+ Isolation", u"+ Using SEH", u"+ Can be bound", u"+ Not using WDM model", u"+ Terminal server aware"}},
      {false, 0x0000,
       {u"+ Can't move(No ASLR)", u"+ No code integrity", u"+ NX incompatible(No DEP)", u"+ Isolation",
        u"+ Using SEH", u"+ Can be bound", u"+ Not using WDM model", u"+ Not terminal server aware"}},
      {true, 0xFFFF,
       {u"+ Handle high entropy VA", u"+ Execute in AppContainer", u"+ Control Flow Guarded", u"+ Can move(ASLR)",
        u"+ Forced integrity sign", u"+ NX compatible(DEP)", u"+ No isolation", u"+ No SEH", u"+ No bind",
        u"+ Driver uses WDM model", u"+ Terminal server aware"}},
  };
  for (const Case& c : cases) {
    PeBuilder b = c.is64 ? PeBuilder::Pe32Plus() : PeBuilder::Pe32();
    const Document doc = Show(ThreeSections(b.DllCharacteristics(c.flags)).Build());
    EXPECT_EQ(MembersFrom(doc, 31), c.rows) << c.is64 << " " << std::hex << c.flags;
    // Row 23 is greyed exactly when DllCharacteristics is zero.
    EXPECT_EQ(Mark(doc, 23) == kGreyMark, c.flags == 0);
  }
}

// Patches Magic or Subsystem in place and checks the value, the comment and the red mark. Values
// without a name read Unknown in red, including Subsystem 0 and the gaps 4, 15 and 17.
TEST(OptionalHeaderView, MagicAndSubsystemTexts) {
  struct Case {
    uint32_t at;  // optional-header offset: 0 Magic, 68 Subsystem
    uint16_t value;
    int32_t row;
    std::u16string_view text;
    bool red;
  };
  const Case cases[] = {
      {0, 0x107, 0, u"ROM", false},          {0, 0x999, 0, u"Unknown", true},
      {68, 1, 22, u"No subsystem(Native)", false}, {68, 3, 22, u"Windows Console", false},
      {68, 4, 22, u"Unknown", true},         {68, 0, 22, u"Unknown", true},
      {68, 14, 22, u"XBOX", false},          {68, 15, 22, u"Unknown", true},
      {68, 16, 22, u"Windows Boot Application", false}, {68, 17, 22, u"Unknown", true},
  };
  for (const Case& c : cases) {
    const PeBuilder builder = ThreeSections(PeBuilder::Pe32());
    Bytes b = builder.Build();
    // The offset is relative to the optional header, so the builder's OptionalHeaderOffset is
    // added.
    Put16(b, builder.OptionalHeaderOffset() + c.at, c.value);
    const Document doc = Show(b);
    EXPECT_EQ(Cell(doc, c.row, kValue), Hex4(c.value));
    EXPECT_EQ(Cell(doc, c.row, kComment), c.text);
    EXPECT_EQ(Mark(doc, c.row) == kRedMark, c.red) << c.value;
  }
}

// SectionAlignment below FileAlignment is red, and a value that is not a power of two is orange. A
// zero FileAlignment is red, while the SectionAlignment row beside it turns orange. Powers of two
// where the section value is at least the file value, equal values included, stay unmarked.
TEST(OptionalHeaderView, AlignmentMarks) {
  struct Case {
    uint32_t section, file;
    std::optional<Colour> sectionMark, fileMark;
  };
  const std::optional<Colour> none;
  const Case cases[] = {
      {0x1000, 0x200, none, none},
      {0x100, 0x200, kRedMark, none},           // smaller than the file alignment
      {0x1800, 0x200, kOrangeMark, none},       // not a power of two
      {0x1000, 0x300, none, kOrangeMark},       // file alignment not a power of two
      {0x1100, 0x300, kOrangeMark, kOrangeMark},
      {0x1000, 0, kOrangeMark, kRedMark},       // 0x1000 AND 0xFFFFFFFF
      {0, 0, kOrangeMark, kRedMark},
      {0x200, 0x200, none, none},
  };
  for (const Case& c : cases) {
    const PeBuilder builder = ThreeSections(PeBuilder::Pe32());
    Bytes b = builder.Build();
    // SectionAlignment and FileAlignment sit at offsets 32 and 36 in both formats.
    Put32(b, builder.OptionalHeaderOffset() + 32, c.section);
    Put32(b, builder.OptionalHeaderOffset() + 36, c.file);
    const Document doc = Show(b);
    EXPECT_EQ(Mark(doc, 10), c.sectionMark) << std::hex << c.section << "/" << c.file;
    EXPECT_EQ(Mark(doc, 11), c.fileMark) << std::hex << c.section << "/" << c.file;
  }
}

// SizeOfImage (row 19, offset 56) and SizeOfHeaders (row 20, offset 60) are red at zero. Values
// off their alignment, such as 0x4100 and 0x401, are orange.
TEST(OptionalHeaderView, ImageSizesAgainstTheirAlignments) {
  struct Case {
    uint32_t sizeOfImage, sizeOfHeaders;
    std::optional<Colour> imageMark, headersMark;
  };
  const std::optional<Colour> none;
  for (const Case& c : {Case{0x4000, 0x400, none, none}, Case{0, 0, kRedMark, kRedMark},
                        Case{0x4100, 0x401, kOrangeMark, kOrangeMark}, Case{0x1000, 0x200, none, none}}) {
    const PeBuilder builder = ThreeSections(PeBuilder::Pe32());
    Bytes b = builder.Build();
    Put32(b, builder.OptionalHeaderOffset() + 56, c.sizeOfImage);
    Put32(b, builder.OptionalHeaderOffset() + 60, c.sizeOfHeaders);
    const Document doc = Show(b);
    EXPECT_EQ(Mark(doc, 19), c.imageMark) << std::hex << c.sizeOfImage;
    EXPECT_EQ(Mark(doc, 20), c.headersMark) << std::hex << c.sizeOfHeaders;
  }
}

// ImageBase is red at 0 and orange when its low 16 bits are non-zero. 0x401000 has low bits 0x1000
// and turns orange, while 0x10000 stays unmarked.
TEST(OptionalHeaderView, ImageBaseMarks) {
  for (uint64_t base : {0x400000ull, 0x0ull, 0x401000ull, 0x10000ull}) {
    const Document doc = Show(ThreeSections(PeBuilder::Pe32().ImageBase(base)).Build());
    const std::optional<Colour> expected =
        base == 0 ? std::optional<Colour>(kRedMark)
                  : (base & 0xFFFF) ? std::optional<Colour>(kOrangeMark) : std::nullopt;
    EXPECT_EQ(Mark(doc, 9), expected) << std::hex << base;
  }
  // The PE32+ base prints all 16 digits, and its lowest bit alone is enough for orange.
  const Document x64 = Show(ThreeSections(PeBuilder::Pe32Plus().ImageBase(0x7FF700000001ull)).Build());
  EXPECT_EQ(Cell(x64, 9, kValue), u"00007FF700000001");
  EXPECT_EQ(Mark(x64, 9), kOrangeMark);
}

// A zero MajorSubsystemVersion is red in PE32+ but grey in PE32, while Win32VersionValue FFFFFFFF
// and LoaderFlags 1 are red in both. The 16-bit minor version prints as the unsigned 65535.
TEST(OptionalHeaderView, VersionWordsLoaderFieldsAndCounts) {
  for (bool is64 : {false, true}) {
    const PeBuilder builder = ThreeSections(is64 ? PeBuilder::Pe32Plus() : PeBuilder::Pe32());
    const uint32_t opt = builder.OptionalHeaderOffset();
    Bytes b = builder.Build();
    Put16(b, opt + 48, 0);            // MajorSubsystemVersion
    Put16(b, opt + 50, 0xFFFF);       // MinorSubsystemVersion
    Put32(b, opt + 52, 0xFFFFFFFF);   // Win32VersionValue
    // LoaderFlags sits 16 bytes later in PE32+ because its four stack and heap sizes are 8 bytes
    // wide instead of 4.
    Put32(b, opt + (is64 ? 104 : 88), 1);  // LoaderFlags
    const Document doc = Show(b);
    EXPECT_EQ(Mark(doc, 16), is64 ? kRedMark : kGreyMark);
    EXPECT_EQ(Cell(doc, 17, kComment), u"65535");
    EXPECT_EQ(Cell(doc, 18, kValue), u"FFFFFFFF");
    EXPECT_EQ(Cell(doc, 18, kComment), u"-1");  // "%d" of the 32-bit field
    EXPECT_EQ(Mark(doc, 18), kRedMark);
    EXPECT_EQ(Mark(doc, 28), kRedMark);
  }
  // NumberOfRvaAndSizes is unmarked for 6 and 16 but marked for 0, 17 and 0xFFFFFFFF, red in PE32
  // and grey in PE32+. The value prints as eight hex digits.
  struct Count {
    uint32_t value;
    bool marked;
  };
  for (bool is64 : {false, true}) {
    for (const Count& c : {Count{0, true}, Count{6, false}, Count{16, false}, Count{17, true}, Count{0xFFFFFFFF, true}}) {
      PeBuilder b = is64 ? PeBuilder::Pe32Plus() : PeBuilder::Pe32();
      const Document doc = Show(ThreeSections(b.NumberOfRvaAndSizes(c.value)).Build());
      EXPECT_EQ(Cell(doc, 29, kValue), Hex8(c.value));
      const std::optional<Colour> expected =
          c.marked ? std::optional<Colour>(is64 ? kGreyMark : kRedMark) : std::nullopt;
      EXPECT_EQ(Mark(doc, 29), expected) << is64 << " " << c.value;
    }
  }
}

// The commit rows 25 and 27 turn orange when the commit exceeds its reserve and grey when the
// commit is 0. Row 24 stays unmarked. PE32+ compares the full 64-bit values.
TEST(OptionalHeaderView, CommitAboveReserveIsOrangeInTheFieldsWidth) {
  struct Case {
    bool is64;
    uint64_t reserve, commit;
    std::optional<Colour> commitMark;
  };
  const std::optional<Colour> none;
  const Case cases[] = {
      {false, 0x100000, 0x1000, none},
      {false, 0x1000, 0x100000, kOrangeMark},
      {false, 0x1000, 0, kGreyMark},
      {true, 0x100000000ull, 0x2000, none},  // 32-bit halves would compare 0 < 0x2000
      {true, 0x1000, 0x100000000ull, kOrangeMark},
  };
  for (const Case& c : cases) {
    const PeBuilder builder = ThreeSections(c.is64 ? PeBuilder::Pe32Plus() : PeBuilder::Pe32());
    const uint32_t opt = builder.OptionalHeaderOffset();
    Bytes b = builder.Build();
    // PE32+ holds the four sizes as 8-byte fields from offset 72 and PE32 as 4-byte fields. The
    // same reserve and commit go to both the stack and the heap.
    if (c.is64) {
      Put64(b, opt + 72, c.reserve);
      Put64(b, opt + 80, c.commit);
      Put64(b, opt + 88, c.reserve);
      Put64(b, opt + 96, c.commit);
    } else {
      Put32(b, opt + 72, static_cast<uint32_t>(c.reserve));
      Put32(b, opt + 76, static_cast<uint32_t>(c.commit));
      Put32(b, opt + 80, static_cast<uint32_t>(c.reserve));
      Put32(b, opt + 84, static_cast<uint32_t>(c.commit));
    }
    const Document doc = Show(b);
    EXPECT_EQ(Mark(doc, 25), c.commitMark) << c.is64 << std::hex << " " << c.reserve << " " << c.commit;
    EXPECT_EQ(Mark(doc, 27), c.commitMark);
    EXPECT_FALSE(Mark(doc, 24).has_value());
  }
}

// Five sections starting at 0x1000 steps give the entry point a section to fall in for each case.
// The comment shows the section name, its access letters and its place in the table, and red marks
// an entry that falls outside.
TEST(OptionalHeaderView, EntryPointSectionTexts) {
  PeBuilder five = PeBuilder::Pe32();
  five.AddSection(FilledSection("INIT", 0x00000020, 0x90))
      .AddSection(FilledSection(".rdata", 0x40000040, 0x90))
      .AddSection(FilledSection(".text", 0x60000020, 0x90))
      .AddSection(FilledSection(".data", 0xC0000040, 0x90))
      .AddSection(FilledSection(".rwx", 0xE0000020, 0x90));
  struct Case {
    uint32_t entry;
    std::u16string_view text;
    bool red;
  };
  const Case cases[] = {
      {0, u"INIT", false},  // a resource-only DLL: section 0, no position
      {0x1000, u"INIT (First section)", false},
      {0x3010, u".text [RX] (#3 section)", false},
      {0x2010, u".rdata [R] (#2 section)", false},
      {0x2FFF, u".rdata [R] (#2 section)", true},  // the section's interval ends at the next one, past its raw data
      {0x5000, u".rwx [RWX] (Last section)", false},
      {0x800000, u".rwx [RWX] (Last section)", true},  // past all sections and past the file
  };
  for (const Case& c : cases) {
    // Copies the builder so each case sets its own entry point on an unchanged five-section
    // layout.
    const Document doc = Show(PeBuilder(five).EntryPoint(c.entry).Build());
    EXPECT_EQ(Cell(doc, 6, kComment), c.text) << std::hex << c.entry;
    EXPECT_EQ(Mark(doc, 6) == kRedMark, c.red) << std::hex << c.entry;
  }
}

// The built image leaves CheckSum at 0, so the comment shows the value the reference computes and
// the row is orange. Once that value is written, the comment is empty and the mark is gone.
TEST(OptionalHeaderView, ChecksumShowsTheCorrectValueWhenItDiffers) {
  const PeBuilder builder = ThreeSections(PeBuilder::Pe32());
  Bytes b = builder.Build();
  const uint32_t correct = ReferenceChecksum(b);
  {
    const Document doc = Show(b);
    EXPECT_EQ(Cell(doc, 21, kValue), u"00000000");
    EXPECT_EQ(Cell(doc, 21, kComment), u"Correct: " + Hex8(correct));
    EXPECT_EQ(Mark(doc, 21), kOrangeMark);
  }
  Put32(b, builder.OptionalHeaderOffset() + 64, correct);
  EXPECT_EQ(ReferenceChecksum(b), correct);  // the field itself is not summed
  const Document doc = Show(b);
  EXPECT_EQ(Cell(doc, 21, kComment), u"");
  EXPECT_FALSE(Mark(doc, 21).has_value());
}

// Appends one to four bytes so the length varies in its low two bits, and stores a non-zero
// CheckSum so skipping the field matters. The last byte ranges over 0x00, 0x7F, 0x80 and 0xFF, and
// ImageChecksum must equal the reference each time.
TEST(ImageChecksum, AgreesWithTheReferenceOnOddLengthsAndOddPlacements) {
  const Bytes base = ThreeSections(PeBuilder::Pe32()).Build();
  for (uint8_t last : {0x00, 0x7F, 0x80, 0xFF}) {
    for (size_t extra : {0, 1, 2, 3}) {
      Bytes b = base;
      for (size_t i = 0; i < extra; ++i) b.push_back(static_cast<uint8_t>(0xA5 + i));
      b.push_back(last);  // odd or even total length
      Put32(b, test::Get32(b, 0x3C) + 88, 0xDEADBEEF);
      EXPECT_EQ(ImageChecksum(FileImage(Bytes(b))), ReferenceChecksum(b)) << int(last) << " " << extra;
    }
  }
  // An odd-length file whose last byte is 0xFF: the byte counts as 0x00FF.
  const Bytes tiny = {0x01, 0x00, 0xFF};
  // The second argument of PeChecksum is the field offset, and 1000 lies past these buffers, so
  // nothing is skipped. Here 01 00 gives the word 1, the lone FF gives 0xFF, and the length 3 is
  // added.
  EXPECT_EQ(PeChecksum(tiny, 1000), 0x0001u + 0x00FFu + 3u);
  // The field's bytes are left out even where the field is not word-aligned.
  const Bytes words = {0x10, 0x20, 0xAA, 0xBB, 0xCC, 0xDD, 0x30, 0x40};
  // Offset 1 puts the four field bytes at 1 to 4; zeroing exactly those bytes must give the same
  // sum.
  EXPECT_EQ(PeChecksum(words, 1), PeChecksum(Bytes{0x10, 0x00, 0x00, 0x00, 0x00, 0xDD, 0x30, 0x40}, 1000));
  // Sums fold with the end-around carry.
  const Bytes full = {0xFF, 0xFF, 0x02, 0x00};
  // 0xFFFF + 0x0002 = 0x10001, which folds to 0x0002, and then the length 4 is added.
  EXPECT_EQ(PeChecksum(full, 1000), 0x0002u + 4u);
  // An empty buffer sums to 0, with no length added.
  EXPECT_EQ(PeChecksum({}, 0), 0u);
}

// RVA 0x2004 falls in .rdata and 0x3000 in the last section. 0x0FFF lies before the first section
// and still names .text, but with no position. A name filling all eight bytes is read as all
// eight. A section count of 0, or a table pushed past the buffer, makes TryRvaSectionText return
// nothing and RvaSectionText an empty string.
TEST(RvaSectionText, NamesLettersAndFailures) {
  const Bytes b = ThreeSections(PeBuilder::Pe32()).Build();
  const FileImage image{Bytes(b)};
  EXPECT_EQ(RvaSectionText(image, 0x2004), u".rdata [R] (#2 section)");
  EXPECT_EQ(RvaSectionText(image, 0x3000), u".data [RW] (Last section)");
  EXPECT_EQ(RvaSectionText(image, 0x0FFF), u".text [RX]");
  Bytes eightChars = b;
  // The section table starts at e_lfanew + 24 plus SizeOfOptionalHeader, a word read 20 bytes
  // after e_lfanew.
  const uint32_t table = test::Get32(b, 0x3C) + 24 + test::Get16(b, test::Get32(b, 0x3C) + 20);
  for (int i = 0; i < 8; ++i) eightChars[table + i] = static_cast<uint8_t>("ABCDEFGH"[i]);
  // Zeroes the Characteristics dword 36 bytes into the first entry, so the expected text shows no
  // access letters.
  Put32(eightChars, table + 36, 0);
  EXPECT_EQ(RvaSectionText(FileImage(Bytes(eightChars)), 0x1000), u"ABCDEFGH (First section)");

  Bytes noSections = b;
  // The word 6 bytes after e_lfanew is NumberOfSections.
  Put16(noSections, test::Get32(b, 0x3C) + 6, 0);
  EXPECT_FALSE(TryRvaSectionText(FileImage(Bytes(noSections)), 0x1000).has_value());
  Bytes farTable = b;
  Put16(farTable, test::Get32(b, 0x3C) + 20, 0xFFFF);  // the section table lies past the buffer
  EXPECT_FALSE(TryRvaSectionText(FileImage(Bytes(farTable)), 0x2000).has_value());
  EXPECT_EQ(RvaSectionText(FileImage(Bytes(farTable)), 0x2000), u"");
}

// For every optional-header row in both formats, writes a 16-digit text and then compares every
// image byte. Only the field's own bytes may change, and they take the low bytes of the value in
// little-endian order. PE32+ skips row 8 and widens ImageBase and the four stack and heap sizes to
// 8 bytes.
TEST(OptionalHeaderEdit, EveryRowWritesItsFieldInItsWidth) {
  struct Case {
    bool is64;
    int32_t row;
    uint32_t offset;
    unsigned width;
  };
  std::vector<Case> cases;
  const uint8_t widths32[30] = {2, 1, 1, 4, 4, 4, 4, 4, 4, 4, 4, 4, 2, 2, 2, 2, 2, 2, 4, 4, 4, 4, 2, 2, 4, 4, 4, 4, 4, 4};
  const uint8_t offsets32[30] = {0,  2,  3,  4,  8,  12, 16, 20, 24, 28, 32, 36, 40, 42, 44,
                                 46, 48, 50, 52, 56, 60, 64, 68, 70, 72, 76, 80, 84, 88, 92};
  for (int32_t row = 0; row < 30; ++row) cases.push_back({false, row, offsets32[row], widths32[row]});
  const uint8_t offsets64[30] = {0,  2,  3,  4,  8,  12, 16, 20, 0,  24, 32, 36, 40, 42,  44,
                                 46, 48, 50, 52, 56, 60, 64, 68, 70, 72, 80, 88, 96, 104, 108};
  for (int32_t row = 0; row < 30; ++row) {
    if (row == 8) continue;
    const unsigned width = row == 9 || (row >= 24 && row <= 27) ? 8 : widths32[row];
    cases.push_back({true, row, offsets64[row], width});
  }
  for (const Case& c : cases) {
    const PeBuilder builder = ThreeSections(c.is64 ? PeBuilder::Pe32Plus() : PeBuilder::Pe32());
    Document doc = Show(builder.Build());
    const Bytes before(doc.image.FileBytes().begin(), doc.image.FileBytes().end());
    const uint64_t at = builder.OptionalHeaderOffset() + c.offset;
    ASSERT_TRUE(WriteCellValue(doc, ListId::Upper, c.row, kValue, u"1122334455667788")) << c.is64 << " " << c.row;
    const auto after = doc.image.FileBytes();
    for (size_t i = 0; i < before.size(); ++i) {
      const bool inField = i >= at && i < at + c.width;
      // Byte i of the field takes bits from 8*(i-at) upward: a 2-byte field gets 0x88, then 0x77.
      const uint8_t expected = inField ? static_cast<uint8_t>(0x1122334455667788ull >> (8 * (i - at))) : before[i];
      ASSERT_EQ(after[i], expected) << "is64 " << c.is64 << " row " << c.row << " byte " << i;
    }
    // Rebuilding the view reads the new value back (checksum and layout rows may change meaning).
    SelectNode(doc, doc.tree.Find(u"Optional Header"));
    if (c.row != 0) {
      const std::u16string all = u"1122334455667788";
      // The row reads back the last 2*width digits of the typed text: a 4-byte field shows
      // 55667788 and a 1-byte field 88.
      EXPECT_EQ(Cell(doc, c.row, kValue), all.substr(16 - 2 * c.width)) << c.is64 << " " << c.row;
    }
  }
}

// Rows 30 and 31, the PE32+ row 8 and the Comment column refuse writes. An 8-byte ImageBase edit
// and a Subsystem edit are saved and reopened, and both the parsed image base and the cells must
// reflect them.
TEST(OptionalHeaderEdit, NonFieldRowsAreNotEditableAndASavedEditSurvives) {
  Document doc = Show(ThreeSections(PeBuilder::Pe32Plus()).Build());
  EXPECT_FALSE(WriteCellValue(doc, ListId::Upper, 30, kValue, u"1"));
  EXPECT_FALSE(WriteCellValue(doc, ListId::Upper, 31, kValue, u"1"));
  EXPECT_FALSE(WriteCellValue(doc, ListId::Upper, 8, kValue, u"1"));  // no BaseOfData in PE32+
  EXPECT_FALSE(WriteCellValue(doc, ListId::Upper, 21, kComment, u"1"));
  ASSERT_TRUE(WriteCellValue(doc, ListId::Upper, 9, kValue, u"7FF612340000"));
  ASSERT_TRUE(WriteCellValue(doc, ListId::Upper, 22, kValue, u"3"));
  // Creates the temporary file empty, since only its path is needed before the save replaces it.
  const std::string path = test::WriteTempFile("optional-header-edit.exe", {});
  const std::u16string path16 = Utf8ToUtf16(path);
  ASSERT_EQ(platform::WriteFileAtomic(path16, doc.image.FileBytes()), platform::WriteStatus::Ok);
  Document reopened;
  ASSERT_EQ(OpenDocument(reopened, path16), OpenStatus::Opened);
  EXPECT_EQ(reopened.image.imageBase, 0x7FF612340000ull);
  SelectNode(reopened, reopened.tree.Find(u"Optional Header"));
  EXPECT_EQ(Cell(reopened, 9, kValue), u"00007FF612340000");
  EXPECT_EQ(Cell(reopened, 22, kComment), u"Windows Console");
  std::remove(path.c_str());
}

}  // namespace
}  // namespace torv
