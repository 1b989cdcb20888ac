// A list: its columns, the filter over the row store, the visible order and
// the row numbers shown; sorting lives in list_sort.cpp, the store in
// row_store.cpp.
#include "document/result_list.h"

#include <algorithm>
#include <array>

#include "document/text.h"

namespace torv {

namespace {
constexpr size_t kMaxFilterLength = 1023;
constexpr size_t kWideListRows = 2000;
constexpr int kWideLastColumn = 600;
}  // namespace

void ResultList::SetColumns(std::vector<Column> columns) { columns_ = std::move(columns); }

void ResultList::AddColumn(std::u16string title, int width) { columns_.push_back({std::move(title), width}); }

void ResultList::SetColumnWidth(size_t column, int width) {
  if (column < columns_.size()) columns_[column].width = width;
}

bool ResultList::Matches(size_t storeRow) const {
  return foldedFilter_.empty() || store_.Contains(storeRow, foldedFilter_);
}

void ResultList::ListVisibleRows() {
  if (!allRows_) return;
  allRows_ = false;
  visible_.clear();
  visible_.reserve(store_.RowCount());
  for (size_t row = 0; row < store_.RowCount(); ++row) visible_.push_back(static_cast<uint32_t>(row));
}

void ResultList::ShowAllRows() {
  allRows_ = true;
  visible_.clear();
}

// Called for the row just stored: while nothing is filtered out the list
// shows every row without an array.
void ResultList::Show(size_t storeRow) {
  if (allRows_ && foldedFilter_.empty()) return;
  if (allRows_) {
    // Rows stored before this one were shown; the array starts with them.
    allRows_ = false;
    visible_.clear();
    for (size_t row = 0; row < storeRow; ++row) visible_.push_back(static_cast<uint32_t>(row));
  }
  if (Matches(storeRow)) visible_.push_back(static_cast<uint32_t>(storeRow));
}

size_t ResultList::AddRow(int32_t index, std::initializer_list<std::u16string_view> texts) {
  const size_t before = store_.RowCount();
  const bool stored = store_.Append(index, texts);
  // The closing row of a stopped list is shown like any other.
  if (store_.RowCount() > before) Show(store_.RowCount() - 1);
  return stored ? store_.RowCount() - 1 : kNotStored;
}

size_t ResultList::AddRowN(int32_t index, const std::vector<std::u16string>& texts) {
  const size_t before = store_.RowCount();
  const bool stored = store_.Append(index, texts);
  if (store_.RowCount() > before) Show(store_.RowCount() - 1);
  return stored ? store_.RowCount() - 1 : kNotStored;
}

void ResultList::SetSource(std::unique_ptr<RowSource> source) {
  store_.SetSource(std::move(source));
  numbered_ = false;
  if (foldedFilter_.empty()) {
    ShowAllRows();
    return;
  }
  allRows_ = false;
  visible_.clear();
  for (size_t row = 0; row < store_.RowCount(); ++row)
    if (Matches(row)) visible_.push_back(static_cast<uint32_t>(row));
}

void ResultList::SetFilter(std::u16string_view filter) {
  filter_ = std::u16string(filter.substr(0, kMaxFilterLength));
  foldedFilter_ = FoldCase(filter_);
}

size_t ResultList::Refilter() {
  numbered_ = false;
  if (foldedFilter_.empty()) {
    ShowAllRows();
  } else {
    allRows_ = false;
    visible_.clear();
    for (size_t row = 0; row < store_.RowCount(); ++row)
      if (Matches(row)) visible_.push_back(static_cast<uint32_t>(row));
  }
  if (VisibleCount() > kWideListRows && !columns_.empty()) columns_.back().width = kWideLastColumn;
  return VisibleCount();
}

size_t ResultList::RefillNumbered(std::initializer_list<size_t> searchedColumns) {
  numbered_ = true;
  sortedSinceNumbering_ = false;
  std::vector<uint32_t>().swap(numberedRows_);
  if (foldedFilter_.empty()) {
    numberedAll_ = true;
    ShowAllRows();
    return VisibleCount();
  }
  numberedAll_ = false;
  const auto matches = [&](size_t row) {
    if (searchedColumns.size() == 0) return store_.Contains(row, foldedFilter_);
    for (size_t column : searchedColumns)
      if (store_.ContainsIn(row, column, foldedFilter_)) return true;
    return false;
  };
  allRows_ = false;
  visible_.clear();
  for (size_t row = 0; row < store_.RowCount(); ++row)
    if (matches(row)) visible_.push_back(static_cast<uint32_t>(row));
  return visible_.size();
}

// The rows shown by the last RefillNumbered are in ascending store order, so
// a row's display number is its rank among them.
int32_t ResultList::DisplayNumber(size_t storeRow) const {
  if (numberedAll_) return static_cast<int32_t>(storeRow);
  const std::vector<uint32_t>& shown = sortedSinceNumbering_ ? numberedRows_ : visible_;
  const auto it = std::lower_bound(shown.begin(), shown.end(), static_cast<uint32_t>(storeRow));
  if (it == shown.end() || *it != storeRow) return -1;
  return static_cast<int32_t>(it - shown.begin());
}

std::u16string ResultList::CellText(size_t position, size_t column) const {
  std::u16string scratch;
  const std::u16string_view text = CellView(position, column, scratch);
  return text.data() == scratch.data() ? std::move(scratch) : std::u16string(text);
}

std::u16string_view ResultList::CellView(size_t position, size_t column, std::u16string& scratch) const {
  if (position >= VisibleCount()) return {};
  const size_t row = StoreRowAt(position);
  if (column == 0) {
    scratch.clear();
    AppendDec(scratch, RowIndex(row));
    return scratch;
  }
  return store_.Text(row, column, scratch);
}

int64_t ResultList::PositionOfIndex(int32_t index) const {
  for (size_t i = 0; i < VisibleCount(); ++i)
    if (RowIndex(StoreRowAt(i)) == index) return static_cast<int64_t>(i);
  return -1;
}

int64_t ResultList::StoreRowOfIndex(int32_t index) const {
  for (size_t i = 0; i < store_.RowCount(); ++i)
    if (RowIndex(i) == index) return static_cast<int64_t>(i);
  return -1;
}

void ResultList::Clear() {
  columns_.clear();
  store_.Clear();
  ShowAllRows();
  std::vector<uint32_t>().swap(visible_);
  numbered_ = numberedAll_ = sortedSinceNumbering_ = false;
  std::vector<uint32_t>().swap(numberedRows_);
  sortedColumn_ = -1;
}

}  // namespace torv
