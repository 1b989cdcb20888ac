// Crafted images with a load configuration directory: three sections
// (.text at 0x1000, .rdata at 0x2000 holding the structure, .data at 0x3000),
// fields set by their byte offset in IMAGE_LOAD_CONFIG_DIRECTORY32/64, and
// tables placed at RVAs of .rdata or .data.
#pragma once

#include <cstdint>
#include <vector>

#include "tests/support/pe_builder.h"

namespace torv::test {

inline constexpr uint32_t kLoadConfigRva = 0x2000;
inline constexpr uint32_t kRdataRva = 0x2000;
inline constexpr uint32_t kDataRva = 0x3000;
inline constexpr uint32_t kSectionBytes = 0x1000;
inline constexpr uint64_t kImageBase32 = 0x400000;
inline constexpr uint64_t kImageBase64 = 0x140000000;

class LoadConfigImage {
 public:
  explicit LoadConfigImage(bool is64, uint32_t size) : is64_(is64), size_(size) {}

  // A field of the structure, `width` bytes at `offset`.
  LoadConfigImage& Field(uint32_t offset, unsigned width, uint64_t value);
  // A pointer field (PE32: 4 bytes, PE32+: 8) holding image base + rva.
  LoadConfigImage& Pointer(uint32_t offset, uint32_t rva);
  // A count field, pointer-sized.
  LoadConfigImage& Count(uint32_t offset, uint64_t count);
  LoadConfigImage& Place(uint32_t rva, Bytes bytes);
  // The directory entry's size; by default the structure's Size.
  LoadConfigImage& DirectorySize(uint32_t size) { directorySize_ = size; return *this; }

  Bytes Build() const;
  uint64_t ImageBase() const { return is64_ ? kImageBase64 : kImageBase32; }
  unsigned PointerWidth() const { return is64_ ? 8 : 4; }

 private:
  bool is64_;
  uint32_t size_;
  uint32_t directorySize_ = 0;
  std::vector<uint8_t> structure_ = std::vector<uint8_t>(0x200, 0);
  std::vector<std::pair<uint32_t, Bytes>> placed_;
};

// Guard-table entries: each RVA followed by `stride - 4` bytes, the first of
// them `infos[i]` (0 when not given).
Bytes GuardEntries(const std::vector<uint32_t>& rvas, unsigned stride, const std::vector<uint8_t>& infos = {});
// 32-bit little-endian words (defined in unwind_builder.cpp).
Bytes Words(const std::vector<uint32_t>& words);

}  // namespace torv::test
