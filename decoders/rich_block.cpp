// The linker's Rich block: located by searching down from e_lfanew for
// "Rich", decoded with the key that follows it, and the checksum the linker
// computes over the DOS header and the entries.
#include "decoders/rich_block.h"

#include "document/file_image.h"

namespace torv {

namespace {

constexpr uint32_t kRichMarker = 0x68636952;  // "Rich"
constexpr uint32_t kDansMarker = 0x536E6144;  // "DanS"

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

uint32_t RotateLeft(uint32_t value, uint32_t shift) {
  shift &= 31;
  return shift == 0 ? value : (value << shift) | (value >> (32 - shift));
}

}  // namespace

std::optional<RichBlock> DecodeRichBlock(const FileImage& image) {
  const auto layout = LocateHeaders(image);
  if (!layout || !NtHeadersReadable(image)) return std::nullopt;
  const auto rich = FindRichMarker(image, static_cast<uint64_t>(layout->ntHeaders));
  if (!rich) return std::nullopt;
  RichBlock block;
  block.rich = *rich;
  block.key = image.U32(*rich + 4);
  block.start = FindStartMarker(image, *rich, block.key);
  uint64_t q = ((block.start + 3) & ~uint64_t{15}) + 16;
  for (int32_t k = 0; q < *rich && k < kMaxRichEntries; ++k, q += 8) {
    const uint32_t word0 = image.U32(q) ^ block.key;
    block.entries.push_back({q, static_cast<uint16_t>(word0 >> 16), static_cast<uint16_t>(word0 & 0xFFFF),
                             image.U32(q + 4) ^ block.key});
  }
  return block;
}

uint32_t RichLinkerChecksum(const FileImage& image, const RichBlock& block) {
  auto sum = static_cast<uint32_t>(block.start);
  const auto before = image.Bytes(0, block.start);
  for (uint32_t i = 0; i < before.size(); ++i)
    if (i < 0x3C || i >= 0x40) sum += RotateLeft(before[i], i);
  for (const RichBlockEntry& entry : block.entries)
    sum += RotateLeft((uint32_t{entry.productId} << 16) | entry.build, entry.count);
  return sum;
}

}  // namespace torv
