// The DOS header (31 fields at offset 0) and the NT signature at e_lfanew.
#include <array>

#include "document/document.h"
#include "document/text.h"
#include "views/views.h"

namespace torv {

namespace {

// Shows the 64-byte DOS header as 31 field rows, with grey marks for zero words and red marks for
// a bad magic or a zero e_lfanew. It also shows the 4-byte NT signature, found through
// LocateHeaders. The names below cover the 30 words at offsets 0 to 0x3A; row r reads offset r*2,
// and e_lfanew at 0x3C becomes row 30.
constexpr std::array<std::u16string_view, 30> kDosWordFields = {
    u"e_magic",    u"e_cblp",     u"e_cp",       u"e_crlc",     u"e_cparhdr",  u"e_minalloc", u"e_maxalloc",
    u"e_ss",       u"e_sp",       u"e_csum",     u"e_ip",       u"e_cs",       u"e_lfarlc",   u"e_ovno",
    u"e_res[0]",   u"e_res[1]",   u"e_res[2]",   u"e_res[3]",   u"e_oemid",    u"e_oeminfo",  u"e_res2[0]",
    u"e_res2[1]",  u"e_res2[2]",  u"e_res2[3]",  u"e_res2[4]",  u"e_res2[5]",  u"e_res2[6]",  u"e_res2[7]",
    u"e_res2[8]",  u"e_res2[9]"};

}  // namespace

void ShowDosHeader(Document& doc) {
  const FileImage& image = doc.image;
  // Every fixed offset read below lies within these 64 bytes; a shorter file gets no rows at all.
  if (!image.SafeRange(0, 64)) return;
  const uint8_t b0 = image.U8(0);
  const uint8_t b1 = image.U8(1);
  const std::array<uint8_t, 2> magic = {b0, b1};
  if (b0 != 'M' || b1 != 'Z') MarkCell(doc, 0, 0, kRedMark);
  // The magic's comment renders its two bytes as text.
  AddFieldRow(doc, 0, kDosWordFields[0], Hex4(image.U16(0)), WidenUntilNul(magic), CellField::Number(0, 2));
  for (int32_t row = 1; row < 30; ++row) {
    const uint64_t offset = static_cast<uint64_t>(row) * 2;
    const uint16_t value = image.U16(offset);
    if (value == 0) MarkCell(doc, row, 0, kGreyMark);
    AddFieldRow(doc, row, kDosWordFields[static_cast<size_t>(row)], Hex4(value), u"", CellField::Number(offset, 2));
  }
  const uint32_t lfanew = image.U32(0x3C);
  if (lfanew == 0) MarkCell(doc, 30, 0, kRedMark);
  AddFieldRow(doc, 30, u"e_lfanew", Hex8(lfanew), u"", CellField::Number(0x3C, 4));
}

void ShowNtSignature(Document& doc) {
  const FileImage& image = doc.image;
  const auto layout = LocateHeaders(image);
  if (!layout) return;
  const auto nt = static_cast<uint64_t>(layout->ntHeaders);
  if (!image.SafeRange(nt, 4)) return;
  const auto bytes = image.Bytes(nt, 4);
  AddFieldRow(doc, 0, u"Signature", Hex8(image.U32(nt)), WidenUntilNul(bytes), CellField::Number(nt, 4));
  // Red unless the four bytes are exactly 'P', 'E', 0, 0.
  if (bytes[0] != 'P' || bytes[1] != 'E' || bytes[2] != 0 || bytes[3] != 0) MarkCell(doc, 0, 0, kRedMark);
}

}  // namespace torv
