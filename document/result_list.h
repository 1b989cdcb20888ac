// The model behind one report list: its columns, the RowStore (every row the
// view added, in file order), the filter text and the visible order that the
// filter and the column sort rebuild. A list control is only a window over
// VisibleCount() rows; filtering or sorting never re-parses the file.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

#include "document/cell_field.h"

namespace torv {

struct Column {
  std::u16string title;
  int width = 0;
};

// Cell text storage for many rows: all texts live in one pool, each cell a
// [start, end) slice of it, with a case-folded copy of the pool at the same
// positions for the filter.
class RowStore {
 public:
  size_t RowCount() const { return indexes_.size(); }
  int32_t Index(size_t row) const { return indexes_[row]; }
  size_t CellCount(size_t row) const { return rowCells_[row + 1] - rowCells_[row]; }
  // Text of column `column` (1-based: column 0 is the index) or empty.
  std::u16string_view Text(size_t row, size_t column) const;
  bool Contains(size_t row, std::u16string_view foldedNeedle) const;
  // The same test on one column's text only.
  bool ContainsIn(size_t row, size_t column, std::u16string_view foldedNeedle) const;

  void Append(int32_t index, std::initializer_list<std::u16string_view> texts);
  void Append(int32_t index, const std::vector<std::u16string>& texts);
  void SetText(size_t row, size_t column, std::u16string_view text);
  // Room for `rows` more rows of `cellsPerRow` cells holding `characters`
  // more characters in all, for a view that knows its size in advance.
  void Reserve(size_t rows, size_t cellsPerRow, size_t characters);

  // The field behind a cell, recorded by the view that added it.
  void SetField(size_t row, size_t column, const CellField& field);
  const CellField* Field(size_t row, size_t column) const;

  void Clear();

 private:
  void BeginRow(int32_t index);
  void AddCell(std::u16string_view text, size_t column);
  void EndRow();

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
};

enum class SortDirection { Ascending, Descending };

class ResultList {
 public:
  // Columns: position 0 is "Indx".
  void SetColumns(std::vector<Column> columns);
  void AddColumn(std::u16string title, int width);
  const std::vector<Column>& Columns() const { return columns_; }
  void SetColumnWidth(size_t column, int width);

  // Adds a row (texts of columns 1..n; an empty text for a missing one) and
  // returns its position in the store, for attaching fields.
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
  void Sort(size_t column, SortDirection direction);
  int SortedColumn() const { return sortedColumn_; }
  void SetSortedColumn(int column) { sortedColumn_ = column; }

  size_t VisibleCount() const { return visible_.size(); }
  size_t StoreRowAt(size_t position) const { return visible_[position]; }
  // Cell text of a visible row; column 0 is the index in decimal.
  std::u16string CellText(size_t position, size_t column) const;
  int32_t IndexAt(size_t position) const { return RowIndex(visible_[position]); }
  // Visible position of the row whose index is `index`, or -1.
  int64_t PositionOfIndex(int32_t index) const;
  // Store row of the first row whose index is `index`, or -1.
  int64_t StoreRowOfIndex(int32_t index) const;

  const RowStore& Store() const { return store_; }
  RowStore& MutableStore() { return store_; }
  void Clear();  // removes columns, rows, sort state; keeps the filter

 private:
  bool Matches(size_t storeRow) const;
  // The Indx of a store row: its display number after RefillNumbered.
  int32_t RowIndex(size_t storeRow) const {
    return storeRow < displayIndex_.size() ? displayIndex_[storeRow] : store_.Index(storeRow);
  }
  void Show(size_t storeRow);

  std::vector<Column> columns_;
  RowStore store_;
  std::u16string filter_;
  std::u16string foldedFilter_;
  std::vector<uint32_t> visible_;
  std::vector<int32_t> displayIndex_;  // per store row, set by RefillNumbered
  int sortedColumn_ = -1;
};

}  // namespace torv
