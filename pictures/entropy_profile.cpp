#include "pictures/entropy_profile.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>

namespace torv {

namespace {

// c * log2(c) for every count a block can hold, so that a block's entropy
// costs 256 look-ups instead of 256 logarithms.
std::vector<double> CountTerms(uint64_t blockSize) {
  std::vector<double> terms(static_cast<size_t>(blockSize) + 1, 0.0);
  for (size_t c = 2; c < terms.size(); ++c) terms[c] = static_cast<double>(c) * std::log2(static_cast<double>(c));
  return terms;
}

// H = log2(n) - (sum of c * log2(c)) / n over the byte counts c of n bytes.
double BlockEntropy(std::span<const uint8_t> block, const std::vector<double>& terms) {
  // Four tables break the dependency of increments of one byte value in a row.
  std::array<std::array<uint32_t, 256>, 4> counts{};
  size_t i = 0;
  for (; i + 4 <= block.size(); i += 4) {
    ++counts[0][block[i]];
    ++counts[1][block[i + 1]];
    ++counts[2][block[i + 2]];
    ++counts[3][block[i + 3]];
  }
  for (; i < block.size(); ++i) ++counts[0][block[i]];
  double sum = 0.0;
  for (size_t b = 0; b < 256; ++b) sum += terms[counts[0][b] + counts[1][b] + counts[2][b] + counts[3][b]];
  const auto n = static_cast<double>(block.size());
  const double entropy = std::log2(n) - sum / n;
  return std::clamp(entropy, 0.0, 8.0);
}

}  // namespace

uint64_t EntropyBlockSize(uint64_t fileSize) {
  const uint64_t share = (fileSize + kMaxEntropyBlocks - 1) / kMaxEntropyBlocks;
  const uint64_t rounded = (share + kEntropyBlockUnit - 1) / kEntropyBlockUnit * kEntropyBlockUnit;
  return std::max(rounded, kEntropyBlockUnit);
}

EntropyProfile ComputeEntropyProfile(std::span<const uint8_t> bytes) {
  EntropyProfile profile;
  profile.fileSize = bytes.size();
  profile.blockSize = EntropyBlockSize(bytes.size());
  if (bytes.empty()) return profile;
  const std::vector<double> terms = CountTerms(std::min<uint64_t>(profile.blockSize, bytes.size()));
  profile.blocks.reserve(static_cast<size_t>((bytes.size() + profile.blockSize - 1) / profile.blockSize));
  for (uint64_t offset = 0; offset < bytes.size(); offset += profile.blockSize) {
    const uint64_t size = std::min<uint64_t>(profile.blockSize, bytes.size() - offset);
    const auto block = bytes.subspan(static_cast<size_t>(offset), static_cast<size_t>(size));
    profile.blocks.push_back({offset, size, BlockEntropy(block, terms)});
  }
  return profile;
}

std::u16string EntropyText(double entropy) {
  std::array<char, 32> text{};
  const auto result = std::to_chars(text.data(), text.data() + text.size(), entropy + 0.0,
                                    std::chars_format::fixed, 2);
  return std::u16string(text.data(), result.ptr);
}

bool IsHighEntropy(double entropy) { return EntropyText(entropy) >= u"7.20"; }

}  // namespace torv
