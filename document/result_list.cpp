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

namespace {

// Sorting a million rows by text must stay interactive. Comparing texts that
// lie scattered in the pool is slow, so the sort works on packed integers:
// three code units per 64-bit word (each as unit + 1 in 21 bits, 0 after the
// end, which keeps the ordinal order exact), refining runs of equal words
// with the next three units until the texts differ or end.
constexpr size_t kUnitsPerWord = 3;

struct SortKey {
  uint64_t word;
  std::u16string_view text;
  uint32_t row;
};

uint64_t PackedWord(std::u16string_view text, size_t depth) {
  uint64_t word = 0;
  for (size_t i = 0; i < kUnitsPerWord; ++i) {
    const size_t at = depth * kUnitsPerWord + i;
    word = (word << 21) | (at < text.size() ? uint64_t{text[at]} + 1 : 0);
  }
  return word;
}

void SortKeys(std::vector<SortKey>& keys, bool ascending) {
  struct Run {
    size_t begin, end, depth;
  };
  const auto before = [ascending](const SortKey& a, const SortKey& b) {
    return ascending ? a.word < b.word : b.word < a.word;
  };
  std::vector<Run> runs{{0, keys.size(), 0}};
  while (!runs.empty()) {
    const Run run = runs.back();
    runs.pop_back();
    const auto first = keys.begin() + static_cast<std::ptrdiff_t>(run.begin);
    const auto last = keys.begin() + static_cast<std::ptrdiff_t>(run.end);
    std::stable_sort(first, last, before);  // equal texts keep their current order
    for (size_t i = run.begin; i < run.end;) {
      size_t j = i + 1;
      bool longer = keys[i].text.size() > (run.depth + 1) * kUnitsPerWord;
      for (; j < run.end && keys[j].word == keys[i].word; ++j)
        longer = longer || keys[j].text.size() > (run.depth + 1) * kUnitsPerWord;
      if (j - i > 1 && longer) {
        for (size_t k = i; k < j; ++k) keys[k].word = PackedWord(keys[k].text, run.depth + 1);
        runs.push_back({i, j, run.depth + 1});
      }
      i = j;
    }
  }
}

}  // namespace

void ResultList::Sort(size_t column, SortDirection direction) {
  // Column 0 sorts by the decimal text of the index, like every other column by its text.
  std::vector<std::u16string> indexTexts;
  if (column == 0) {
    indexTexts.reserve(visible_.size());
    for (uint32_t row : visible_) indexTexts.push_back(Dec(store_.Index(row)));
  }
  std::vector<SortKey> keys;
  keys.reserve(visible_.size());
  for (size_t i = 0; i < visible_.size(); ++i) {
    const uint32_t row = visible_[i];
    const std::u16string_view text = column == 0 ? std::u16string_view(indexTexts[i]) : store_.Text(row, column);
    keys.push_back({PackedWord(text, 0), text, row});
  }
  SortKeys(keys, direction == SortDirection::Ascending);
  for (size_t i = 0; i < keys.size(); ++i) visible_[i] = keys[i].row;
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
