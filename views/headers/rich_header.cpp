// The linker's Rich block between the DOS stub and the NT headers: the XOR
// key, the decoded "DanS" start marker, an MD5 of the block and one group of
// rows per entry (product with its name, build, use count). Not editable.
#include <array>

#include "decoders/entropy.h"
#include "decoders/rich_block.h"
#include "decoders/rich_products.h"
#include "document/document.h"
#include "document/text.h"
#include "views/views.h"

namespace torv {

namespace {

std::u16string Indexed(std::u16string_view member, int32_t k) {
  return std::u16string(member) + u" [" + Dec(k) + u"]";
}

void AddEntryRows(Document& doc, int32_t k, const RichBlockEntry& entry) {
  const int32_t row = 3 + 4 * k;
  const auto name = RichProductName(entry.productId, entry.build);
  AddRow(doc, ListId::Upper, row, u"", u"", u"");
  AddRow(doc, ListId::Upper, row + 1, Indexed(u"Product ID", k), Hex4(entry.productId), name.value_or(u""));
  AddRow(doc, ListId::Upper, row + 2, Indexed(u"Minor Compiler Version", k), Hex4(entry.build),
         name ? u"Build " + Dec(entry.build) : std::u16string());
  AddRow(doc, ListId::Upper, row + 3, Indexed(u"Count", k), Hex8(entry.count), u"");
}

}  // namespace

void ShowRichHeader(Document& doc) {
  const FileImage& image = doc.image;
  const auto block = DecodeRichBlock(image);
  if (!block) return;
  AddRow(doc, ListId::Upper, 0, u"CheckSum(XOR key)", Hex8(block->key), u"");

  const uint32_t startWord = image.U32(block->start) ^ block->key;
  const std::array<uint8_t, 4> decoded = {static_cast<uint8_t>(startWord), static_cast<uint8_t>(startWord >> 8),
                                          static_cast<uint8_t>(startWord >> 16),
                                          static_cast<uint8_t>(startWord >> 24)};
  AddRow(doc, ListId::Upper, 1, u"DanS sign", Hex8(startWord), WidenUntilNul(decoded));
  AddRow(doc, ListId::Upper, 2, u"MD5", Md5Hex(image, block->start, block->rich + 8 - block->start), u"");
  for (size_t k = 0; k < block->entries.size(); ++k) AddEntryRows(doc, static_cast<int32_t>(k), block->entries[k]);
}

}  // namespace torv
