// The COFF file header (20 bytes after the PE signature): seven field rows, a
// blank row, then one "+ ..." row per characteristic flag that is set.
#include <array>

#include "document/document.h"
#include "document/machine_name.h"
#include "document/text.h"
#include "document/time_stamp.h"
#include "views/views.h"

namespace torv {

namespace {

// Lists the COFF file header found 4 bytes past the NT headers. Rows 0 to 6 hold its seven fields;
// each helper reads one field, marks doubtful values and adds a row tied to the field's bytes. Row
// 7 is blank, and the Characteristics bits that are set follow from row 8. kCommentColumn is the
// cell that a future timestamp marks in addition to the name cell.
constexpr int kCommentColumn = 3;
constexpr uint32_t kFileHeaderSize = 20;

// One characteristics bit and the text its row shows when that bit is set.
struct Flag {
  uint16_t bit;
  std::u16string_view text;
};

// Bit 0x0040 is reserved and has no row.
constexpr std::array<Flag, 15> kCharacteristicFlags = {{
    {0x0001, u"+ Relocation info stripped"},
    {0x0002, u"+ File is executable"},
    {0x0004, u"+ Line numbers stripped"},
    {0x0008, u"+ Local symbols stripped"},
    {0x0010, u"+ Agressively trim working set"},
    {0x0020, u"+ Can handle >2GB addresses"},
    {0x0080, u"+ Bytes of machine word are reversed(Low)"},
    {0x0100, u"+ 32 bit word machine"},
    {0x0200, u"+ Debugging info stripped from .DBG file"},
    {0x0400, u"+ If on a removable media, copy and run from the swap file"},
    {0x0800, u"+ If on a Network, copy and run from the swap file"},
    {0x1000, u"+ System File"},
    {0x2000, u"+ File is a DLL"},
    {0x4000, u"+ File should only be run on a UP machine"},
    {0x8000, u"+ Bytes of machine word are reversed(High)"},
}};

void AddMachineRow(Document& doc, uint64_t at) {
  const uint16_t machine = doc.image.U16(at);
  if (!IsKnownMachine(machine)) MarkCell(doc, 0, 0, kOrangeMark);
  AddFieldRow(doc, 0, u"Machine", Hex4(machine), MachineName(machine), CellField::Number(at, 2));
}

void AddSectionCountRow(Document& doc, uint64_t at) {
  const uint16_t count = doc.image.U16(at);
  // Orange for fewer than 3 or more than 9 sections, e.g. 2 or 12.
  if (count < 3 || count > 9) MarkCell(doc, 1, 0, kOrangeMark);
  AddFieldRow(doc, 1, u"NumberOfSections", Hex4(count), u"", CellField::Number(at, 2));
}

void AddTimeStampRow(Document& doc, uint64_t at) {
  const uint32_t stamp = doc.image.U32(at);
  std::u16string comment;
  if (stamp != 0) {
    // With a reproducible build the value is not formatted as a date. Otherwise a stamp that
    // FormatTimeStamp reports as future turns both the name and comment cells orange.
    if (IsReproducibleBuild(doc.image)) {
      comment = u"Reproducible build hash suffix";
    } else {
      StampText text = FormatTimeStamp(stamp);
      comment = std::move(text.comment);
      if (text.future) {
        MarkCell(doc, 2, 0, kOrangeMark);
        MarkCell(doc, 2, kCommentColumn, kOrangeMark);
      }
    }
  }
  AddFieldRow(doc, 2, u"TimeDateStamp", Hex8(stamp), comment, CellField::Number(at, 4));
  if (stamp == 0) MarkCell(doc, 2, 0, kGreyMark);
}

void AddZeroGreyRow32(Document& doc, int32_t index, std::u16string_view member, uint64_t at) {
  const uint32_t value = doc.image.U32(at);
  if (value == 0) MarkCell(doc, index, 0, kGreyMark);
  AddFieldRow(doc, index, member, Hex8(value), u"", CellField::Number(at, 4));
}

void AddOptionalHeaderSizeRow(Document& doc, uint64_t at) {
  const uint16_t size = doc.image.U16(at);
  // The expected size follows the image's 64-bit flag, not Magic: 0xF0 for PE32+ and 0xE0 for
  // PE32. Zero is red; any other mismatch is orange.
  const uint16_t expected = doc.image.is64 ? 0xF0 : 0xE0;
  if (size == 0)
    MarkCell(doc, 5, 0, kRedMark);
  else if (size != expected)
    MarkCell(doc, 5, 0, kOrangeMark);
  AddFieldRow(doc, 5, u"SizeOfOptionalHeader", Hex4(size), u"", CellField::Number(at, 2));
}

}  // namespace

void ShowFileHeader(Document& doc) {
  const auto layout = LocateHeaders(doc.image);
  if (!layout) return;
  const uint64_t header = static_cast<uint64_t>(layout->ntHeaders) + 4;
  // All seven reads fall within these 20 bytes; a truncated header shows no rows.
  if (!doc.image.SafeRange(header, kFileHeaderSize)) return;

  AddMachineRow(doc, header);
  AddSectionCountRow(doc, header + 2);
  AddTimeStampRow(doc, header + 4);
  AddZeroGreyRow32(doc, 3, u"PointerToSymbolTable", header + 8);
  AddZeroGreyRow32(doc, 4, u"NumberOfSymbols", header + 12);
  AddOptionalHeaderSizeRow(doc, header + 16);

  const uint16_t characteristics = doc.image.U16(header + 18);
  if (characteristics == 0) MarkCell(doc, 6, 0, kOrangeMark);
  AddFieldRow(doc, 6, u"Characteristics", Hex4(characteristics), u"", CellField::Number(header + 18, 2));

  AddRow(doc, ListId::Upper, 7, u"", u"", u"");
  // Flag rows are numbered consecutively in table order, so a row number depends on which bits are
  // set. For example, 0x2102 gives row 8 'File is executable', row 9 '32 bit word machine' and row
  // 10 'File is a DLL'.
  int32_t index = 8;
  for (const Flag& flag : kCharacteristicFlags)
    if (characteristics & flag.bit) AddRow(doc, ListId::Upper, index++, flag.text, u"", u"");
}

}  // namespace torv
