// The optional header, PE32 or PE32+ (the FileImage's 64-bit flag decides the
// layout, not the Magic shown in row 0): one row per field with a fixed row
// number (PE32+ has no row 8), a blank row 30, then the DllCharacteristics
// rows. Unusual values are marked; the CheckSum row shows the correct sum.
#include <array>
#include <optional>

#include "decoders/section_text.h"
#include "document/document.h"
#include "document/text.h"
#include "views/headers/checksum.h"
#include "views/views.h"

namespace torv {

namespace {

// Reads every optional-header field into a Header, then runs the Check functions that fill in
// comments and place marks. Only after that are the field rows added, so each comment exists by
// the time its row copies it. kFields gives each row its member name and, for each layout, an
// offset from the header start and a width; a width of 0 means the field is absent and its row is
// skipped. Values are kept as 64-bit numbers indexed by row. After the blank row 30 come the
// DllCharacteristics rows.
struct FieldSpec {
  std::u16string_view member;
  uint8_t offset32, width32;  // width 0: no such field
  uint8_t offset64, width64;
};

// Indexed by row number.
constexpr std::array<FieldSpec, 30> kFields = {{
    {u"Magic", 0, 2, 0, 2},
    {u"MajorLinkerVersion", 2, 1, 2, 1},
    {u"MinorLinkerVersion", 3, 1, 3, 1},
    {u"SizeOfCode", 4, 4, 4, 4},
    {u"SizeOfInitializedData", 8, 4, 8, 4},
    {u"SizeOfUninitializedData", 12, 4, 12, 4},
    {u"AddressOfEntryPoint", 16, 4, 16, 4},
    {u"BaseOfCode", 20, 4, 20, 4},
    {u"BaseOfData", 24, 4, 0, 0},
    {u"ImageBase", 28, 4, 24, 8},
    {u"SectionAlignment", 32, 4, 32, 4},
    {u"FileAlignment", 36, 4, 36, 4},
    {u"MajorOperatingSystemVersion", 40, 2, 40, 2},
    {u"MinorOperatingSystemVersion", 42, 2, 42, 2},
    {u"MajorImageVersion", 44, 2, 44, 2},
    {u"MinorImageVersion", 46, 2, 46, 2},
    {u"MajorSubsystemVersion", 48, 2, 48, 2},
    {u"MinorSubsystemVersion", 50, 2, 50, 2},
    {u"Win32VersionValue", 52, 4, 52, 4},
    {u"SizeOfImage", 56, 4, 56, 4},
    {u"SizeOfHeaders", 60, 4, 60, 4},
    {u"CheckSum", 64, 4, 64, 4},
    {u"Subsystem", 68, 2, 68, 2},
    {u"DllCharacteristics", 70, 2, 70, 2},
    {u"SizeOfStackReserve", 72, 4, 72, 8},
    {u"SizeOfStackCommit", 76, 4, 80, 8},
    {u"SizeOfHeapReserve", 80, 4, 88, 8},
    {u"SizeOfHeapCommit", 84, 4, 96, 8},
    {u"LoaderFlags", 88, 4, 104, 4},
    {u"NumberOfRvaAndSizes", 92, 4, 108, 4},
}};

// Named row numbers: up to 29 they are kFields indices, while 30 and 31 are the blank row and the
// first flag row.
enum Row : int32_t {
  kMagic = 0, kMajorLinker = 1, kMinorLinker = 2, kSizeOfUninitializedData = 5, kEntryPoint = 6,
  kBaseOfCode = 7, kBaseOfData = 8, kImageBase = 9, kSectionAlignment = 10, kFileAlignment = 11,
  kMajorOsVersion = 12, kMajorSubsystemVersion = 16, kMinorSubsystemVersion = 17, kWin32VersionValue = 18,
  kSizeOfImage = 19, kSizeOfHeaders = 20, kCheckSum = 21, kSubsystem = 22, kDllCharacteristics = 23,
  kStackReserve = 24, kStackCommit = 25, kHeapReserve = 26, kHeapCommit = 27, kLoaderFlags = 28,
  kNumberOfRvaAndSizes = 29, kBlank = 30, kFirstFlagRow = 31,
};

// Callers detect an unrecognised Magic by comparing the result with "Unknown".
std::u16string_view MagicText(uint64_t magic) {
  switch (magic) {
    case 0x10B: return u"PE32";
    case 0x20B: return u"PE32+ (PE64)";
    case 0x107: return u"ROM";
    default: return u"Unknown";
  }
}

// Values without a case, including 0, 4, 6 and 15, give "Unknown", which the caller marks red.
std::u16string_view SubsystemText(uint64_t subsystem) {
  switch (subsystem) {
    case 1: return u"No subsystem(Native)";
    case 2: return u"Windows GUI";
    case 3: return u"Windows Console";
    case 5: return u"OS/2 Console";
    case 7: return u"Posix Console";
    case 8: return u"Win9x driver";
    case 9: return u"Windows CE";
    case 10: return u"EFI Application";
    case 11: return u"EFI Boot Driver";
    case 12: return u"EFI Runtime Driver";
    case 13: return u"EFI ROM";
    case 14: return u"XBOX";
    case 16: return u"Windows Boot Application";
    default: return u"Unknown";
  }
}

bool IsPowerOfTwo(uint32_t v) { return v != 0 && (v & (v - 1)) == 0; }

// The number of hex digits follows the field width; width 4 and any unlisted width use eight
// digits.
std::u16string HexOfWidth(uint64_t value, unsigned width) {
  switch (width) {
    case 1: return Hex2(value);
    case 2: return Hex4(value);
    case 8: return Hex16(value);
    default: return Hex8(value);
  }
}

// The fields as read, with the row texts and marks being built.
struct Header {
  bool is64 = false;
  std::array<uint64_t, 30> value{};
  std::array<std::u16string, 30> comment{};
  // Truncates to the low 32 bits; only fields read as 8 bytes lose anything.
  uint32_t U32(int32_t row) const { return static_cast<uint32_t>(value[static_cast<size_t>(row)]); }
};

void MarkWhenZero(Document& doc, const Header& h, int32_t row, Colour colour = kGreyMark) {
  if (h.value[static_cast<size_t>(row)] == 0) MarkCell(doc, row, 0, colour);
}

void DecimalComment(Header& h, int32_t row) { h.comment[static_cast<size_t>(row)] = Dec(h.value[static_cast<size_t>(row)]); }

void CheckMagicAndVersions(Document& doc, Header& h) {
  h.comment[kMagic] = MagicText(h.value[kMagic]);
  if (h.comment[kMagic] == u"Unknown") MarkCell(doc, kMagic, 0, kRedMark);
  for (int32_t row : {kMajorLinker, kMinorLinker}) {
    DecimalComment(h, row);
    MarkWhenZero(doc, h, row);
  }
  // Rows 3 to 5 are the three section size totals; they are greyed when zero and get no comment.
  for (int32_t row = 3; row <= kSizeOfUninitializedData; ++row) MarkWhenZero(doc, h, row);
  for (int32_t row = kMajorOsVersion; row <= kMinorSubsystemVersion; ++row) {
    DecimalComment(h, row);
    // A zero MajorSubsystemVersion is red in PE32+ only; every other version row is grey when
    // zero.
    const bool redZero = row == kMajorSubsystemVersion && h.is64;
    MarkWhenZero(doc, h, row, redZero ? kRedMark : kGreyMark);
  }
  // "%d" of the 32-bit field: values from 0x80000000 read negative.
  h.comment[kWin32VersionValue] = Dec(static_cast<int32_t>(h.U32(kWin32VersionValue)));
  // This row is always marked: grey for zero, red for any other value.
  MarkCell(doc, kWin32VersionValue, 0, h.value[kWin32VersionValue] == 0 ? kGreyMark : kRedMark);
}

void CheckAddresses(Document& doc, Header& h) {
  const uint32_t entry = h.U32(kEntryPoint);
  h.comment[kEntryPoint] = RvaSectionText(doc.image, entry);
  // The entry point is red when its RVA maps to a file offset past the end of the file.
  if (RvaToOffset(doc.image, entry) > doc.image.Size()) MarkCell(doc, kEntryPoint, 0, kRedMark);
  MarkWhenZero(doc, h, kBaseOfCode);
  // PE32+ has no BaseOfData; its value stays 0 because it is never read, so it is not checked.
  if (!h.is64) MarkWhenZero(doc, h, kBaseOfData);
  const uint64_t imageBase = h.value[kImageBase];
  // ImageBase must be non-zero. A base not on a 64 KiB boundary, such as 0x401000, is orange,
  // while 0x400000 passes.
  if (imageBase == 0)
    MarkCell(doc, kImageBase, 0, kRedMark);
  else if ((imageBase & 0xFFFF) != 0)
    MarkCell(doc, kImageBase, 0, kOrangeMark);
}

void CheckAlignments(Document& doc, const Header& h) {
  const uint32_t sectionAlignment = h.U32(kSectionAlignment);
  const uint32_t fileAlignment = h.U32(kFileAlignment);
  // SectionAlignment below FileAlignment is red. Otherwise it is orange unless it is a power of
  // two and a multiple of FileAlignment; e.g. 0x1000 over 0x200 passes, since 0x1000 & 0x1FF is 0.
  // With FileAlignment 0 the mask is 0xFFFFFFFF, so every SectionAlignment value is orange.
  if (sectionAlignment < fileAlignment)
    MarkCell(doc, kSectionAlignment, 0, kRedMark);
  else if (!IsPowerOfTwo(sectionAlignment) || (sectionAlignment & (fileAlignment - 1)) != 0)
    MarkCell(doc, kSectionAlignment, 0, kOrangeMark);
  if (fileAlignment == 0)
    MarkCell(doc, kFileAlignment, 0, kRedMark);
  else if (!IsPowerOfTwo(fileAlignment))
    MarkCell(doc, kFileAlignment, 0, kOrangeMark);

  // Zero is red; a size that is not a whole multiple of the alignment is orange, e.g.
  // SizeOfHeaders 0x300 with FileAlignment 0x200.
  const auto checkMultiple = [&](int32_t row, uint32_t alignment) {
    if (h.value[static_cast<size_t>(row)] == 0)
      MarkCell(doc, row, 0, kRedMark);
    else if ((h.U32(row) & (alignment - 1)) != 0)
      MarkCell(doc, row, 0, kOrangeMark);
  };
  checkMultiple(kSizeOfImage, sectionAlignment);
  checkMultiple(kSizeOfHeaders, fileAlignment);
}

void CheckChecksumAndSubsystem(Document& doc, Header& h) {
  // The sum is computed over the whole file with the stored CheckSum bytes taken as zero; a
  // comment appears only when the sums differ.
  const uint32_t correct = ImageChecksum(doc.image);
  if (correct != h.U32(kCheckSum)) {
    h.comment[kCheckSum] = u"Correct: " + Hex8(correct);
    MarkCell(doc, kCheckSum, 0, kOrangeMark);
  }
  h.comment[kSubsystem] = SubsystemText(h.value[kSubsystem]);
  if (h.comment[kSubsystem] == u"Unknown") MarkCell(doc, kSubsystem, 0, kRedMark);
  MarkWhenZero(doc, h, kDllCharacteristics);
}

void CheckSizesAndCounts(Document& doc, const Header& h) {
  // A reserve is grey when zero; a zero commit is grey, and a commit larger than its reserve is
  // orange.
  const auto checkCommit = [&](int32_t reserveRow, int32_t commitRow) {
    MarkWhenZero(doc, h, reserveRow);
    if (h.value[static_cast<size_t>(commitRow)] == 0)
      MarkCell(doc, commitRow, 0, kGreyMark);
    else if (h.value[static_cast<size_t>(commitRow)] > h.value[static_cast<size_t>(reserveRow)])
      MarkCell(doc, commitRow, 0, kOrangeMark);
  };
  checkCommit(kStackReserve, kStackCommit);
  checkCommit(kHeapReserve, kHeapCommit);
  MarkCell(doc, kLoaderFlags, 0, h.value[kLoaderFlags] == 0 ? kGreyMark : kRedMark);
  const uint32_t count = h.U32(kNumberOfRvaAndSizes);
  // Outside 1 to 16 entries, the mark is grey for PE32+ but red for PE32.
  if (count == 0 || count > 16) MarkCell(doc, kNumberOfRvaAndSizes, 0, h.is64 ? kGreyMark : kRedMark);
}

// Three bits get a row only when set; the other eight always get a row, worded for set or clear,
// so 8 to 11 rows follow from row 31. For example, 0x8160 gives row 31 for high entropy VA, then
// rows 32 to 39 for bits 0x0040 through 0x8000.
void AddDllCharacteristicsRows(Document& doc, uint16_t flags, bool is64) {
  struct Bit {
    uint16_t bit;
    std::u16string_view set, clear;
  };
  static constexpr std::array<Bit, 3> kWhenSet = {{{0x0020, u"+ Handle high entropy VA", u""},
                                                   {0x1000, u"+ Execute in AppContainer", u""},
                                                   {0x4000, u"+ Control Flow Guarded", u""}}};
  const std::array<Bit, 8> kEither = {{
      {0x0040, u"+ Can move(ASLR)", u"+ Can't move(No ASLR)"},
      {0x0080, is64 ? u"+ Forced integrity sign" : u"+ Code integrity", u"+ No code integrity"},
      {0x0100, u"+ NX compatible(DEP)", u"+ NX incompatible(No DEP)"},
      {0x0200, u"+ No isolation", u"+ Isolation"},
      {0x0400, u"+ No SEH", u"+ Using SEH"},
      {0x0800, u"+ No bind", u"+ Can be bound"},
      {0x2000, u"+ Driver uses WDM model", u"+ Not using WDM model"},
      {0x8000, u"+ Terminal server aware", u"+ Not terminal server aware"},
  }};
  int32_t index = kFirstFlagRow;
  for (const Bit& b : kWhenSet)
    if (flags & b.bit) AddRow(doc, ListId::Upper, index++, b.set, u"", u"");
  for (const Bit& b : kEither) AddRow(doc, ListId::Upper, index++, (flags & b.bit) ? b.set : b.clear, u"", u"");
}

}  // namespace

void ShowOptionalHeader(Document& doc) {
  const FileImage& image = doc.image;
  const auto layout = LocateHeaders(image);
  if (!layout) return;
  Header h;
  h.is64 = image.is64;
  // The optional header starts after the 4-byte signature and the 20-byte file header. 96 and 112
  // bytes end exactly after NumberOfRvaAndSizes in PE32 and PE32+, which covers every read below.
  const uint64_t base = static_cast<uint64_t>(layout->ntHeaders) + 24;
  if (!image.SafeRange(base, h.is64 ? 112 : 96)) return;

  for (size_t row = 0; row < kFields.size(); ++row) {
    const FieldSpec& f = kFields[row];
    const unsigned width = h.is64 ? f.width64 : f.width32;
    const uint64_t at = base + (h.is64 ? f.offset64 : f.offset32);
    // A width-0 field is not read and keeps the value 0.
    if (width == 1) h.value[row] = image.U8(at);
    else if (width == 2) h.value[row] = image.U16(at);
    else if (width == 4) h.value[row] = image.U32(at);
    else if (width == 8) h.value[row] = image.U64(at);
  }
  CheckMagicAndVersions(doc, h);
  CheckAddresses(doc, h);
  CheckAlignments(doc, h);
  CheckChecksumAndSubsystem(doc, h);
  CheckSizesAndCounts(doc, h);

  for (size_t row = 0; row < kFields.size(); ++row) {
    const FieldSpec& f = kFields[row];
    const uint8_t width = h.is64 ? f.width64 : f.width32;
    if (width == 0) continue;
    const uint64_t at = base + (h.is64 ? f.offset64 : f.offset32);
    const auto index = static_cast<int32_t>(row);
    AddFieldRow(doc, index, f.member, HexOfWidth(h.value[row], width), h.comment[row], CellField::Number(at, width));
  }
  AddRow(doc, ListId::Upper, kBlank, u"", u"", u"");
  AddDllCharacteristicsRows(doc, static_cast<uint16_t>(h.value[kDllCharacteristics]), h.is64);
}

}  // namespace torv
