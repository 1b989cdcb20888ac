// An index over the VirtualAddress column of the section table, so that the
// section holding an RVA is found by a binary search instead of a walk over
// every header. The FileImage builds it on first use and drops it whenever
// its bytes are written.
//
// The answers are those of the walk the loader performs: the first i in
// 0..last-1 with VirtualAddress(i) <= rva < VirtualAddress(i + 1), else
// `last`; nothing when the walk meets a header it cannot read before it
// finds a match. The table may be unsorted, overlapping or hold repeated
// addresses, so the index keeps, for every stretch of the 32-bit address
// line, the lowest i whose interval covers it.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

namespace torv {

class FileImage;

class SectionAddressIndex {
 public:
  // Reads the VirtualAddress of headers 0..count-1 of the table at
  // `sectionTable`, stopping at the first one outside the buffer.
  static SectionAddressIndex Build(const FileImage& image, uint64_t sectionTable, uint64_t count);

  uint64_t SectionTable() const { return sectionTable_; }
  // True when Find can answer for this `last` (the headers it needs were read
  // or are known to be unreadable).
  bool Covers(uint64_t last) const { return readable_ < requested_ || last < requested_; }
  // The walk's answer for section indexes 0..last; `last` must be covered.
  std::optional<uint32_t> Find(uint32_t rva, uint32_t last) const;

 private:
  static constexpr uint32_t kNone = UINT32_MAX;
  // The lowest interval index covering rva, or kNone.
  uint32_t LowestCovering(uint32_t rva) const;

  uint64_t sectionTable_ = 0;
  uint64_t requested_ = 0;  // headers asked for
  uint64_t readable_ = 0;   // headers whose VirtualAddress was read (a prefix)
  // Sorted distinct ends of the non-empty intervals; stretch k is
  // [bounds_[k], bounds_[k + 1]) and owner_[k] the lowest i covering it.
  std::vector<uint32_t> bounds_;
  std::vector<uint32_t> owner_;
};

}  // namespace torv
