// A list: its columns, the filter over the row store, the visible order and
// the row numbers shown; sorting lives in list_sort.cpp, the store in
// row_store.cpp.
#include "document/result_list.h"

#include <algorithm>
#include <array>
#include <optional>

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

namespace {

// A typed prefix of a decimal index: its sign and its digits as a number.
struct IndexPrefix {
  bool negative = false;
  uint64_t value = 0;
  size_t digits = 0;  // 0: only the sign was typed
};

// Nothing when no index's text can begin with `typed` (a letter, a blank,
// more digits than an int32_t has).
std::optional<IndexPrefix> ParseIndexPrefix(std::u16string_view typed) {
  IndexPrefix prefix;
  if (!typed.empty() && typed.front() == u'-') {
    prefix.negative = true;
    typed.remove_prefix(1);
  }
  if (typed.size() > 10) return std::nullopt;
  for (char16_t c : typed) {
    if (c < u'0' || c > u'9') return std::nullopt;
    prefix.value = prefix.value * 10 + (c - u'0');
  }
  prefix.digits = typed.size();
  return prefix;
}

size_t DecimalDigits(uint64_t value) {
  size_t digits = 1;
  for (; value >= 10; value /= 10) ++digits;
  return digits;
}

// Whether the decimal text of `index` begins with the prefix. Leading zeros
// need no care: a number's own text has none, so "05" is longer than "5"
// and "0" matches only 0.
bool BeginsWith(int32_t index, const IndexPrefix& prefix) {
  if ((index < 0) != prefix.negative) return false;
  if (prefix.digits == 0) return true;
  uint64_t magnitude = index < 0 ? uint64_t{0} - static_cast<uint64_t>(static_cast<int64_t>(index)) : static_cast<uint64_t>(index);
  size_t digits = DecimalDigits(magnitude);
  if (digits < prefix.digits) return false;
  for (; digits > prefix.digits; --digits) magnitude /= 10;
  return magnitude == prefix.value;
}

}  // namespace

int64_t ResultList::FindIndexPrefix(std::u16string_view typed, size_t start, bool wrap) const {
  const size_t count = VisibleCount();
  if (count == 0 || typed.empty()) return -1;
  const auto prefix = ParseIndexPrefix(typed);
  if (!prefix) return -1;
  if (start >= count) start = 0;
  for (size_t step = 0; step < count; ++step) {
    const size_t position = start + step;
    if (position >= count && !wrap) break;
    const size_t at = position % count;
    if (BeginsWith(IndexAt(at), *prefix)) return static_cast<int64_t>(at);
  }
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
