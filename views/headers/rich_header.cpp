// The linker's Rich block between the DOS stub and the NT headers: the XOR
// key, the decoded "DanS" start marker, an MD5 of the block and one group of
// rows per entry (product with its name, build, use count). Not editable.
#include <array>

#include "document/document.h"
#include "document/text.h"
#include "views/headers/entropy.h"
#include "views/headers/rich_products.h"
#include "views/views.h"

namespace torv {

namespace {

constexpr uint32_t kRichMarker = 0x68636952;  // "Rich"
constexpr uint32_t kDansMarker = 0x536E6144;  // "DanS"
// Real blocks hold a few dozen entries; a block whose start marker is missing
// is read from offset 16 up to "Rich", which a hostile e_lfanew can make as
// long as the file. The list stops after this many entries.
constexpr int32_t kMaxEntries = 4096;

// Offset of the last "Rich" at or below `from`, searching down to offset 1.
std::optional<uint64_t> FindRichMarker(const FileImage& image, uint64_t from) {
  for (uint64_t offset = from; offset >= 1; --offset)
    if (image.Read<uint32_t>(offset) == kRichMarker) return offset;
  return std::nullopt;
}

// Offset of the start marker: the highest word at or below the "Rich" offset
// that decodes to "DanS"; offset 1 when there is none.
uint64_t FindStartMarker(const FileImage& image, uint64_t rich, uint32_t key) {
  for (uint64_t offset = rich; offset >= 1; --offset)
    if ((image.U32(offset) ^ key) == kDansMarker) return offset;
  return 1;
}

std::u16string Indexed(std::u16string_view member, int32_t k) {
  return std::u16string(member) + u" [" + Dec(k) + u"]";
}

void AddEntryRows(Document& doc, int32_t k, uint32_t word0, uint32_t word1, uint32_t key) {
  const int32_t row = 3 + 4 * k;
  const auto build = static_cast<uint16_t>((word0 ^ key) & 0xFFFF);
  const auto product = static_cast<uint16_t>((word0 ^ key) >> 16);
  const uint32_t count = word1 ^ key;
  const auto name = RichProductName(product, build);
  AddRow(doc, ListId::Upper, row, u"", u"", u"");
  AddRow(doc, ListId::Upper, row + 1, Indexed(u"Product ID", k), Hex4(product), name.value_or(u""));
  AddRow(doc, ListId::Upper, row + 2, Indexed(u"Minor Compiler Version", k), Hex4(build),
         name ? u"Build " + Dec(build) : std::u16string());
  AddRow(doc, ListId::Upper, row + 3, Indexed(u"Count", k), Hex8(count), u"");
}

}  // namespace

void ShowRichHeader(Document& doc) {
  const FileImage& image = doc.image;
  const auto layout = LocateHeaders(image);
  if (!layout || !NtHeadersReadable(image)) return;
  const auto rich = FindRichMarker(image, static_cast<uint64_t>(layout->ntHeaders));
  if (!rich) return;
  const uint32_t key = image.U32(*rich + 4);
  AddRow(doc, ListId::Upper, 0, u"CheckSum(XOR key)", Hex8(key), u"");

  const uint64_t start = FindStartMarker(image, *rich, key);
  const uint32_t startWord = image.U32(start) ^ key;
  const std::array<uint8_t, 4> decoded = {static_cast<uint8_t>(startWord), static_cast<uint8_t>(startWord >> 8),
                                          static_cast<uint8_t>(startWord >> 16),
                                          static_cast<uint8_t>(startWord >> 24)};
  AddRow(doc, ListId::Upper, 1, u"DanS sign", Hex8(startWord), WidenUntilNul(decoded));
  AddRow(doc, ListId::Upper, 2, u"MD5", Md5Hex(image, start, *rich + 8 - start), u"");

  uint64_t q = ((start + 3) & ~uint64_t{15}) + 16;
  for (int32_t k = 0; q < *rich && k < kMaxEntries; ++k, q += 8)
    AddEntryRows(doc, k, image.U32(q), image.U32(q + 4), key);
}

}  // namespace torv
