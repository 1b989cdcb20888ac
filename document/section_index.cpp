#include "document/section_index.h"

#include <algorithm>

#include "document/file_image.h"

namespace torv {

namespace {

struct Interval {
  uint32_t begin;
  uint32_t end;  // exclusive, > begin
  uint32_t index;
};

// "Next stretch not yet given an owner", with path halving: every stretch is
// given its owner once, so painting all intervals costs O(n log n) at most.
class NextUnpainted {
 public:
  explicit NextUnpainted(size_t count) : next_(count + 1) {
    for (size_t k = 0; k < next_.size(); ++k) next_[k] = static_cast<uint32_t>(k);
  }
  uint32_t Find(uint32_t k) {
    while (next_[k] != k) {
      next_[k] = next_[next_[k]];
      k = next_[k];
    }
    return k;
  }
  void Paint(uint32_t k) { next_[k] = k + 1; }

 private:
  std::vector<uint32_t> next_;
};

}  // namespace

SectionAddressIndex SectionAddressIndex::Build(const FileImage& image, uint64_t sectionTable, uint64_t count) {
  SectionAddressIndex index;
  index.sectionTable_ = sectionTable;
  index.requested_ = count;

  std::vector<uint32_t> addresses;
  for (uint64_t i = 0; i < count; ++i) {
    const auto va = image.Read<uint32_t>(sectionTable + i * kSectionHeaderSize + 0x0C);
    if (!va) break;
    addresses.push_back(*va);
  }
  index.readable_ = addresses.size();

  std::vector<Interval> intervals;
  for (size_t i = 0; i + 1 < addresses.size(); ++i)
    if (addresses[i] < addresses[i + 1])
      intervals.push_back({addresses[i], addresses[i + 1], static_cast<uint32_t>(i)});

  auto& bounds = index.bounds_;
  bounds.reserve(intervals.size() * 2);
  for (const auto& interval : intervals) {
    bounds.push_back(interval.begin);
    bounds.push_back(interval.end);
  }
  std::sort(bounds.begin(), bounds.end());
  bounds.erase(std::unique(bounds.begin(), bounds.end()), bounds.end());

  const auto position = [&](uint32_t value) {
    return static_cast<uint32_t>(std::lower_bound(bounds.begin(), bounds.end(), value) - bounds.begin());
  };
  // Intervals come in ascending index order, so the first to reach a stretch
  // is the lowest index covering it.
  index.owner_.assign(bounds.size(), kNone);
  NextUnpainted unpainted(bounds.size());
  for (const auto& interval : intervals) {
    const uint32_t stop = position(interval.end);
    for (uint32_t k = unpainted.Find(position(interval.begin)); k < stop; k = unpainted.Find(k + 1)) {
      index.owner_[k] = interval.index;
      unpainted.Paint(k);
    }
  }
  return index;
}

uint32_t SectionAddressIndex::LowestCovering(uint32_t rva) const {
  const auto after = std::upper_bound(bounds_.begin(), bounds_.end(), rva);
  if (after == bounds_.begin() || after == bounds_.end()) return kNone;
  return owner_[static_cast<size_t>(after - bounds_.begin()) - 1];
}

std::optional<uint32_t> SectionAddressIndex::Find(uint32_t rva, uint32_t last) const {
  if (last == 0) return 0u;
  // The walk tests pair (i, i + 1) for i < last and fails at the first pair
  // it cannot read; the readable pairs are those with i + 1 < readable_.
  const uint64_t readablePairs = readable_ == 0 ? 0 : readable_ - 1;
  const uint64_t tested = std::min<uint64_t>(last, readablePairs);
  const uint32_t lowest = LowestCovering(rva);
  if (lowest != kNone && lowest < tested) return lowest;
  if (tested == last) return last;
  return std::nullopt;
}

}  // namespace torv
