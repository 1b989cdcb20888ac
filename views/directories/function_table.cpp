// The exception directory's function table (upper list): one row per entry
// with the sections that hold the function and its unwind data, and the
// function's length. x64 entries are 12 bytes; ARM and ARM64 entries are 8
// bytes (begin address and one unwind word) and get their own columns.
#include <algorithm>

#include "decoders/section_text.h"
#include "document/document.h"
#include "document/text.h"
#include "views/directories/exceptions.h"
#include "views/views.h"

namespace torv {

namespace {

// Data directory entries are 8 bytes each, so this one lies 24 bytes into the table.
constexpr int kExceptionDirectory = 3;
constexpr uint16_t kMachineAmd64 = 0x8664;
constexpr int32_t kEndAddressColumn = 2;

// Used for every machine without ARM entries. Only AMD64 sets its own columns and gets the length
// comment; other machines get three texts. The loop stops at the first entry it cannot read.
void ShowX64Entries(Document& doc, const FunctionTable& table) {
  const FileImage& image = doc.image;
  const bool x64 = image.machine == kMachineAmd64;
  if (x64)
    doc.upper.SetColumns({{u"Indx", 0},
                          {u"BeginAddress - Section name", 190},
                          {u"EndAddress", 80},
                          {u"UnwindInfo - Section name", 190},
                          {u"Comment", 180}});
  // One set of texts, rewritten for every row: a long table allocates no text per row.
  std::u16string beginText, endText, unwindText, length;
  SectionNamer sections(image);
  for (uint32_t i = 0; i < table.count; ++i) {
    const uint64_t entry = table.offset + uint64_t{i} * kX64FunctionEntrySize;
    const auto begin = image.Read<uint32_t>(entry);
    const auto end = image.Read<uint32_t>(entry + 4);
    const auto unwind = image.Read<uint32_t>(entry + 8);
    if (!begin || !end || !unwind) break;
    const auto row = static_cast<int32_t>(i);
    length.clear();
    // No length is given when the end is not above the begin; that end cell is marked red instead.
    // For example, begin 0x1000 and end 0x1040 give a length of 0x40 (64).
    if (x64 && *end > *begin) AppendFunctionLengthText(length, *end - *begin);
    if (*end <= *begin) MarkCell(doc, row, kEndAddressColumn, kRedMark);
    beginText.clear();
    sections.AppendAddress(beginText, *begin, 1);
    endText.clear();
    AppendHex(endText, *end, 1);
    unwindText.clear();
    sections.AppendAddress(unwindText, *unwind, 1);
    if (x64)
      doc.upper.AddRow(row, {beginText, endText, unwindText, length});
    else
      doc.upper.AddRow(row, {beginText, endText, unwindText});
  }
}

// DescribeArmEntry rewrites the same `texts` for every row, so no strings are allocated per entry.
void ShowArmEntries(Document& doc, const FunctionTable& table) {
  const FileImage& image = doc.image;
  doc.upper.SetColumns({{u"Indx", 0}, {u"BeginAddress - Section name", 190}, {u"UnwindData", 80}, {u"Comment", 300}});
  ArmEntryTexts texts;
  SectionNamer sections(image);
  for (uint32_t i = 0; i < table.count; ++i) {
    const uint64_t entry = table.offset + uint64_t{i} * kArmFunctionEntrySize;
    const auto begin = image.Read<uint32_t>(entry);
    const auto word = image.Read<uint32_t>(entry + 4);
    if (!begin || !word) break;
    DescribeArmEntry(texts, image, sections, *begin, *word);
    doc.upper.AddRow(static_cast<int32_t>(i), {texts.begin, texts.unwind, texts.comment});
  }
}

}  // namespace

bool IsArm64Machine(uint16_t machine) { return machine == 0xAA64; }

bool HasArmFunctionEntries(uint16_t machine) {
  // ARM, Thumb, ARMNT (Thumb-2) and ARM64.
  return machine == 0x1C0 || machine == 0x1C2 || machine == 0x1C4 || IsArm64Machine(machine);
}

// Counts the whole entries that fit between `offset` and the padded size. For example, padded size
// 0x1000, offset 0xFF0 and entry size 12 give 16 / 12 = 1. A zero entry size or an offset past the
// end gives 0.
uint64_t FitCount(const FileImage& image, uint64_t offset, uint64_t count, uint64_t entrySize) {
  if (entrySize == 0 || offset >= image.PaddedSize()) return 0;
  return std::min(count, (image.PaddedSize() - offset) / entrySize);
}

// Returns nothing when either directory word is unreadable, or when both are 0.
std::optional<FunctionTable> LocateFunctionTable(const FileImage& image) {
  const auto layout = LocateHeaders(image);
  if (!layout) return std::nullopt;
  const uint64_t directory = layout->dataDirectories + kExceptionDirectory * 8;
  const auto address = image.Read<uint32_t>(directory);
  const auto size = image.Read<uint32_t>(directory + 4);
  if (!address || !size || (*address == 0 && *size == 0)) return std::nullopt;
  FunctionTable table;
  table.entrySize = HasArmFunctionEntries(image.machine) ? kArmFunctionEntrySize : kX64FunctionEntrySize;
  table.offset = RvaToOffset(image, *address);
  // The size is divided by the entry size before fitting, so a trailing partial entry is dropped:
  // size 30 with 12-byte entries gives 2. The result never exceeds size / entrySize, so it fits in
  // 32 bits.
  table.count = static_cast<uint32_t>(FitCount(image, table.offset, *size / table.entrySize, table.entrySize));
  return table;
}

// Writes the length in hexadecimal, then in decimal in parentheses.
void AppendFunctionLengthText(std::u16string& out, uint64_t length) {
  out.append(u"Function length: ");
  AppendHex(out, length, 1);
  out.append(u" (");
  AppendDecU(out, length);
  out.push_back(u')');
}

// An empty or absent table shows nothing. An entry size of 8 selects the ARM layout.
void ShowExceptionView(Document& doc) {
  const auto table = LocateFunctionTable(doc.image);
  if (!table || table->count == 0) return;
  if (table->entrySize == kArmFunctionEntrySize)
    ShowArmEntries(doc, *table);
  else
    ShowX64Entries(doc, *table);
}

}  // namespace torv
