// The row store behind a list: a few contiguous arenas (row records, cell
// starts and ends, one text pool with its case-folded copy, fields), grown
// geometrically, with a byte budget; or a RowSource that describes rows.
#include "document/result_list.h"

#include <algorithm>

#include "document/text.h"

namespace torv {

namespace {
constexpr size_t kFirstRows = 64;
constexpr size_t kFirstCellsPerRow = 6;
}  // namespace

bool RowSource::Contains(size_t row, size_t column, std::u16string_view foldedNeedle) const {
  std::u16string scratch;
  const size_t first = column == 0 ? 1 : column;
  const size_t last = column == 0 ? CellCount() : std::min(column, CellCount());
  for (size_t c = first; c <= last; ++c)
    if (FoldCase(Text(row, c, scratch)).find(foldedNeedle) != std::u16string::npos) return true;
  return false;
}

RowStore::RowStore(const RowStore& other)
    : indexes_(other.indexes_),
      rowCells_(other.rowCells_),
      cellStart_(other.cellStart_),
      cellEnd_(other.cellEnd_),
      pool_(other.pool_),
      folded_(other.folded_),
      fields_(other.fields_),
      byteBudget_(other.byteBudget_),
      stopped_(other.stopped_),
      wideText_(other.wideText_) {}

RowStore& RowStore::operator=(const RowStore& other) {
  if (this != &other) *this = RowStore(other);
  return *this;
}

std::u16string_view RowStore::Text(size_t row, size_t column) const { return Text(row, column, scratch_); }

std::u16string_view RowStore::Text(size_t row, size_t column, std::u16string& scratch) const {
  if (column == 0 || column > CellCount(row)) return {};
  if (source_) return source_->Text(row, column, scratch);
  const size_t cell = rowCells_[row] + column - 1;
  return std::u16string_view(pool_).substr(cellStart_[cell], cellEnd_[cell] - cellStart_[cell]);
}

bool RowStore::Contains(size_t row, std::u16string_view foldedNeedle) const {
  if (source_) return source_->Contains(row, 0, foldedNeedle);
  const std::u16string_view folded(folded_);
  for (size_t cell = rowCells_[row]; cell < rowCells_[row + 1]; ++cell) {
    const auto text = folded.substr(cellStart_[cell], cellEnd_[cell] - cellStart_[cell]);
    if (text.find(foldedNeedle) != std::u16string_view::npos) return true;
  }
  return false;
}

bool RowStore::ContainsIn(size_t row, size_t column, std::u16string_view foldedNeedle) const {
  if (column == 0 || column > CellCount(row)) return false;
  if (source_) return source_->Contains(row, column, foldedNeedle);
  const size_t cell = rowCells_[row] + column - 1;
  const auto text = std::u16string_view(folded_).substr(cellStart_[cell], cellEnd_[cell] - cellStart_[cell]);
  return text.find(foldedNeedle) != std::u16string_view::npos;
}

void RowStore::BeginRow(int32_t index) {
  // Room for a typical list up front, instead of growing every array from
  // one element in steps.
  if (indexes_.empty()) Reserve(kFirstRows, kFirstCellsPerRow, kFirstRows * kFirstCellsPerRow * 12);
  indexes_.push_back(index);
}

// A cell whose text equals the same column's text in the row before shares
// that row's slice of the pool: long lists repeat a section name or a type in
// every row, and these need not be stored again.
void RowStore::AddCell(std::u16string_view text, size_t column) {
  if (indexes_.size() >= 2) {
    const size_t previousRow = indexes_.size() - 2;
    const size_t cell = rowCells_[previousRow] + column;
    if (cell < rowCells_[previousRow + 1] && cellEnd_[cell] - cellStart_[cell] == text.size() &&
        std::equal(text.begin(), text.end(), pool_.data() + cellStart_[cell])) {
      cellStart_.push_back(cellStart_[cell]);
      cellEnd_.push_back(cellEnd_[cell]);
      return;
    }
  }
  cellStart_.push_back(pool_.size());
  pool_.append(text);
  NoteWidth(text);
  const size_t folded = folded_.size();
  folded_.resize(folded + text.size());
  std::transform(text.begin(), text.end(), folded_.begin() + static_cast<std::ptrdiff_t>(folded),
                 [](char16_t c) { return FoldCase(c); });
  cellEnd_.push_back(pool_.size());
}

void RowStore::NoteWidth(std::u16string_view text) {
  if (!wideText_) wideText_ = std::any_of(text.begin(), text.end(), [](char16_t c) { return c >= 0x100; });
}

void RowStore::EndRow() { rowCells_.push_back(static_cast<uint32_t>(cellStart_.size())); }

size_t RowStore::StoredBytes() const {
  if (source_) return 0;
  return indexes_.capacity() * sizeof(int32_t) + rowCells_.capacity() * sizeof(uint32_t) +
         (cellStart_.capacity() + cellEnd_.capacity()) * sizeof(uint64_t) +
         (pool_.capacity() + folded_.capacity()) * sizeof(char16_t) + fields_.capacity() * sizeof(FieldEntry);
}

// Whether a row of `cells` cells and `characters` characters still fits the
// budget, counting what the arrays would grow to with room for the closing
// row as well; the first row that does not becomes the closing row, which
// therefore always fits.
bool RowStore::Admit(size_t cells, size_t characters) {
  if (stopped_ || source_) return false;
  if (byteBudget_ == SIZE_MAX) return true;
  if (indexes_.empty()) Reserve(kFirstRows, kFirstCellsPerRow, kFirstRows * kFirstCellsPerRow * 12);
  constexpr size_t kClosingCells = 3;
  constexpr size_t kClosingCharacters = 160;
  const auto grown = [](size_t capacity, size_t size, size_t more) {
    return size + more <= capacity ? capacity : std::max(2 * capacity, size + more);
  };
  const size_t moreCells = cells + kClosingCells;
  const size_t needed =
      grown(indexes_.capacity(), indexes_.size(), 2) * sizeof(int32_t) +
      grown(rowCells_.capacity(), rowCells_.size(), 2) * sizeof(uint32_t) +
      2 * grown(cellStart_.capacity(), cellStart_.size(), moreCells) * sizeof(uint64_t) +
      2 * grown(pool_.capacity(), pool_.size(), characters + kClosingCharacters) * sizeof(char16_t) +
      grown(fields_.capacity(), fields_.size(), cells) * sizeof(FieldEntry);
  if (needed <= byteBudget_) return true;
  stopped_ = true;
  const std::u16string rows = DecU(indexes_.size()) + u" rows";
  BeginRow(-1);
  AddCell(kRowLimitMember, 0);
  AddCell(rows, 1);
  AddCell(kRowLimitComment, 2);
  EndRow();
  return false;
}

bool RowStore::Append(int32_t index, std::initializer_list<std::u16string_view> texts) {
  size_t characters = 0;
  for (auto t : texts) characters += t.size();
  if (!Admit(texts.size(), characters)) return false;
  BeginRow(index);
  size_t column = 0;
  for (auto t : texts) AddCell(t, column++);
  EndRow();
  return true;
}

bool RowStore::Append(int32_t index, const std::vector<std::u16string>& texts) {
  size_t characters = 0;
  for (const auto& t : texts) characters += t.size();
  if (!Admit(texts.size(), characters)) return false;
  BeginRow(index);
  size_t column = 0;
  for (const auto& t : texts) AddCell(t, column++);
  EndRow();
  return true;
}

void RowStore::SetText(size_t row, size_t column, std::u16string_view text) {
  if (source_ || row >= RowCount() || column == 0 || column > CellCount(row)) return;
  const size_t cell = rowCells_[row] + column - 1;
  // The new text goes to the end of the pool; the old slice is simply left.
  cellStart_[cell] = pool_.size();
  pool_.append(text);
  NoteWidth(text);
  for (char16_t c : text) folded_.push_back(FoldCase(c));
  cellEnd_[cell] = pool_.size();
}

void RowStore::Reserve(size_t rows, size_t cellsPerRow, size_t characters) {
  // Never more than the budget allows: a hostile estimate must not reserve
  // what the rows could never use.
  if (byteBudget_ != SIZE_MAX) {
    const size_t perRow = 2 * sizeof(uint32_t) + 2 * cellsPerRow * sizeof(uint64_t);
    rows = std::min(rows, byteBudget_ / std::max<size_t>(perRow, 1));
    characters = std::min(characters, byteBudget_ / (4 * sizeof(char16_t)));
  }
  indexes_.reserve(indexes_.size() + rows);
  rowCells_.reserve(rowCells_.size() + rows);
  cellStart_.reserve(cellStart_.size() + rows * cellsPerRow);
  cellEnd_.reserve(cellEnd_.size() + rows * cellsPerRow);
  pool_.reserve(pool_.size() + characters);
  folded_.reserve(folded_.size() + characters);
}

void RowStore::SetSource(std::unique_ptr<RowSource> source) {
  // A source stores nothing: the arrays go, the budget stays.
  Release();
  source_ = std::move(source);
}

// Empties the store and gives its memory back (a moved-in empty string may
// keep the old buffer, so each array is swapped with an empty one).
void RowStore::Release() {
  std::vector<int32_t>().swap(indexes_);
  std::vector<uint32_t>{0}.swap(rowCells_);
  std::vector<uint64_t>().swap(cellStart_);
  std::vector<uint64_t>().swap(cellEnd_);
  std::u16string().swap(pool_);
  std::u16string().swap(folded_);
  std::vector<FieldEntry>().swap(fields_);
  source_.reset();
  std::u16string().swap(scratch_);
  stopped_ = false;
  wideText_ = false;
}

void RowStore::SetField(size_t row, size_t column, const CellField& field) {
  if (source_ || row >= indexes_.size() || (stopped_ && row + 1 == indexes_.size())) return;
  const FieldEntry entry{static_cast<uint32_t>(row), static_cast<uint32_t>(column), field};
  const auto before = [](const FieldEntry& a, const FieldEntry& b) {
    return a.row != b.row ? a.row < b.row : a.column < b.column;
  };
  // Views set the fields of the row they have just added: most go at the end.
  if (fields_.empty() || before(fields_.back(), entry)) {
    fields_.push_back(entry);
    return;
  }
  auto it = std::lower_bound(fields_.begin(), fields_.end(), entry, before);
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
  // A list of many rows gives its memory back; a small one keeps it for the
  // next view, as long as that leaves the next view most of its budget.
  constexpr size_t kKeptBytes = size_t{1} << 20;
  if (StoredBytes() > std::min(kKeptBytes, byteBudget_ / 4)) {
    Release();
    return;
  }
  indexes_.clear();
  rowCells_.assign(1, 0);
  cellStart_.clear();
  cellEnd_.clear();
  pool_.clear();
  folded_.clear();
  fields_.clear();
  source_.reset();
  scratch_.clear();
  stopped_ = false;
  wideText_ = false;
}

}  // namespace torv
