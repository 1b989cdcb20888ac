/*
 * Implements the window-free hex editor. It formats 76-cell row texts straight from a FileImage
 * and keeps the view state: the top row, a caret held as a visible row plus a cell column, and a
 * drag selection in absolute rows. Keys, typed characters, mouse cells and Goto text all become
 * changes to that state. Scroll, Wheel and JumpTo move the top row through SetTopRow, which clamps
 * to MaxTopRow and returns whether a full repaint is due. rowCount_ is cached, so Bind must run
 * after the FileImage's bytes change. A typed digit writes one byte and records its old and new
 * values in the history; key presses, clicks, jumps and rebinding end the typing run first.
 */
#include "hexedit/portable/hex_model.h"

#include <algorithm>
#include <cstdio>

namespace torv::hex {

namespace {

constexpr char16_t kHexDigits[] = u"0123456789ABCDEF";
// GotoTarget parses only this many leading characters of the Goto text; anything after them is
// ignored rather than refused.
constexpr size_t kGotoMaxCharacters = 19;

// Returns -1 for any non-hex character; callers test for >= 0.
int HexDigitValue(char16_t c) {
  if (c >= u'0' && c <= u'9') return c - u'0';
  if (c >= u'a' && c <= u'f') return c - u'a' + 10;
  if (c >= u'A' && c <= u'F') return c - u'A' + 10;
  return -1;
}

// The "%X" reading of the Goto box, refusing values above 32 bits instead of
// wrapping them: blanks, an optional 0x, then hex digits up to the first other
// character; no digits reads as 0. A sign is refused.
std::optional<uint32_t> ParseGotoNumber(std::u16string_view text) {
  size_t i = 0;
  while (i < text.size() && (text[i] == u' ' || text[i] == u'\t')) ++i;
  if (i < text.size() && (text[i] == u'-' || text[i] == u'+')) return std::nullopt;
  // "0x" is skipped only when a hex digit follows it. So "0x" alone reads the 0, stops at the x
  // and yields 0.
  if (i + 2 < text.size() && text[i] == u'0' && (text[i + 1] == u'x' || text[i + 1] == u'X') &&
      HexDigitValue(text[i + 2]) >= 0)
    i += 2;
  uint64_t value = 0;
  for (; i < text.size() && HexDigitValue(text[i]) >= 0; ++i) {
    value = (value << 4) | static_cast<uint64_t>(HexDigitValue(text[i]));
    // Checked after every digit: the value is at most 0xFFFFFFFF before the shift, so the 64-bit
    // shift cannot overflow. For example, "100000000" (nine digits) reaches 0x100000000 and is
    // refused, while leading zeros as in "000000001" are accepted.
    if (value > 0xFFFFFFFFull) return std::nullopt;
  }
  return static_cast<uint32_t>(value);
}

}  // namespace

// Cells 10, 13, 16 and so on fall between bytes, so byte k takes cells 11 + 3k and 12 + 3k. Cell
// 11 gives (11 - 1) % 3 = 1, not a separator; cell 13 gives 0, a separator.
bool IsSeparator(int column) { return column >= 1 && (column - 1) % 3 == 0; }

bool ShowsAsCharacter(uint8_t byte) { return (byte >= 0x20 && byte <= 0x7E) || byte >= 0xA0; }

// "OOOOOOOO: " then " HH" per byte, two blanks and a character per byte,
// written in place: the view paints every visible row on each repaint.
std::u16string RowText(const FileImage& image, uint64_t row) {
  constexpr size_t kOffsetDigits = 8;
  constexpr size_t kFirstByteCell = kOffsetDigits + 2;
  // 76 - 16 = 60, the same cell as kCharacterArea.
  constexpr size_t kFirstCharacterCell = kRowCells - kBytesPerRow;
  std::u16string text(kRowCells, u' ');
  const uint64_t first = row * kBytesPerRow;
  // Writes the offset's low 32 bits, most significant nibble first: first = 0x12340 gives
  // "00012340".
  for (size_t i = 0; i < kOffsetDigits; ++i) text[i] = kHexDigits[(first >> (4 * (kOffsetDigits - 1 - i))) & 0xF];
  text[kOffsetDigits] = u':';
  // Rows at or past the end read zero bytes and keep their blanks. In a 20-byte file, row 1 starts
  // at 16 and shows 4 bytes.
  const uint64_t available = first < image.Size() ? std::min<uint64_t>(kBytesPerRow, image.Size() - first) : 0;
  const std::span<const uint8_t> bytes = image.Bytes(first, available);
  for (size_t k = 0; k < bytes.size(); ++k) {
    const uint8_t byte = bytes[k];
    // Byte k's high nibble lands on 11 + 3k and its low nibble on 12 + 3k, so byte 15's low nibble
    // is cell 57, kLastColumn.
    text[kFirstByteCell + 3 * k + 1] = kHexDigits[byte >> 4];
    text[kFirstByteCell + 3 * k + 2] = kHexDigits[byte & 0xF];
    // The byte is used directly as a code point in U+0000..U+00FF.
    text[kFirstCharacterCell + k] = ShowsAsCharacter(byte) ? static_cast<char16_t>(byte) : u'.';
  }
  return text;
}

// Bind runs first so that JumpTo sees the row count. The view is still 1 row high at this point,
// so the target row can become the top row.
HexModel::HexModel(FileImage* image, uint32_t startOffset) {
  Bind(image);
  JumpTo(startOffset);
}

void HexModel::Bind(FileImage* image) {
  // Ends the typing run so that a digit typed after a rebind starts a new history step.
  if (history_) history_->EndTyping();
  image_ = image;
  // Integer division, yet the top row and the caret's absolute row may reach rowCount_ itself.
  // This keeps a partial last row reachable, e.g. bytes 32..39 of a 40-byte file in row 2.
  rowCount_ = Size() / kBytesPerRow;
  topRow_ = std::min(topRow_, MaxTopRow());
  // topRow_ is already at most MaxTopRow, which is at most rowCount_, so the subtraction cannot
  // wrap.
  caretRow_ = static_cast<int>(std::min<uint64_t>(static_cast<uint64_t>(caretRow_), rowCount_ - topRow_));
  selection_.startRow = std::min(selection_.startRow, rowCount_);
  selection_.endRow = std::min(selection_.endRow, rowCount_);
}

// An absent or unloaded image counts as empty, which gives a row count of 0.
uint32_t HexModel::Size() const { return image_ && image_->Loaded() ? image_->Size() : 0; }

void HexModel::SetViewSize(int visibleColumns, int visibleRows) {
  visibleColumns_ = std::max(visibleColumns, 1);
  visibleRows_ = std::max(visibleRows, 1);
  if (caretColumn_ == 0) caretColumn_ = kFirstColumn;
  // A taller view lowers MaxTopRow, so the top row is clamped again.
  topRow_ = std::min(topRow_, MaxTopRow());
}

uint64_t HexModel::MaxTopRow() const {
  // A scroll bar with range 0..rowCount and page V - 1 stops at rowCount - (page - 1).
  const uint64_t page = static_cast<uint64_t>(std::max(visibleRows_ - 1, 0));
  // Example: 100 rows and 10 visible rows give page 9, lastPageRows 8 and a highest top row of 92.
  const uint64_t lastPageRows = page > 0 ? page - 1 : 0;
  return rowCount_ > lastPageRows ? rowCount_ - lastPageRows : 0;
}

bool HexModel::SetTopRow(int64_t row) {
  const uint64_t clamped =
      row < 0 ? 0 : std::min(static_cast<uint64_t>(row), MaxTopRow());
  const bool changed = clamped != topRow_;
  topRow_ = clamped;
  return changed;
}

bool HexModel::Scroll(ScrollRequest request, int64_t trackPosition) {
  const int64_t top = static_cast<int64_t>(topRow_);
  const int64_t page = visibleRows_ - 1;
  switch (request) {
    case ScrollRequest::LineUp: return SetTopRow(top - 1);
    case ScrollRequest::LineDown: return SetTopRow(top + 1);
    case ScrollRequest::PageUp: return SetTopRow(top - page);
    case ScrollRequest::PageDown: return SetTopRow(top + page);
    case ScrollRequest::Track: return SetTopRow(trackPosition);
    case ScrollRequest::Top: return SetTopRow(0);
    // Asks for rowCount_ and relies on SetTopRow to clamp that to MaxTopRow.
    case ScrollRequest::Bottom: return SetTopRow(static_cast<int64_t>(rowCount_));
    case ScrollRequest::EndScroll: return false;
  }
  return false;
}

bool HexModel::Wheel(int delta) {
  const int64_t top = static_cast<int64_t>(topRow_);
  // Only the sign of delta matters: a negative delta scrolls down 2 rows and any other value
  // scrolls up 2.
  return SetTopRow(delta < 0 ? top + 2 : top - 2);
}

void HexModel::StepOverSeparator() {
  if (IsSeparator(caretColumn_) && caretColumn_ < kLastColumn) ++caretColumn_;
}

void HexModel::NextLine() {
  ++caretRow_;
  if (caretRow_ >= visibleRows_) caretRow_ = 0;  // back to the top line, without scrolling
}

bool HexModel::PressKey(Key key) {
  if (history_) history_->EndTyping();
  // The lowest caret row that keys use: with 10 visible rows, the caret moves over rows 0..8 and
  // pressing past them scrolls.
  const int lastLine = std::max(visibleRows_ - 2, 0);
  switch (key) {
    case Key::Home:
      caretColumn_ = kFirstColumn;
      return false;
    case Key::End:
      caretColumn_ = kLastColumn;
      return false;
    case Key::Left:
      if (caretColumn_ > kFirstColumn) {
        caretColumn_ = std::max(caretColumn_ - 1, kFirstColumn);
        // Hops back over a separator: from 14 (byte 1's high nibble) the caret goes to 13, then to
        // 12.
        if (IsSeparator(caretColumn_)) caretColumn_ = std::max(caretColumn_ - 1, kFirstColumn);
        return false;
      }
      caretColumn_ = kLastColumn;
      if (topRow_ + static_cast<uint64_t>(caretRow_) > 0) {
        if (caretRow_ > 0) {
          --caretRow_;
          return false;
        }
        return Scroll(ScrollRequest::LineUp);
      }
      // Left on the first nibble of the file wraps round to the last line at the bottom of the
      // file.
      caretRow_ = lastLine;
      return Scroll(ScrollRequest::Bottom);
    case Key::Right:
      // Past the last byte cell of the row at rowCount_, Right wraps round to the file's first
      // nibble at the top.
      if (caretColumn_ >= kLastColumn - 1 && topRow_ + static_cast<uint64_t>(caretRow_) >= rowCount_) {
        caretColumn_ = kFirstColumn;
        caretRow_ = 0;
        return Scroll(ScrollRequest::Top);
      }
      if (caretColumn_ >= kLastColumn) {
        caretColumn_ = kFirstColumn;
        if (caretRow_ >= lastLine) return Scroll(ScrollRequest::LineDown);
        ++caretRow_;
        return false;
      }
      caretColumn_ = std::min(caretColumn_ + 1, kLastColumn);
      if (IsSeparator(caretColumn_)) caretColumn_ = std::min(caretColumn_ + 1, kLastColumn);
      return false;
    case Key::Up:
      if (caretRow_ > 0) {
        --caretRow_;
        return false;
      }
      return Scroll(ScrollRequest::LineUp);
    case Key::Down:
      if (caretRow_ >= lastLine) return Scroll(ScrollRequest::LineDown);
      caretRow_ = std::min(caretRow_ + 1, lastLine);
      return false;
    case Key::PageDown:
      // The first PageDown moves the caret to the last line; a second one scrolls a page.
      if (caretRow_ != lastLine) {
        caretRow_ = lastLine;
        return false;
      }
      return Scroll(ScrollRequest::PageDown);
    case Key::PageUp:
      if (caretRow_ != 0) {
        caretRow_ = 0;
        return false;
      }
      return Scroll(ScrollRequest::PageUp);
  }
  return false;
}

uint64_t HexModel::CaretOffset() const {
  const uint64_t row = topRow_ + static_cast<uint64_t>(caretRow_);
  // Example: absolute row 5, column 15 gives (15 - 11) / 3 = 1, so the offset is 81.
  return row * kBytesPerRow + static_cast<uint64_t>((caretColumn_ - kFirstColumn) / 3);
}

bool HexModel::WriteNibble(int digit, uint64_t nowMs) {
  if (!image_ || caretColumn_ < kFirstColumn || caretColumn_ > kLastColumn || IsSeparator(caretColumn_)) return false;
  const uint64_t offset = CaretOffset();
  // A caret past the end of the file writes nothing, and the caret stays where it is.
  if (offset >= Size()) return false;
  const uint8_t old = image_->U8(offset);
  // Example: old 0x3C with digit 7 gives 0x7C in the high nibble and 0x37 in the low one.
  const bool high = (caretColumn_ - kFirstColumn) % 3 == 0;
  const uint8_t value = high ? static_cast<uint8_t>((old & 0x0F) | (digit << 4))
                             : static_cast<uint8_t>((old & 0xF0) | digit);
  if (!image_->WriteLE(offset, 1, value)) return false;
  // Recorded only after the write succeeded; the time lets the history join quick runs of digits
  // into one step.
  if (history_) history_->Record(offset, {old}, {value}, StepInfo{{}, true, nowMs});
  return true;
}

TypedCharacter HexModel::TypeCharacter(char16_t c, uint64_t nowMs) {
  TypedCharacter result;
  const int digit = HexDigitValue(c);
  if (c == u'g' || c == u'G') {
    result.openGoto = true;
  } else if (digit >= 0) {
    // Saved before the caret advances so that the caller repaints the cell the digit went into.
    const int column = caretColumn_;
    const int row = caretRow_;
    if (WriteNibble(digit, nowMs)) {
      result.wrote = true;
      result.column = column;
      result.row = row;
      // From a high nibble the caret moves to the low one; from a low nibble it moves onto the
      // separator, which StepOverSeparator skips (12, 13, 14). After cell 57 it wraps to the next
      // line.
      ++caretColumn_;
      if (caretColumn_ > kLastColumn) {
        caretColumn_ = kFirstColumn;
        NextLine();
      }
    }
  } else if (c == u'\b') {
    // Moves back without erasing anything.
    if (caretColumn_ > kFirstColumn) {
      --caretColumn_;
      if (IsSeparator(caretColumn_)) --caretColumn_;
      caretColumn_ = std::max(caretColumn_, kFirstColumn);
    }
  } else if (c == u'\r') {
    caretColumn_ = kFirstColumn;
    NextLine();
  } else if (c == u'\n' || c == 0x1B) {
    result.beep = true;
  } else if (c == u'\t') {
    // Tab moves to the first byte of the next group of four, and from the
    // last group to the first byte of the next line, like Enter.
    const int byte = std::clamp((caretColumn_ - kFirstColumn) / 3, 0, kBytesPerRow - 1);
    // Example: caret on byte 5, group 1, so next is 8 and the caret goes to column 11 + 24 = 35.
    const int next = (byte / 4 + 1) * 4;
    if (next >= kBytesPerRow) {
      caretColumn_ = kFirstColumn;
      NextLine();
    } else {
      caretColumn_ = kFirstColumn + 3 * next;
    }
  }
  // Runs after every branch so that the caret never rests on a separator inside the hex area.
  StepOverSeparator();
  return result;
}

void HexModel::CaretFromPointer(int64_t cellX, int64_t cellY) {
  // A captured mouse reports coordinates outside the window, negative ones
  // included: the caret stays on the row text and on rows of the file.
  caretColumn_ = static_cast<int>(std::clamp<int64_t>(cellX, kFirstColumn, kRowCells - 1));
  const int64_t lastLine = std::max(visibleRows_ - 2, 0);
  // Keeps the caret on rows of the file; this is never negative because the top row is at most
  // rowCount_.
  const int64_t lastFileLine = static_cast<int64_t>(rowCount_ - topRow_);
  caretRow_ = static_cast<int>(std::clamp<int64_t>(cellY, 0, std::min(lastLine, lastFileLine)));
}

int HexModel::PointerByte() const {
  // Cell 60 + k maps to byte k, so cell 70 gives byte 10. Cells 58 and 59 divide to byte 15.
  if (caretColumn_ >= kCharacterArea) return std::min(caretColumn_ - kCharacterArea, kBytesPerRow - 1);
  return std::clamp((caretColumn_ - kFirstColumn) / 3, 0, kBytesPerRow - 1);
}

void HexModel::MouseDown(int64_t cellX, int64_t cellY) {
  if (history_) history_->EndTyping();
  CaretFromPointer(cellX, cellY);
  // A click on separator 13 moves the caret to 14, so the selection starts at byte 1.
  if (caretColumn_ - kFirstColumn < 48 && IsSeparator(caretColumn_)) ++caretColumn_;
  // Held as absolute rows so that the selection survives scrolling.
  selection_.startRow = selection_.endRow = topRow_ + static_cast<uint64_t>(caretRow_);
  selection_.startByte = selection_.endByte = PointerByte();
  hasSelection_ = true;
  dragging_ = true;
}

void HexModel::MouseMove(int64_t cellX, int64_t cellY) {
  if (!dragging_) return;
  CaretFromPointer(cellX, cellY);
  selection_.endRow = topRow_ + static_cast<uint64_t>(caretRow_);
  // The byte is taken before the separator step, so a drag over cell 13 ends the selection at byte
  // 0 while the caret shows on 14.
  selection_.endByte = PointerByte();
  if (caretColumn_ < kCharacterArea && IsSeparator(caretColumn_)) ++caretColumn_;
}

void HexModel::MouseUp(int64_t cellX, int64_t cellY) {
  if (!dragging_) return;
  CaretFromPointer(cellX, cellY);
  selection_.endRow = topRow_ + static_cast<uint64_t>(caretRow_);
  selection_.endByte = PointerByte();
  dragging_ = false;
}

std::optional<uint64_t> HexModel::GotoTarget(std::u16string_view text, bool isRva) const {
  if (text.empty()) return std::nullopt;
  const auto number = ParseGotoNumber(text.substr(0, kGotoMaxCharacters));
  if (!number) return std::nullopt;
  if (!isRva) return *number;
  // Without an image the number is used as an offset unchanged.
  return image_ ? RvaToOffset(*image_, *number) : uint64_t{*number};
}

bool HexModel::JumpTo(uint64_t offset) {
  if (history_) history_->EndTyping();
  // Example: 100 rows and 10 visible rows give a highest top row of 92. Offset 0x630 (row 99) then
  // puts row 92 on top, with caret row min(7, 8) = 7 and column 11.
  const uint64_t targetRow = std::min(offset / kBytesPerRow, rowCount_);
  const bool changed = SetTopRow(static_cast<int64_t>(std::min<uint64_t>(targetRow, INT64_MAX)));
  const uint64_t lastLine = static_cast<uint64_t>(std::max(visibleRows_ - 2, 0));
  caretRow_ = static_cast<int>(std::min(targetRow - topRow_, lastLine));
  caretColumn_ = kFirstColumn + 3 * static_cast<int>(offset % kBytesPerRow);
  return changed;
}

std::u16string HexModel::StatusText() const {
  const int x = (caretColumn_ - kFirstColumn) / 3;
  const uint64_t y = topRow_ + static_cast<uint64_t>(caretRow_);
  char text[96];
  std::snprintf(text, sizeof text, "X:%8.8d - Y:%8.8llu, Offset=0x%llX", x, static_cast<unsigned long long>(y),
                static_cast<unsigned long long>(static_cast<int64_t>(x) + static_cast<int64_t>(16 * y)));
  // snprintf writes ASCII only, so each char widens to one UTF-16 unit.
  return std::u16string(text, text + std::char_traits<char>::length(text));
}

std::optional<CellSpan> HexModel::SelectionCells(uint64_t row) const {
  if (!hasSelection_) return std::nullopt;
  const uint64_t low = std::min(selection_.startRow, selection_.endRow);
  const uint64_t high = std::max(selection_.startRow, selection_.endRow);
  if (row < low || row > high) return std::nullopt;
  const int first = std::min(selection_.startByte, selection_.endByte);
  const int last = std::max(selection_.startByte, selection_.endByte);
  // Bytes 2..4 give first 17 and count 8, which covers cells 17..24. Every covered row gets the
  // same byte range of the hex area.
  CellSpan span{kFirstColumn + 3 * first, 3 * (last - first) + 2};
  span.count = std::min(span.count, kRowCells - span.first);
  return span;
}

}  // namespace torv::hex
