#include "document/result_list.h"

#include <algorithm>

#include "document/text.h"

namespace torv {

namespace {
constexpr size_t kMaxFilterLength = 1023;
constexpr size_t kWideListRows = 2000;
constexpr int kWideLastColumn = 600;
}  // namespace

// ---- RowStore --------------------------------------------------------------

std::u16string_view RowStore::Text(size_t row, size_t column) const {
  if (column == 0 || column > CellCount(row)) return {};
  const size_t cell = rowCells_[row] + column - 1;
  return std::u16string_view(pool_).substr(cellStart_[cell], cellEnd_[cell] - cellStart_[cell]);
}

bool RowStore::Contains(size_t row, std::u16string_view foldedNeedle) const {
  const std::u16string_view folded(folded_);
  for (size_t cell = rowCells_[row]; cell < rowCells_[row + 1]; ++cell) {
    const auto text = folded.substr(cellStart_[cell], cellEnd_[cell] - cellStart_[cell]);
    if (text.find(foldedNeedle) != std::u16string_view::npos) return true;
  }
  return false;
}

void RowStore::BeginRow(int32_t index) { indexes_.push_back(index); }

void RowStore::AddCell(std::u16string_view text) {
  cellStart_.push_back(pool_.size());
  pool_.append(text);
  for (char16_t c : text) folded_.push_back(FoldCase(c));
  cellEnd_.push_back(pool_.size());
}

void RowStore::EndRow() { rowCells_.push_back(static_cast<uint32_t>(cellStart_.size())); }

void RowStore::Append(int32_t index, std::initializer_list<std::u16string_view> texts) {
  BeginRow(index);
  for (auto t : texts) AddCell(t);
  EndRow();
}

void RowStore::Append(int32_t index, const std::vector<std::u16string>& texts) {
  BeginRow(index);
  for (const auto& t : texts) AddCell(t);
  EndRow();
}

void RowStore::SetText(size_t row, size_t column, std::u16string_view text) {
  if (row >= RowCount() || column == 0 || column > CellCount(row)) return;
  const size_t cell = rowCells_[row] + column - 1;
  // The new text goes to the end of the pool; the old slice is simply left.
  cellStart_[cell] = pool_.size();
  pool_.append(text);
  for (char16_t c : text) folded_.push_back(FoldCase(c));
  cellEnd_[cell] = pool_.size();
}

void RowStore::SetField(size_t row, size_t column, const CellField& field) {
  const FieldEntry entry{static_cast<uint32_t>(row), static_cast<uint32_t>(column), field};
  auto it = std::lower_bound(fields_.begin(), fields_.end(), entry, [](const FieldEntry& a, const FieldEntry& b) {
    return a.row != b.row ? a.row < b.row : a.column < b.column;
  });
  if (it != fields_.end() && it->row == entry.row && it->column == entry.column)
    it->field = field;
  else
    fields_.insert(it, entry);
}

const CellField* RowStore::Field(size_t row, size_t column) const {
  auto it = std::lower_bound(fields_.begin(), fields_.end(), std::pair<size_t, size_t>(row, column),
                             [](const FieldEntry& a, const std::pair<size_t, size_t>& key) {
                               return a.row != key.first ? a.row < key.first : a.column < key.second;
                             });
  if (it == fields_.end() || it->row != row || it->column != column) return nullptr;
  return &it->field;
}

void RowStore::Clear() {
  indexes_.clear();
  rowCells_.assign(1, 0);
  cellStart_.clear();
  cellEnd_.clear();
  pool_.clear();
  folded_.clear();
  fields_.clear();
}

// ---- ResultList ------------------------------------------------------------

void ResultList::SetColumns(std::vector<Column> columns) { columns_ = std::move(columns); }

void ResultList::AddColumn(std::u16string title, int width) { columns_.push_back({std::move(title), width}); }

void ResultList::SetColumnWidth(size_t column, int width) {
  if (column < columns_.size()) columns_[column].width = width;
}

bool ResultList::Matches(size_t storeRow) const {
  return foldedFilter_.empty() || store_.Contains(storeRow, foldedFilter_);
}

void ResultList::Show(size_t storeRow) {
  if (Matches(storeRow)) visible_.push_back(static_cast<uint32_t>(storeRow));
}

size_t ResultList::AddRow(int32_t index, std::initializer_list<std::u16string_view> texts) {
  store_.Append(index, texts);
  Show(store_.RowCount() - 1);
  return store_.RowCount() - 1;
}

size_t ResultList::AddRowN(int32_t index, const std::vector<std::u16string>& texts) {
  store_.Append(index, texts);
  Show(store_.RowCount() - 1);
  return store_.RowCount() - 1;
}

void ResultList::SetFilter(std::u16string_view filter) {
  filter_ = std::u16string(filter.substr(0, kMaxFilterLength));
  foldedFilter_ = FoldCase(filter_);
}

size_t ResultList::Refilter() {
  visible_.clear();
  for (size_t row = 0; row < store_.RowCount(); ++row) Show(row);
  if (visible_.size() > kWideListRows && !columns_.empty()) columns_.back().width = kWideLastColumn;
  return visible_.size();
}

void ResultList::Sort(size_t column, SortDirection direction) {
  const auto key = [&](uint32_t row) -> std::u16string {
    return column == 0 ? Dec(store_.Index(row)) : std::u16string(store_.Text(row, column));
  };
  if (column == 0) {
    std::vector<std::pair<std::u16string, uint32_t>> keyed;
    keyed.reserve(visible_.size());
    for (uint32_t row : visible_) keyed.emplace_back(key(row), row);
    std::stable_sort(keyed.begin(), keyed.end(), [&](const auto& a, const auto& b) {
      return direction == SortDirection::Ascending ? a.first < b.first : b.first < a.first;
    });
    for (size_t i = 0; i < keyed.size(); ++i) visible_[i] = keyed[i].second;
  } else {
    std::stable_sort(visible_.begin(), visible_.end(), [&](uint32_t a, uint32_t b) {
      const auto ta = store_.Text(a, column);
      const auto tb = store_.Text(b, column);
      return direction == SortDirection::Ascending ? ta < tb : tb < ta;
    });
  }
  sortedColumn_ = static_cast<int>(column);
}

std::u16string ResultList::CellText(size_t position, size_t column) const {
  if (position >= visible_.size()) return {};
  const uint32_t row = visible_[position];
  if (column == 0) return Dec(store_.Index(row));
  return std::u16string(store_.Text(row, column));
}

int64_t ResultList::PositionOfIndex(int32_t index) const {
  for (size_t i = 0; i < visible_.size(); ++i)
    if (store_.Index(visible_[i]) == index) return static_cast<int64_t>(i);
  return -1;
}

int64_t ResultList::StoreRowOfIndex(int32_t index) const {
  for (size_t i = 0; i < store_.RowCount(); ++i)
    if (store_.Index(i) == index) return static_cast<int64_t>(i);
  return -1;
}

void ResultList::Clear() {
  columns_.clear();
  store_.Clear();
  visible_.clear();
  sortedColumn_ = -1;
}

}  // namespace torv
