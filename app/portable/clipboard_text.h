// Texts the report lists' context menu puts on the clipboard.
#pragma once

#include <cstdint>
#include <span>
#include <string>

#include "document/result_list.h"

namespace torv::shell {

// Cell texts read for the context menu are cut to this many characters.
inline constexpr size_t kMaxClickedCellLength = 680;
// "Row(s)" copies at most this many characters; the rest is not copied.
inline constexpr size_t kMaxCopiedRowsLength = 4095;

// The text of the clicked cell: column `column` (0 is the hidden "Indx") of
// the row at visible position `position`, at most 680 characters. Empty when
// there is no such row or column (no focused row).
std::u16string ClickedCellText(const ResultList& list, int64_t position, int column);

// "Copy" > "Item": the clicked cell.
inline std::u16string CopyItemText(const ResultList& list, int64_t position, int column) {
  return ClickedCellText(list, position, column);
}

// "Copy" > "Row(s)": for each selected row in the order given (list order),
// the texts of columns 1..c-1 each followed by a tab, then a line feed. Cut to
// the first 4095 characters (never in the middle of a surrogate pair).
// Positions outside the visible rows are skipped.
std::u16string CopyRowsText(const ResultList& list, std::span<const size_t> selectedPositions);

}  // namespace torv::shell
