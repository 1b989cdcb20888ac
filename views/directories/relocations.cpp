// Base relocations: one upper row per block, and the entries of one block in
// the lower list. Both lists walk the blocks with the same iterator, so row
// N of the upper list always details block N, also on malformed blocks.
#include <algorithm>
#include <array>

#include "document/document.h"
#include "document/text.h"
#include "decoders/resource_walk.h"
#include "views/views.h"

namespace torv {

namespace {

constexpr uint32_t kBlockHeaderSize = 8;
constexpr uint32_t kEntrySize = 2;

constexpr std::array<std::u16string_view, 16> kTypeNames = {
    u"ABSOLUTE", u"HIGH",    u"LOW",     u"HIGHLOW", u"HIGHADJ", u"JMPADDR", u"UNKNOWN", u"UNKNOWN",
    u"UNKNOWN",  u"IMM64",   u"DIR64",   u"UNKNOWN", u"UNKNOWN", u"UNKNOWN", u"UNKNOWN", u"UNKNOWN"};

struct RelocationBlock {
  uint64_t offset = 0;  // file offset of the block header
  uint32_t pageRva = 0;
  uint32_t sizeOfBlock = 0;
};

// The blocks of the directory in file order. A walk ends at a block whose
// header is not in the file or whose SizeOfBlock is 0, and when the next block
// would not start before the directory's end; each block advances by its
// SizeOfBlock (at least one byte, so every walk ends).
class BlockIterator {
 public:
  explicit BlockIterator(const FileImage& image) : image_(image) {
    const auto slot = ReadDirectorySlot(image, 5);
    if (!slot) return;
    next_ = RvaToOffset(image, slot->rva);
    end_ = next_ + slot->size;
    first_ = true;
  }

  std::optional<RelocationBlock> Next() {
    if (!first_ && next_ >= end_) return std::nullopt;
    first_ = false;
    if (!image_.InFile(next_, kBlockHeaderSize)) return std::nullopt;
    RelocationBlock block{next_, image_.U32(next_), image_.U32(next_ + 4)};
    if (block.sizeOfBlock == 0) return std::nullopt;
    next_ += block.sizeOfBlock;
    return block;
  }

 private:
  const FileImage& image_;
  uint64_t next_ = 0;
  uint64_t end_ = 0;
  bool first_ = false;
};

}  // namespace

void ShowRelocationView(Document& doc) {
  const auto slot = ReadDirectorySlot(doc.image, 5);
  if (!slot || (slot->rva == 0 && slot->size == 0)) return;
  doc.upper.SetColumns({{u"Indx", 0}, {u"RVA", 100}, {u"BlockSize", 100}, {u"Num of items", 100}});
  BlockIterator blocks(doc.image);
  int32_t row = 0;
  while (const auto block = blocks.Next()) {
    // Computed in unsigned 32-bit arithmetic: a SizeOfBlock below 8 shows a huge count.
    const uint32_t items = (block->sizeOfBlock - kBlockHeaderSize) / kEntrySize;
    const size_t stored = doc.upper.AddRow(row++, {Hex8(block->pageRva), Hex8(block->sizeOfBlock), DecU(items)});
    if (stored == ResultList::kNotStored) return;  // the list's budget is spent: its last row says so
    doc.upper.SetField(stored, 1, CellField::Number(block->offset, 4));
    doc.upper.SetField(stored, 2, CellField::Number(block->offset + 4, 4));
  }
}

void ShowRelocationEntries(Document& doc, int32_t upperIndex) {
  PrepareLowerList(doc, {{u"Indx", 0}, {u"Offset", 100}, {u"Type", 100}, {u"Type Definition", 100}});
  if (upperIndex < 0) return;
  BlockIterator blocks(doc.image);
  std::optional<RelocationBlock> block;
  for (int32_t b = 0; b <= upperIndex; ++b) {
    block = blocks.Next();
    if (!block) return;
  }
  const FileImage& image = doc.image;
  const uint64_t end = block->offset + block->sizeOfBlock;
  int32_t row = 0;
  // Whole entries only, so the rows match the block's "Num of items". A
  // block that claims more entries than a list may hold ends the walk at the
  // list's budget, whose closing row says so.
  for (uint64_t p = block->offset + kBlockHeaderSize; p + kEntrySize <= end; p += kEntrySize) {
    if (!image.InFile(p, kEntrySize)) break;
    const uint16_t entry = image.U16(p);
    const unsigned type = entry >> 12;
    const size_t stored =
        doc.lower.AddRow(row++, {Hex4(entry & 0x0FFFu).substr(1), HexMin(type), kTypeNames[type]});
    if (stored == ResultList::kNotStored) return;
    doc.lower.SetField(stored, 1, {p, 2, FieldEncoding::Low12Bits, 0});
    doc.lower.SetField(stored, 2, {p, 2, FieldEncoding::High4Bits, 0});
  }
}

}  // namespace torv
