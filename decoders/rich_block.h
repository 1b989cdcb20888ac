// The linker's Rich block decoded once, for the Rich header view and for
// the identification facts (the toolchain that built the file).
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

namespace torv {

class FileImage;

struct RichBlockEntry {
  uint64_t offset = 0;  // file offset of the entry's first word
  uint16_t productId = 0;
  uint16_t build = 0;
  uint32_t count = 0;
};

struct RichBlock {
  uint64_t rich = 0;   // file offset of "Rich"
  uint64_t start = 0;  // file offset of the start marker (1 when none decodes to "DanS")
  uint32_t key = 0;    // the word after "Rich"
  std::vector<RichBlockEntry> entries;  // at most kMaxRichEntries
};

// Real blocks hold a few dozen entries; a block whose start marker is missing
// is read from offset 16 up to "Rich", which a hostile e_lfanew can make as
// long as the file. The decoder stops after this many entries.
inline constexpr int32_t kMaxRichEntries = 4096;

// The block found by searching down from e_lfanew for "Rich" and then for
// the word that decodes to "DanS"; nothing when the headers cannot be located
// or read, or no "Rich" lies below e_lfanew.
std::optional<RichBlock> DecodeRichBlock(const FileImage& image);

// The key the linker computes: the start offset, the bytes before the start
// marker (without e_lfanew) rotated left by their offset, and each entry's
// (product << 16 | build) rotated left by its count.
uint32_t RichLinkerChecksum(const FileImage& image, const RichBlock& block);

}  // namespace torv
