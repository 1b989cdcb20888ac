/*
 * Produces the clipboard texts of a result list: one cell, or the selected rows with tab-separated
 * cells and line-fed rows. Each text is cut to its length cap by CutTo, which drops a trailing
 * high surrogate rather than splitting it from its partner.
 */
#include "app/portable/clipboard_text.h"

namespace torv::shell {

namespace {

bool IsHighSurrogate(char16_t c) { return c >= 0xD800 && c <= 0xDBFF; }

// Cuts `text` to at most `limit` code units without splitting a surrogate pair.
void CutTo(std::u16string& text, size_t limit) {
  if (text.size() <= limit) return;
  size_t keep = limit;
  // With limit 680 and a high surrogate at index 679, keep becomes 679, so the result is one unit
  // shorter than the cap.
  if (keep > 0 && IsHighSurrogate(text[keep - 1])) --keep;
  text.resize(keep);
}

}  // namespace

std::u16string ClickedCellText(const ResultList& list, int64_t position, int column) {
  if (position < 0 || static_cast<uint64_t>(position) >= list.VisibleCount()) return {};
  if (column < 0 || static_cast<size_t>(column) >= list.Columns().size()) return {};
  std::u16string text = list.CellText(static_cast<size_t>(position), static_cast<size_t>(column));
  CutTo(text, kMaxClickedCellLength);
  return text;
}

std::u16string CopyRowsText(const ResultList& list, std::span<const size_t> selectedPositions) {
  const size_t columns = list.Columns().size();
  std::u16string text;
  for (size_t position : selectedPositions) {
    if (position >= list.VisibleCount()) continue;
    for (size_t column = 1; column < columns; ++column) {
      text += list.CellText(position, column);
      text += u'\t';
      // These breaks only stop building once the text is past the cap; the final CutTo trims the
      // overshoot.
      if (text.size() > kMaxCopiedRowsLength) break;
    }
    text += u'\n';
    if (text.size() > kMaxCopiedRowsLength) break;
  }
  CutTo(text, kMaxCopiedRowsLength);
  return text;
}

}  // namespace torv::shell
