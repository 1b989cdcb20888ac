// The hex editor without its window: the row texts, the caret, the selection,
// scrolling, nibble writes and the Goto target. The window only measures the
// font, turns messages into these calls and paints what they describe.
//
// The model reads and writes the Document's FileImage object itself (never a
// copy of its byte pointer), so an open or a Refresh that replaces the bytes
// never leaves it reading freed memory: Bind() afterwards recomputes the row
// count and clamps the caret, and every read and write goes through the
// FileImage's checked accessors.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "document/edit_history.h"
#include "document/file_image.h"

namespace torv::hex {

inline constexpr int kRowCells = 76;      // character cells of one row text
inline constexpr int kFirstColumn = 11;   // high nibble of byte 0
inline constexpr int kLastColumn = 57;    // low nibble of byte 15
inline constexpr int kCharacterArea = 60; // first cell of the character column
inline constexpr int kBytesPerRow = 16;

// Cells 10, 13, 16, ... separate the bytes (cell c when c - 1 is divisible by 3).
bool IsSeparator(int column);
// The one rule for which bytes show as characters, the same on every
// platform: a byte read as U+0000..U+00FF that is a space, letter, digit or
// punctuation (0x20..0x7E and 0xA0..0xFF); anything else shows as ".".
bool ShowsAsCharacter(uint8_t byte);
// The 76-cell text of a row: "%08X: ", 16 x "%3.2X", two spaces and the 16
// characters. Bytes at or after the end of the file are blanks in both areas.
std::u16string RowText(const FileImage& image, uint64_t row);

struct Selection {
  uint64_t startRow = 0, endRow = 0;  // absolute row indices
  int startByte = 0, endByte = 0;     // byte within the row, 0..15
};

// The cells of a row's text that the selection highlight covers.
struct CellSpan {
  int first = 0;
  int count = 0;
};

enum class Key { Home, End, Left, Right, Up, Down, PageUp, PageDown };
enum class ScrollRequest { LineUp, LineDown, PageUp, PageDown, Track, Top, Bottom, EndScroll };

// What a typed character did.
struct TypedCharacter {
  bool wrote = false;      // a nibble was written into the FileImage
  int column = 0;          // the cell the digit was drawn in (when wrote)
  int row = 0;             // visible row of that cell
  bool openGoto = false;   // g or G
  bool beep = false;       // line feed or Escape
  bool scrolled = false;
};

class HexModel {
 public:
  // Binds to a document's FileImage (which may be empty) and shows the row of
  // `startOffset` at the top with the caret on its byte.
  HexModel(FileImage* image, uint32_t startOffset);

  // Re-reads the size after the FileImage changed (open, Refresh): clamps the
  // top row, caret and selection to the new file.
  void Bind(FileImage* image);
  const FileImage* Image() const { return image_; }
  // The document's edit history that typed digits are recorded in (may be null).
  void SetHistory(EditHistory* history) { history_ = history; }
  uint32_t Size() const;
  uint64_t RowCount() const { return rowCount_; }  // size / 16: the scroll range's maximum

  // The client area in character cells (each at least 1).
  void SetViewSize(int visibleColumns, int visibleRows);
  int VisibleRows() const { return visibleRows_; }
  int VisibleColumns() const { return visibleColumns_; }
  // The highest top row the scroll bar allows: range 0..rowCount, page V - 1.
  uint64_t MaxTopRow() const;

  uint64_t TopRow() const { return topRow_; }
  int CaretColumn() const { return caretColumn_; }
  int CaretRow() const { return caretRow_; }
  const Selection& CurrentSelection() const { return selection_; }
  bool Dragging() const { return dragging_; }

  // Keys and characters; true when the top row changed (repaint everything).
  bool PressKey(Key key);
  // A typed digit is a step of the history (when one is set); digits typed
  // within a second at adjacent bytes join one step. `nowMs`: any monotonic
  // millisecond clock. A key, a click or a jump ends the typing run.
  TypedCharacter TypeCharacter(char16_t c, uint64_t nowMs = 0);
  bool Scroll(ScrollRequest request, int64_t trackPosition = 0);
  bool Wheel(int delta);
  // Mouse messages with client coordinates in cells (x / charWidth, y /
  // lineHeight, negative while a captured mouse is left or above the window).
  void MouseDown(int64_t cellX, int64_t cellY);
  void MouseMove(int64_t cellX, int64_t cellY);
  void MouseUp(int64_t cellX, int64_t cellY);

  // The Goto dialog: the file offset for the typed text, or nothing when the
  // text is empty, too long or above 32 bits. An RVA goes through RvaToOffset.
  std::optional<uint64_t> GotoTarget(std::u16string_view text, bool isRva) const;
  // Brings the target's row to the top as far as the scroll range allows and
  // puts the caret on the target byte's high nibble. True when topRow changed.
  bool JumpTo(uint64_t offset);

  // "X:%8.8d - Y:%8.8d, Offset=0x%X" for the status bar.
  std::u16string StatusText() const;
  // The highlight of a visible row, when the selection covers it.
  std::optional<CellSpan> SelectionCells(uint64_t row) const;
  // The row text of a visible row (absolute index).
  std::u16string Row(uint64_t row) const { return image_ ? RowText(*image_, row) : std::u16string(); }
  // File offset of the byte under the caret (which may lie past the file).
  uint64_t CaretOffset() const;

 private:
  bool SetTopRow(int64_t row);
  void CaretFromPointer(int64_t cellX, int64_t cellY);
  int PointerByte() const;
  void StepOverSeparator();
  void NextLine();
  bool WriteNibble(int digit, uint64_t nowMs);

  FileImage* image_ = nullptr;
  EditHistory* history_ = nullptr;
  uint64_t rowCount_ = 0;
  int visibleColumns_ = 1;
  int visibleRows_ = 1;
  uint64_t topRow_ = 0;
  int caretColumn_ = kFirstColumn;
  int caretRow_ = 0;
  Selection selection_;
  bool hasSelection_ = false;  // nothing is highlighted before the first click
  bool dragging_ = false;
};

}  // namespace torv::hex
