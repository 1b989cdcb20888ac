// The model behind one report list: its columns, the RowStore (every row the
// view added, in file order), the filter text and the visible order that the
// filter and the column sort rebuild. A list control is only a window over
// VisibleCount() rows; filtering or sorting never re-parses the file.
#pragma once

#include <cstdint>
#include <cstddef>
#include <initializer_list>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "document/cell_field.h"

namespace torv {

struct Column {
  std::u16string title;
  int width = 0;
};

// Rows that a view does not store but describes: the list asks for a cell's
// text when it shows, filters, sorts or prints the row. Lists with a row per
// hit of a scan keep the hits as small records and use one of these, so a
// million rows cost the hits and nothing more.
class RowSource {
 public:
  virtual ~RowSource() = default;
  virtual size_t RowCount() const = 0;
  // Text columns of every row (columns 1..n).
  virtual size_t CellCount() const = 0;
  // Text of column `column` (1-based) of a row: a view of the source's own
  // memory or of `scratch`, valid until `scratch` changes.
  virtual std::u16string_view Text(size_t row, size_t column, std::u16string& scratch) const = 0;
  // Whether column `column` (0: any column) of a row contains the case-folded
  // needle; the default folds each text as it is read.
  virtual bool Contains(size_t row, size_t column, std::u16string_view foldedNeedle) const;
  // The code points of the widest text of a column over all rows, when the
  // source knows it without reading every row.
  virtual std::optional<size_t> WidestText(size_t column) const { return std::nullopt; }
};

// The rows behind a list: either rows that views added, their texts in one
// pool with a case-folded copy at the same positions for the filter, or a
// RowSource. A store may be given a budget of bytes: the row that would pass
// it is replaced by a last row saying that the list stops there, and later
// rows are dropped.
class RowStore {
 public:
  RowStore() = default;
  // A copy holds the stored rows but not a source: a source describes the
  // rows of the document that built it and cannot serve another.
  RowStore(const RowStore& other);
  RowStore& operator=(const RowStore& other);
  RowStore(RowStore&&) = default;
  RowStore& operator=(RowStore&&) = default;

  size_t RowCount() const { return source_ ? source_->RowCount() : indexes_.size(); }
  int32_t Index(size_t row) const { return source_ ? static_cast<int32_t>(row) : indexes_[row]; }
  size_t CellCount(size_t row) const {
    return source_ ? source_->CellCount() : rowCells_[row + 1] - rowCells_[row];
  }
  // Text of column `column` (1-based: column 0 is the index) or empty. For a
  // source-backed store the view lasts until the next call of Text.
  std::u16string_view Text(size_t row, size_t column) const;
  // The same, built in the caller's scratch: views of several cells at once.
  std::u16string_view Text(size_t row, size_t column, std::u16string& scratch) const;
  bool Contains(size_t row, std::u16string_view foldedNeedle) const;
  // The same test on one column's text only.
  bool ContainsIn(size_t row, size_t column, std::u16string_view foldedNeedle) const;

  // Appends a row; false when the budget stopped the list (the row is dropped).
  bool Append(int32_t index, std::initializer_list<std::u16string_view> texts);
  bool Append(int32_t index, const std::vector<std::u16string>& texts);
  void SetText(size_t row, size_t column, std::u16string_view text);
  // Room for `rows` more rows of `cellsPerRow` cells holding `characters`
  // more characters in all, for a view that knows its size in advance.
  void Reserve(size_t rows, size_t cellsPerRow, size_t characters);

  // Rows described by a source instead of stored; replaces what was stored.
  void SetSource(std::unique_ptr<RowSource> source);
  const RowSource* Source() const { return source_.get(); }

  // The field behind a cell, recorded by the view that added it.
  void SetField(size_t row, size_t column, const CellField& field);
  const CellField* Field(size_t row, size_t column) const;

  // Bytes the stored rows may take (capacity of the arrays), kept by Clear.
  void SetByteBudget(size_t bytes) { byteBudget_ = bytes; }
  size_t ByteBudget() const { return byteBudget_; }
  // Bytes held by the stored rows (0 for a source: its records are the view's).
  size_t StoredBytes() const;
  // True once the budget stopped the list.
  bool Stopped() const { return stopped_; }
  // Whether a stored text holds a code unit of 0x100 or more.
  bool HoldsWideText() const { return wideText_; }

  void Clear();

 private:
  void BeginRow(int32_t index);
  void AddCell(std::u16string_view text, size_t column);
  void EndRow();
  bool Admit(size_t cells, size_t characters);
  void Release();
  void NoteWidth(std::u16string_view text);

  std::vector<int32_t> indexes_;
  std::vector<uint32_t> rowCells_{0};  // per row: first cell; sentinel at the end
  std::vector<uint64_t> cellStart_;    // per cell: start in pool_
  std::vector<uint64_t> cellEnd_;
  std::u16string pool_;
  std::u16string folded_;  // pool_ folded for the filter, same positions
  struct FieldEntry {
    uint32_t row;
    uint32_t column;
    CellField field;
  };
  std::vector<FieldEntry> fields_;  // ordered by row
  std::unique_ptr<RowSource> source_;
  mutable std::u16string scratch_;  // the text of a source's cell
  size_t byteBudget_ = SIZE_MAX;
  bool stopped_ = false;
  bool wideText_ = false;
};

// The closing row of a list that its budget stopped.
inline constexpr std::u16string_view kRowLimitMember = u"Row limit reached:";
inline constexpr std::u16string_view kRowLimitComment =
    u"the rest of this list is not shown: it would take more memory than this file allows";

// What the two lists of a view may store together for a file of `fileSize`
// bytes: the upper list may take it all, the lower list what the upper one
// left, and a view that keeps the string scan beside its rows what the scan
// left. With the file itself, every node then stays within about twice the
// file's size plus 64 MB, whatever the file holds.
constexpr size_t ListByteBudget(uint64_t fileSize) { return static_cast<size_t>(fileSize / 2) + (size_t{40} << 20); }
// The least a list is given, so that a view can always say why it stopped.
inline constexpr size_t kLeastListBudget = size_t{1} << 20;
constexpr size_t ListBudgetBeside(uint64_t fileSize, size_t held) {
  const size_t whole = ListByteBudget(fileSize);
  return held + kLeastListBudget < whole ? whole - held : kLeastListBudget;
}

enum class SortDirection { Ascending, Descending };

class ResultList {
 public:
  // Columns: position 0 is "Indx".
  void SetColumns(std::vector<Column> columns);
  void AddColumn(std::u16string title, int width);
  const std::vector<Column>& Columns() const { return columns_; }
  void SetColumnWidth(size_t column, int width);

  // Adds a row (texts of columns 1..n; an empty text for a missing one) and
  // returns its position in the store, for attaching fields (kNotStored when
  // the list's budget dropped it; SetField ignores that position).
  size_t AddRow(int32_t index, std::initializer_list<std::u16string_view> texts);
  size_t AddRowN(int32_t index, const std::vector<std::u16string>& texts);
  // A braced list of texts lands here rather than in a vector of copies.
  size_t AddRowN(int32_t index, std::initializer_list<std::u16string_view> texts) { return AddRow(index, texts); }
  // Records the field behind a cell of a stored row.
  void SetField(size_t storeRow, size_t column, const CellField& field) { store_.SetField(storeRow, column, field); }

  // Filter text (at most 1023 characters kept); Refilter applies it.
  void SetFilter(std::u16string_view filter);
  const std::u16string& Filter() const { return filter_; }
  // Rebuilds the visible order from the store in file order; returns the
  // number of rows shown. More than 2000 rows widen the last column to 600.
  size_t Refilter();
  // Rebuilds the visible order in file order testing the filter against the
  // given columns only (every column when none is given), and numbers the
  // rows shown 0, 1, 2 ... in that order: each shown row's Indx becomes its
  // display number, a hidden row's -1. For lists whose rows stand for scan
  // results rather than structures. The last column is left alone.
  size_t RefillNumbered(std::initializer_list<size_t> searchedColumns);

  // Sorts the visible rows by a column's text, ordinal UTF-16 comparison.
  // False, with nothing changed, when the sort would need more memory than
  // the store's budget allows twice over (tens of millions of rows).
  bool Sort(size_t column, SortDirection direction);
  int SortedColumn() const { return sortedColumn_; }
  void SetSortedColumn(int column) { sortedColumn_ = column; }

  // Rows described by a source (RowStore::SetSource), shown in file order
  // through the filter.
  void SetSource(std::unique_ptr<RowSource> source);

  size_t VisibleCount() const { return allRows_ ? store_.RowCount() : visible_.size(); }
  size_t StoreRowAt(size_t position) const { return allRows_ ? position : visible_[position]; }
  // Cell text of a visible row; column 0 is the index in decimal.
  std::u16string CellText(size_t position, size_t column) const;
  // The same as a view of the store or of `scratch`, without a copy.
  std::u16string_view CellView(size_t position, size_t column, std::u16string& scratch) const;
  // The widest text of a column (1..n) over the visible rows, when the list
  // knows it without reading them: all rows of a source that knows its own.
  std::optional<size_t> WidestText(size_t column) const {
    return allRows_ && store_.Source() ? store_.Source()->WidestText(column) : std::nullopt;
  }
  int32_t IndexAt(size_t position) const { return RowIndex(StoreRowAt(position)); }
  // Visible position of the row whose index is `index`, or -1.
  int64_t PositionOfIndex(int32_t index) const;
  // Store row of the first row whose index is `index`, or -1.
  int64_t StoreRowOfIndex(int32_t index) const;
  // Type-ahead: the first visible position from `start` on (wrapping past the
  // end when `wrap`) whose column 0 text (the index in decimal) begins with
  // `typed`, or -1. The indexes are compared as numbers, so no row's text is
  // built, and a text that no number begins with reads no row at all.
  int64_t FindIndexPrefix(std::u16string_view typed, size_t start, bool wrap) const;

  static constexpr size_t kNotStored = SIZE_MAX;

  const RowStore& Store() const { return store_; }
  RowStore& MutableStore() { return store_; }
  void Clear();  // removes columns, rows, sort state; keeps the filter

 private:
  bool Matches(size_t storeRow) const;
  // The Indx of a store row: its display number after RefillNumbered.
  int32_t RowIndex(size_t storeRow) const { return numbered_ ? DisplayNumber(storeRow) : store_.Index(storeRow); }
  int32_t DisplayNumber(size_t storeRow) const;
  void Show(size_t storeRow);
  // Makes the visible order an explicit array (it was "every row").
  void ListVisibleRows();
  void ShowAllRows();

  std::vector<Column> columns_;
  RowStore store_;
  std::u16string filter_;
  std::u16string foldedFilter_;
  // The visible order: every store row in file order while allRows_ (no
  // array is kept: a million rows shown cost nothing), else visible_.
  bool allRows_ = true;
  std::vector<uint32_t> visible_;
  // After RefillNumbered a row's Indx is its position among the rows shown
  // then, in file order: every row, or numberedRows_ (ascending store rows),
  // or visible_ itself while it has not been sorted since.
  bool numbered_ = false;
  bool numberedAll_ = false;
  std::vector<uint32_t> numberedRows_;
  bool sortedSinceNumbering_ = false;
  int sortedColumn_ = -1;
};

}  // namespace torv
