// The TLS directory: its six fields in the PE32 or PE32+ layout, and in the
// lower list the table of callbacks up to its zero terminator. The table is
// read only as far as the file goes.
#include <array>

#include "decoders/section_text.h"
#include "document/document.h"
#include "document/text.h"
#include "decoders/resource_walk.h"
#include "views/views.h"

namespace torv {

namespace {

// The alignment code sits in bits 20 to 23 of Characteristics, so 0x00500000 shows "Alignment:
// 00000005".
constexpr uint32_t kAlignmentShift = 20;
constexpr uint32_t kAlignmentMask = 0xF;

// Where the view needs an RVA it takes the low 32 bits of the address minus
// those of the image base.
uint32_t RvaOfVa(const FileImage& image, uint64_t va) {
  // Both values are cut to 32 bits before subtracting. With base 0x140000000, VA 0x140003000 gives
  // 0x3000. A VA below the base wraps around to a large RVA.
  return static_cast<uint32_t>(va) - static_cast<uint32_t>(image.imageBase);
}

// Reads entries of the given width until one is 0, which gets a "Last item" row without taking a
// new index. At the file's end the list simply stops.
void AddCallbacks(Document& doc, uint64_t table, uint32_t width) {
  const FileImage& image = doc.image;
  PrepareLowerList(doc, {{u"Indx", 0}, {u"Callback", 140}, {u"Comment", 140}});
  const auto text = [&](uint64_t va) { return width == 8 ? Hex16(va) : Hex8(va); };
  int32_t k = 0;
  for (uint64_t at = table; image.InFile(at, width); at += width) {
    const uint64_t va = width == 8 ? image.U64(at) : image.U32(at);
    if (va == 0) {
      doc.lower.AddRow(k, {text(0), u"Last item"});
      return;
    }
    doc.lower.AddRow(k++, {text(va), RvaSectionText(image, RvaOfVa(image, va))});
  }
}

}  // namespace

void ShowTlsView(Document& doc) {
  const FileImage& image = doc.image;
  const auto slot = ReadDirectorySlot(image, 9);
  if (!slot || (slot->rva == 0 && slot->size == 0)) return;
  doc.upper.SetColumns({{u"Indx", 0}, {u"Member", 150}, {u"Value", 150}, {u"Comment", 200}});
  // The directory's RVA is turned into a file offset, and every field is read from there.
  const uint64_t tls = RvaToOffset(image, slot->rva);
  const bool wide = image.is64;
  const uint32_t width = wide ? 8 : 4;
  // Four pointer fields plus two dwords make 24 bytes for PE32 and 40 for PE32+. Nothing is shown
  // unless all of them lie in the file.
  if (!image.InFile(tls, wide ? 40 : 24)) return;

  // Pointer field i sits at tls + width * i. Because row numbers equal field indexes, addressRow
  // links each cell to its own field.
  const auto address = [&](int i) { return wide ? image.U64(tls + 8 * i) : image.U32(tls + 4 * i); };
  const auto addressText = [&](uint64_t va) { return wide ? Hex16(va) : Hex8(va); };
  const auto addressRow = [&](int32_t row, std::u16string_view member, std::u16string_view comment) {
    AddFieldRow(doc, row, member, addressText(address(row)), comment, CellField::Number(tls + width * row, width));
  };
  const uint64_t start = address(0);
  const uint64_t end = address(1);
  const uint64_t index = address(2);
  const uint64_t callbacks = address(3);

  addressRow(0, u"StartAddressOfRawData", RvaSectionText(image, RvaOfVa(image, start)));
  if (start == 0) MarkCell(doc, 0, 0, kGreyMark);
  addressRow(1, u"EndAddressOfRawData", RvaSectionText(image, RvaOfVa(image, end)));
  if (end == 0) MarkCell(doc, 1, 0, kGreyMark);
  addressRow(2, u"AddressOfIndex", u"");
  // A zero AddressOfIndex is marked red in a 64-bit image and grey in a 32-bit one.
  if (index == 0) MarkCell(doc, 2, 0, wide ? kRedMark : kGreyMark);
  addressRow(3, u"AddressOfCallBacks", u"");
  // The callback VA goes through an RVA to a file offset. If not even one entry lies in the file,
  // no lower list is built and the row is marked red.
  const uint64_t table = RvaToOffset(image, RvaOfVa(image, callbacks));
  if (image.InFile(table, width))
    AddCallbacks(doc, table, width);
  else
    MarkCell(doc, 3, 0, kRedMark);

  // The two dwords follow the four pointer fields, at offset 16 in PE32 and 32 in PE32+.
  const uint64_t tail = tls + 4 * width;
  const uint32_t zeroFill = image.U32(tail);
  const uint32_t characteristics = image.U32(tail + 4);
  AddFieldRow(doc, 4, u"SizeOfZeroFill", Hex8(zeroFill), u"", CellField::Number(tail, 4));
  if (zeroFill == 0) MarkCell(doc, 4, 0, kGreyMark);
  AddFieldRow(doc, 5, u"Characteristics", Hex8(characteristics),
              u"Alignment: " + Hex8((characteristics >> kAlignmentShift) & kAlignmentMask),
              CellField::Number(tail + 4, 4));
  if (characteristics == 0) MarkCell(doc, 5, 0, kGreyMark);
}

}  // namespace torv
