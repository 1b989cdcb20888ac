// Auto-sizing of a report column in the core: an estimate of the pixels the
// widest text (at most `longestCap` characters) and the title need in the
// list's font; the window may measure again.
#pragma once

#include <algorithm>

#include "document/result_list.h"

namespace torv {

inline int TextColumnWidth(const ResultList& list, size_t column, size_t longestCap = 4096) {
  constexpr int kCharWidth = 7;
  constexpr int kPadding = 16;
  size_t longest = column < list.Columns().size() ? list.Columns()[column].title.size() : 0;
  const RowStore& store = list.Store();
  for (size_t row = 0; row < store.RowCount() && longest < longestCap; ++row)
    longest = std::max(longest, store.Text(row, column).size());
  return static_cast<int>(std::min(longest, longestCap)) * kCharWidth + kPadding;
}

inline void FitColumnToText(ResultList& list, size_t column, size_t longestCap = 4096) {
  list.SetColumnWidth(column, TextColumnWidth(list, column, longestCap));
}

}  // namespace torv
