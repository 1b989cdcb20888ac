// Auto-sizing of a report column in the core: an estimate of the pixels the
// widest text and the title need; the window measures again with its font.
#pragma once

#include <algorithm>

#include "document/result_list.h"

namespace torv {

inline void FitColumnToText(ResultList& list, size_t column) {
  constexpr int kCharWidth = 7;
  constexpr int kPadding = 16;
  constexpr size_t kLongest = 4096;
  size_t longest = column < list.Columns().size() ? list.Columns()[column].title.size() : 0;
  const RowStore& store = list.Store();
  for (size_t row = 0; row < store.RowCount(); ++row) longest = std::max(longest, store.Text(row, column).size());
  list.SetColumnWidth(column, static_cast<int>(std::min(longest, kLongest)) * kCharWidth + kPadding);
}

}  // namespace torv
