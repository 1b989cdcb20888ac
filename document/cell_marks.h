// Colour marks on list cells, one chain per view (NodeId). A mark names the
// row by its index (the hidden "Indx" number), so marks stay on the right
// cells whatever the filter or sort does. Column 0 stands for "Value" (2).
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <vector>

namespace torv {

using Colour = uint32_t;  // COLORREF: 0x00BBGGRR
inline constexpr Colour kGreyMark = 0x787878;
inline constexpr Colour kRedMark = 0x5A2CC9;
inline constexpr Colour kOrangeMark = 0x005EEA;

// The chain of a view's lower-list marks: its NodeId with this bit. Only
// views that mark lower rows have one.
inline constexpr int32_t kLowerChainBit = 0x40000000;
constexpr int32_t LowerChain(int32_t nodeId) { return nodeId | kLowerChainBit; }

struct CellMark {
  int32_t row = 0;
  int32_t column = 0;
  Colour colour = 0;
};

class MarkChains {
 public:
  // Chain that holds the marks of a NodeId; views without one get none.
  static std::optional<int32_t> ChainOf(int32_t nodeId);

  void Mark(int32_t nodeId, int32_t row, int32_t column, Colour colour);
  void ClearChain(int32_t nodeId);
  void ClearAll() { chains_.clear(); }
  // Whether any mark may show under nodeId: lists without one skip the look-ups.
  bool HasMarks(int32_t nodeId) const;
  // Newest matching mark for a cell shown under nodeId; column as displayed.
  std::optional<Colour> Find(int32_t nodeId, int32_t row, int32_t displayColumn) const;
  // The chain, newest first.
  std::vector<CellMark> Chain(int32_t nodeId) const;

 private:
  struct Newest {
    uint64_t cell;  // CellKey
    Colour colour;
  };
  struct Chain_ {
    std::vector<CellMark> marks;  // oldest first
    // The newest mark of every cell, sorted by cell; rebuilt by Find after
    // marks were added, so that a view marking thousands of cells pays one
    // sort instead of a node allocation per mark.
    mutable std::vector<Newest> newest;
    mutable size_t indexed = 0;  // marks covered by `newest`
  };
  static uint64_t CellKey(int32_t row, int32_t displayColumn);
  std::map<int32_t, Chain_> chains_;
};

}  // namespace torv
