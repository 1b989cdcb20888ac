// The entropy of a file block by block: the numbers behind the "Entropy"
// node's rows and its graph.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace torv {

// At most this many blocks: the block size grows with the file.
inline constexpr uint64_t kMaxEntropyBlocks = 4096;
inline constexpr uint64_t kEntropyBlockUnit = 256;
// Blocks at or above this entropy are marked red; the graph draws a line at
// the other threshold.
inline constexpr double kHighEntropy = 7.2;
inline constexpr double kEntropyGuide = 7.0;

struct EntropyBlock {
  uint64_t offset = 0;
  uint64_t size = 0;      // the last block may be shorter
  double entropy = 0.0;   // Shannon entropy in bits per byte, 0..8
};

struct EntropyProfile {
  uint64_t fileSize = 0;
  uint64_t blockSize = 0;
  std::vector<EntropyBlock> blocks;
};

// The file size divided by 4,096, rounded up to a multiple of 256, and at
// least 256.
uint64_t EntropyBlockSize(uint64_t fileSize);

// One pass over the bytes; no block for an empty file.
EntropyProfile ComputeEntropyProfile(std::span<const uint8_t> bytes);

// The entropy with two decimals ("7.93").
std::u16string EntropyText(double entropy);
// At or above kHighEntropy as the text shows it, so that a block shown as
// "7.20" is marked like one of 7.2 exactly.
bool IsHighEntropy(double entropy);

}  // namespace torv
