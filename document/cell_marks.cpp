/*
 * Keeps colour marks per chain in a map, where several NodeIds can map to one chain and NodeIds
 * without a chain are dropped. Mark appends to a chain's list, oldest first. Find answers per cell
 * from a sorted index of each cell's newest mark, which it rebuilds lazily whenever the chain
 * holds more marks than the index covered. ClearChain removes a chain's entry, marks and index
 * together, and Chain returns the marks newest first.
 */
#include "document/cell_marks.h"

#include <algorithm>
#include <array>

namespace torv {

std::optional<int32_t> MarkChains::ChainOf(int32_t nodeId) {
  static constexpr std::array<int32_t, 24> kOwnChains = {0x100, 0x102, 0x103, 0x104, 0x105, 0x106, 0x107, 0x109,
                                                         0x10A, 0x10B, 0x10D, 0x110, 0x111, 0x11C, 0x11E, 0x11F,
                                                         0x122, 0x129, 0x12A, 0x130, 0x131, 0x132, 0x133, 0x300};
  // Lower-list chains: the code views mark instructions and call sites.
  static constexpr std::array<int32_t, 2> kLowerChains = {LowerChain(0x132), LowerChain(0x133)};
  // Only the lower chains of 0x132 and 0x133 exist; any other NodeId with the lower bit set gets
  // no chain.
  if (std::find(kLowerChains.begin(), kLowerChains.end(), nodeId) != kLowerChains.end()) return nodeId;
  if (nodeId == 0x108 || nodeId == 0x11D) return 0x108;  // imports and IAT share one chain
  if (std::find(kOwnChains.begin(), kOwnChains.end(), nodeId) != kOwnChains.end()) return nodeId;
  return std::nullopt;
}

uint64_t MarkChains::CellKey(int32_t row, int32_t displayColumn) {
  // Row in the high 32 bits, column in the low 32, so keys sort by row and then column: row 3,
  // column 2 gives 0x0000000300000002.
  return (uint64_t{static_cast<uint32_t>(row)} << 32) | static_cast<uint32_t>(displayColumn);
}

void MarkChains::Mark(int32_t nodeId, int32_t row, int32_t column, Colour colour) {
  const auto chain = ChainOf(nodeId);
  if (!chain) return;
  // The first mark of a chain creates its entry; the column is stored as given and mapped from 0
  // to 2 only when indexed.
  Chain_& target = chains_[*chain];
  target.marks.push_back({row, column, colour});
}

void MarkChains::ClearChain(int32_t nodeId) {
  if (const auto chain = ChainOf(nodeId)) chains_.erase(*chain);
}

bool MarkChains::HasMarks(int32_t nodeId) const {
  const auto chain = ChainOf(nodeId);
  if (!chain) return false;
  const auto it = chains_.find(*chain);
  return it != chains_.end() && !it->second.marks.empty();
}

std::optional<Colour> MarkChains::Find(int32_t nodeId, int32_t row, int32_t displayColumn) const {
  const auto chain = ChainOf(nodeId);
  if (!chain) return std::nullopt;
  const auto it = chains_.find(*chain);
  if (it == chains_.end()) return std::nullopt;
  const Chain_& c = it->second;
  // Only the count of marks is compared, since marks are only ever appended to an existing chain.
  if (c.indexed != c.marks.size()) {
    // A later mark on the same cell wins, as when the chain is read newest
    // first: the stable sort keeps marks of one cell in order, and the last
    // of each run is kept.
    c.newest.clear();
    c.newest.reserve(c.marks.size());
    // Column 0 stands for "Value" and is indexed as display column 2, so marks (5, 0) and (5, 2)
    // hit the same cell.
    for (const CellMark& m : c.marks) c.newest.push_back({CellKey(m.row, m.column == 0 ? 2 : m.column), m.colour});
    std::stable_sort(c.newest.begin(), c.newest.end(),
                     [](const Newest& a, const Newest& b) { return a.cell < b.cell; });
    size_t kept = 0;
    for (size_t i = 0; i < c.newest.size(); ++i) {
      // Within a run of equal keys each later entry overwrites the kept one: grey then red on one
      // cell leaves red.
      if (kept > 0 && c.newest[kept - 1].cell == c.newest[i].cell)
        c.newest[kept - 1] = c.newest[i];
      else
        c.newest[kept++] = c.newest[i];
    }
    c.newest.resize(kept);
    c.indexed = c.marks.size();
  }
  const uint64_t key = CellKey(row, displayColumn);
  // Binary search over the sorted, deduplicated index.
  const auto found = std::lower_bound(c.newest.begin(), c.newest.end(), key,
                                      [](const Newest& a, uint64_t k) { return a.cell < k; });
  if (found == c.newest.end() || found->cell != key) return std::nullopt;
  return found->colour;
}

std::vector<CellMark> MarkChains::Chain(int32_t nodeId) const {
  const auto chain = ChainOf(nodeId);
  if (!chain) return {};
  const auto it = chains_.find(*chain);
  if (it == chains_.end()) return {};
  // Reversed copy, since the chain stores its marks oldest first.
  return {it->second.marks.rbegin(), it->second.marks.rend()};
}

}  // namespace torv
