// Sorting a list by one column: numbers by value, texts by packed words.
#include "document/result_list.h"

#include <algorithm>
#include <array>

#include "document/text.h"

namespace torv {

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

// The texts of a sort and the words of its first depths, kept by position.
// The keys of a run lie in sorted order while their texts lie in pool order,
// so packing a run's next words from the texts misses the cache on every
// key. A run that holds a good share of the rows therefore packs the words
// of its depth for every row at once, in position order (the texts then
// come one after another), and reads them from that array from then on:
// one array of 8 bytes per row for each of the first depths, where a cache
// miss costs far less than in the pool.
class SortTexts {
 public:
  static constexpr size_t kKeptDepths = 3;  // depths 1 to 3

  SortTexts(const std::vector<std::u16string_view>& texts, WordPacking packing) : texts_(texts), packing_(packing) {}

  void Repack(std::vector<SortKey>::iterator first, std::vector<SortKey>::iterator last, size_t depth) {
    if (const std::vector<uint64_t>* words = KeptWords(depth, static_cast<size_t>(last - first))) {
      for (auto k = first; k != last; ++k) k->word = (*words)[k->position];
      return;
    }
    constexpr std::ptrdiff_t kAhead = 16;
    const size_t offset = depth * packing_.units;
    for (auto k = first; k != last; ++k) {
      if (last - k > kAhead) {
        const auto& ahead = texts_[(k + kAhead)->position];
        if (ahead.size() > offset) __builtin_prefetch(ahead.data() + offset);
      }
      k->word = PackedWord(texts_[k->position], depth, packing_);
    }
  }

 private:
  // The words of `depth` for every row, packed when a run of `runSize` rows
  // is worth it (a 64th of the rows); nothing when not kept.
  const std::vector<uint64_t>* KeptWords(size_t depth, size_t runSize) {
    if (depth < 1 || depth > kKeptDepths) return nullptr;
    std::vector<uint64_t>& words = kept_[depth - 1];
    if (words.empty() && runSize * 64 >= texts_.size()) {
      constexpr size_t kAhead = 16;
      const size_t offset = depth * packing_.units;
      words.resize(texts_.size());
      for (size_t i = 0; i < texts_.size(); ++i) {
        if (i + kAhead < texts_.size() && texts_[i + kAhead].size() > offset)
          __builtin_prefetch(texts_[i + kAhead].data() + offset);
        words[i] = PackedWord(texts_[i], depth, packing_);
      }
    }
    return words.empty() ? nullptr : &words;
  }

  const std::vector<std::u16string_view>& texts_;
  WordPacking packing_;
  std::array<std::vector<uint64_t>, kKeptDepths> kept_;
};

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
  SortTexts sortTexts(texts, packing);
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
        sortTexts.Repack(groupFirst, groupLast, run.depth + 1);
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
  // Keys, views, the new order and the kept words of the first depths per
  // row, and the texts of a source or of the index column built for the sort.
  constexpr size_t kSortBytesPerRow = 2 * sizeof(SortKey) + sizeof(std::u16string_view) + 2 * sizeof(uint32_t) +
                                      SortTexts::kKeptDepths * sizeof(uint64_t);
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

}  // namespace torv
