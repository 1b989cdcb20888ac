#include "document/result_list.h"

#include <algorithm>
#include <array>

#include "document/text.h"

namespace torv {

namespace {
constexpr size_t kMaxFilterLength = 1023;
constexpr size_t kWideListRows = 2000;
constexpr int kWideLastColumn = 600;
constexpr size_t kFirstRows = 64;
constexpr size_t kFirstCellsPerRow = 6;
}  // namespace

// ---- RowStore --------------------------------------------------------------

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

// ---- ResultList ------------------------------------------------------------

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

namespace {

// Sorting a million rows by text must stay interactive. Comparing texts that
// lie scattered in the pool is slow, so the sort works on packed keys: four
// code units per 64-bit word, or eight when every unit of the texts is below
// 0x100 (the order of the words is then still the ordinal order of the
// texts, and each pass over scattered texts goes twice as deep). Runs of
// equal words whose texts go on are sorted again by their next units until
// the texts differ or end; a run of equal words is often already in order
// (texts sharing a long prefix) and is then left as it is. A unit past the
// end packs as 0, like U+0000: texts that end within equal words differ at
// most by trailing U+0000 units, and of those the shorter sorts first.
// Remaining ties keep the current order.
struct WordPacking {
  size_t units;   // code units per word
  unsigned bits;  // bits per unit
};
constexpr WordPacking kWideUnits{4, 16};
constexpr WordPacking kNarrowUnits{8, 8};

struct SortKey {
  uint64_t word;
  uint32_t position;  // current visible position: the tie-break
  uint32_t length;    // text length, for texts that end within equal words
};

uint64_t PackedWord(std::u16string_view text, size_t depth, WordPacking packing) {
  uint64_t word = 0;
  const size_t first = depth * packing.units;
  for (size_t i = 0; i < packing.units; ++i) {
    const size_t at = first + i;
    word = (word << packing.bits) | (at < text.size() ? uint64_t{text[at]} : 0);
  }
  return word;
}

// The keys of a run lie in sorted order while their texts lie in pool order,
// so every text is a cache miss: fetch the texts a few keys ahead.
void RepackWords(std::vector<SortKey>::iterator first, std::vector<SortKey>::iterator last,
                 const std::vector<std::u16string_view>& texts, size_t depth, WordPacking packing) {
  constexpr std::ptrdiff_t kAhead = 16;
  const size_t offset = depth * packing.units;
  for (auto k = first; k != last; ++k) {
    if (last - k > kAhead) {
      const auto& ahead = texts[(k + kAhead)->position];
      if (ahead.size() > offset) __builtin_prefetch(ahead.data() + offset);
    }
    k->word = PackedWord(texts[k->position], depth, packing);
  }
}

// Stable least-significant-digit radix sort of a run by its words, one byte
// per pass; a pass in which every key has the same byte (the high bytes of
// ASCII text) is skipped. The keys of a run come in position order, so the
// stable sort keeps equal words in position order too.
constexpr size_t kRadixThreshold = 1024;

void RadixSortByWord(std::vector<SortKey>::iterator first, std::vector<SortKey>::iterator last,
                     std::vector<SortKey>& scratch, bool ascending) {
  const size_t n = static_cast<size_t>(last - first);
  std::array<std::array<uint32_t, 256>, 8> counts{};
  for (auto k = first; k != last; ++k)
    for (size_t pass = 0; pass < 8; ++pass) ++counts[pass][(k->word >> (8 * pass)) & 0xFF];
  scratch.resize(n);
  SortKey* from = &*first;
  SortKey* to = scratch.data();
  for (size_t pass = 0; pass < 8; ++pass) {
    auto& count = counts[pass];
    if (std::find(count.begin(), count.end(), n) != count.end()) continue;  // one byte value throughout
    std::array<uint32_t, 256> start{};
    uint32_t sum = 0;
    for (size_t b = 0; b < 256; ++b) {
      const size_t bucket = ascending ? b : 255 - b;
      start[bucket] = sum;
      sum += count[bucket];
    }
    for (size_t i = 0; i < n; ++i) to[start[(from[i].word >> (8 * pass)) & 0xFF]++] = from[i];
    std::swap(from, to);
  }
  if (from != &*first) std::copy(from, from + n, first);
}

void SortKeys(std::vector<SortKey>& keys, const std::vector<std::u16string_view>& texts, bool ascending,
              WordPacking packing) {
  struct Run {
    size_t begin, end, depth;
  };
  const auto byWord = [ascending](const SortKey& a, const SortKey& b) {
    if (a.word != b.word) return ascending ? a.word < b.word : b.word < a.word;
    return a.position < b.position;
  };
  const auto byLength = [ascending](const SortKey& a, const SortKey& b) {
    if (a.length != b.length) return ascending ? a.length < b.length : b.length < a.length;
    return a.position < b.position;
  };
  std::vector<SortKey> scratch;
  std::vector<Run> runs{{0, keys.size(), 0}};
  while (!runs.empty()) {
    const Run run = runs.back();
    runs.pop_back();
    const auto first = keys.begin() + static_cast<std::ptrdiff_t>(run.begin);
    const auto last = keys.begin() + static_cast<std::ptrdiff_t>(run.end);
    if (!std::is_sorted(first, last, byWord)) {
      if (run.end - run.begin >= kRadixThreshold)
        RadixSortByWord(first, last, scratch, ascending);
      else
        std::sort(first, last, byWord);
    }
    const size_t covered = (run.depth + 1) * packing.units;
    for (size_t i = run.begin; i < run.end;) {
      size_t j = i + 1;
      bool longer = keys[i].length > covered;
      bool lengthsDiffer = false;
      for (; j < run.end && keys[j].word == keys[i].word; ++j) {
        longer = longer || keys[j].length > covered;
        lengthsDiffer = lengthsDiffer || keys[j].length != keys[i].length;
      }
      const auto groupFirst = keys.begin() + static_cast<std::ptrdiff_t>(i);
      const auto groupLast = keys.begin() + static_cast<std::ptrdiff_t>(j);
      if (j - i > 1 && longer) {
        RepackWords(groupFirst, groupLast, texts, run.depth + 1, packing);
        runs.push_back({i, j, run.depth + 1});
      } else if (lengthsDiffer) {
        std::sort(groupFirst, groupLast, byLength);
      }
      i = j;
    }
  }
}

}  // namespace

bool ResultList::Sort(size_t column, SortDirection direction) {
  // Keys, views and the new order per row, and the texts of a source or of
  // the index column built for the sort.
  constexpr size_t kSortBytesPerRow = 2 * sizeof(SortKey) + sizeof(std::u16string_view) + 2 * sizeof(uint32_t);
  constexpr size_t kBuiltBytesPerRow = sizeof(uint64_t) + 16 * sizeof(char16_t);
  const size_t rows = VisibleCount();
  const size_t perRow = kSortBytesPerRow + (column == 0 || store_.Source() ? kBuiltBytesPerRow : 0);
  const size_t budget = store_.ByteBudget();
  if (budget != SIZE_MAX && rows > budget / perRow * 2) return false;
  if (numbered_ && !numberedAll_ && !sortedSinceNumbering_) numberedRows_ = visible_;
  if (numbered_) sortedSinceNumbering_ = true;
  ListVisibleRows();
  // Column 0 sorts by the decimal text of the index, like every other column
  // by its text. Texts of a source are built once into one pool for the sort.
  std::u16string pool;
  std::vector<uint64_t> starts;
  const bool built = column == 0 || store_.Source() != nullptr;
  if (built) {
    starts.reserve(visible_.size() + 1);
    std::u16string scratch;
    for (uint32_t row : visible_) {
      starts.push_back(pool.size());
      if (column == 0)
        AppendDec(pool, RowIndex(row));
      else
        pool.append(store_.Text(row, column, scratch));
    }
    starts.push_back(pool.size());
  }
  std::vector<std::u16string_view> texts(visible_.size());
  std::vector<SortKey> keys(visible_.size());
  for (size_t i = 0; i < visible_.size(); ++i) {
    texts[i] = built ? std::u16string_view(pool).substr(starts[i], starts[i + 1] - starts[i])
                     : store_.Text(visible_[i], column);
  }
  const bool wide = built ? std::any_of(pool.begin(), pool.end(), [](char16_t c) { return c >= 0x100; })
                          : store_.HoldsWideText();
  const WordPacking packing = wide ? kWideUnits : kNarrowUnits;
  for (size_t i = 0; i < visible_.size(); ++i)
    keys[i] = {PackedWord(texts[i], 0, packing), static_cast<uint32_t>(i), static_cast<uint32_t>(texts[i].size())};
  SortKeys(keys, texts, direction == SortDirection::Ascending, packing);
  std::vector<uint32_t> sorted(visible_.size());
  for (size_t i = 0; i < keys.size(); ++i) sorted[i] = visible_[keys[i].position];
  visible_ = std::move(sorted);
  sortedColumn_ = static_cast<int>(column);
  return true;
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
