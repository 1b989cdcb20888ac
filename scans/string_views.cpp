// "Strings in file", "ASCII", "UNICODE", "URL" and "Registry": rows built
// from the one cached scan of the FileImage (scans/string_scan.h).
#include <algorithm>
#include <array>
#include <memory>
#include <optional>
#include <string_view>

#include "decoders/string_scan.h"
#include "document/text.h"
#include "scans/scan_views.h"

namespace torv {

namespace {

constexpr int kOffsetWidth = 70;
constexpr int kLocationWidth = 140;
constexpr int kTypeWidth = 70;
constexpr int kTextWidth = 140;
constexpr size_t kFitRows = 2000;
constexpr int kWideColumn = 600;
constexpr int kCharWidth = 7;
constexpr int kCellPadding = 16;
constexpr size_t kLongestMeasured = 4096;
// The URL and Registry views look at runs of at least four characters.
constexpr uint32_t kClassifiedMinimum = 4;

// Searched columns of the "Strings in file" lists: the offset and the text.
constexpr size_t kOffsetColumn = 1;
constexpr size_t kTextColumn = 3;

constexpr std::array<std::string_view, 8> kUrlPrefixes = {"https:", "http:",   "www.", "ftp:",
                                                          "file:",  "mailto:", "telnet:", "ssh:"};
constexpr std::array<std::string_view, 10> kAsciiRegistryFragments = {
    "hklm\\",         "hkcu\\",       "hkey_",
    "software\\",     "clsid\\",      "shellex\\",
    "\\shell\\open",  "system\\currentcontrolset", "system\\controlset",
    "\\mountpoints\\"};
constexpr std::array<std::string_view, 10> kUnicodeRegistryFragments = {
    "software\\microsoft\\",   "software\\classes\\",  "clsid\\",
    "shellex\\",               "software\\wow6432node", "software\\policies\\",
    "\\shell\\open",           "system\\currentcontrolset", "system\\controlset",
    "\\mountpoints\\"};

// "%08X" into a fixed buffer: no allocation per row.
struct OffsetText {
  explicit OffsetText(uint32_t value) {
    static constexpr char16_t kDigits[] = u"0123456789ABCDEF";
    for (int i = 7; i >= 0; --i, value >>= 4) digits[static_cast<size_t>(i)] = kDigits[value & 0xF];
  }
  std::u16string_view View() const { return {digits.data(), digits.size()}; }
  std::array<char16_t, 8> digits{};
};

constexpr std::array<uint8_t, 256> kFoldedByte = [] {
  std::array<uint8_t, 256> table{};
  for (uint32_t b = 0; b < 256; ++b) table[b] = static_cast<uint8_t>(b >= 'A' && b <= 'Z' ? b + 32 : b);
  return table;
}();

// Whether the folded needle occurs in `length` characters at `at`, one
// character every `step` bytes, each folded as it is read.
bool FoldedBytesContain(const uint8_t* at, size_t length, size_t step, std::u16string_view needle) {
  if (needle.size() > length) return false;
  const char16_t first = needle[0];
  for (size_t i = 0; i + needle.size() <= length; ++i) {
    if (kFoldedByte[at[i * step]] != first) continue;
    size_t k = 1;
    while (k < needle.size() && kFoldedByte[at[(i + k) * step]] == needle[k]) ++k;
    if (k == needle.size()) return true;
  }
  return false;
}

// The rows of a string list: runs [0, count) of one encoding of the cached
// scan, each shown as its offset, its location and its text, read from the
// FileImage when asked. The rows belong to the document that built them:
// they read its scan and its bytes, and show nothing once the scan is
// emptied.
class StringRows final : public RowSource {
 public:
  // `count` runs from the start of the list, the longest of them `longest` characters.
  StringRows(const Document& doc, const StringList& runs, size_t count, size_t longest)
      : image_(doc.image), runs_(runs), locations_(doc.stringScan.locations), count_(count), longest_(longest) {}

  // A scan that its budget stopped gets a closing row that says so.
  size_t RowCount() const override { return Runs() + (runs_.stopped ? 1 : 0); }
  size_t CellCount() const override { return 3; }

  std::u16string_view Text(size_t row, size_t column, std::u16string& scratch) const override {
    if (row >= RowCount()) return {};
    if (row == Runs()) return ClosingText(column, scratch);
    const uint32_t offset = runs_.offsets[row];
    switch (column) {
      case kOffsetColumn: {
        const OffsetText text(offset);
        scratch.assign(text.View());
        return scratch;
      }
      case kLocationColumn:
        return locations_.TextOf(offset);
      case kTextColumn: {
        const auto bytes = image_.FileBytes();
        const uint32_t length = RunLength(bytes, offset, runs_.unitBytes, kMaxStringLength);
        scratch.resize(length);
        const uint8_t* unit = bytes.data() + offset;
        for (uint32_t i = 0; i < length; ++i) scratch[i] = unit[i * runs_.unitBytes];
        return scratch;
      }
      default:
        return {};
    }
  }

  bool Contains(size_t row, size_t column, std::u16string_view needle) const override {
    if (needle.empty()) return true;
    if (row >= RowCount()) return false;
    if (row == Runs()) return RowSource::Contains(row, column, needle);
    const uint32_t offset = runs_.offsets[row];
    const bool any = column == 0;
    return ((any || column == kOffsetColumn) && OffsetContains(offset, needle)) ||
           ((any || column == kLocationColumn) && LocationContains(offset, needle)) ||
           ((any || column == kTextColumn) && RunContains(offset, needle));
  }

  std::optional<size_t> WidestText(size_t column) const override {
    const bool closing = runs_.stopped;
    std::u16string scratch;
    const size_t closingWidth = closing ? ClosingText(column, scratch).size() : 0;
    const bool any = Runs() > 0;
    switch (column) {
      case kOffsetColumn:
        return std::max<size_t>(any ? 8 : 0, closingWidth);
      case kLocationColumn:
        return std::max(WidestLocation(), closingWidth);
      case kTextColumn:
        return std::max(any ? longest_ : 0, closingWidth);
      default:
        return std::nullopt;
    }
  }

 private:
  static constexpr size_t kLocationColumn = 2;

  size_t Runs() const { return std::min(count_, runs_.Count()); }

  // The widest location text that some run has: the runs and the intervals
  // of the map are both in file order, so each interval is one search.
  size_t WidestLocation() const {
    const auto& intervals = locations_.Intervals();
    size_t widest = 0;
    size_t first = 0;
    for (size_t i = 0; i < intervals.size() && first < Runs(); ++i) {
      size_t low = first, high = Runs();
      while (low < high) {
        const size_t middle = low + (high - low) / 2;
        if (runs_.offsets[middle] < intervals[i].start)
          low = middle + 1;
        else
          high = middle;
      }
      first = low;
      const bool occurs = first < Runs() && (i + 1 == intervals.size() || runs_.offsets[first] < intervals[i + 1].start);
      if (occurs) widest = std::max(widest, locations_.Texts()[intervals[i].text].size());
    }
    // Offsets before the first interval have the first text (IndexOf's rule).
    if (Runs() > 0 && (intervals.empty() || runs_.offsets[0] < intervals[0].start))
      widest = std::max(widest, locations_.Texts()[0].size());
    return widest;
  }

  std::u16string_view ClosingText(size_t column, std::u16string& scratch) const {
    if (column == kOffsetColumn) return kRowLimitMember;
    if (column == kTextColumn) return kStringLimitComment;
    scratch.clear();
    AppendDecU(scratch, Runs());
    scratch.append(u" rows");
    return scratch;
  }

  static bool OffsetContains(uint32_t offset, std::u16string_view needle) {
    if (needle.size() > 8) return false;
    OffsetText text(offset);
    for (auto& c : text.digits) c = FoldCase(c);
    return text.View().find(needle) != std::u16string_view::npos;
  }

  // A list has a handful of location texts: each is tested once per needle.
  bool LocationContains(uint32_t offset, std::u16string_view needle) const {
    if (needle != testedNeedle_) {
      testedNeedle_.assign(needle);
      locationHolds_.clear();
      for (const auto& text : locations_.Texts())
        locationHolds_.push_back(FoldCase(text).find(needle) != std::u16string::npos);
    }
    return locationHolds_[locations_.IndexOf(offset)];
  }

  // Texts hold only 0x20..0x7E: a needle with any other character is in none.
  bool RunContains(uint32_t offset, std::u16string_view needle) const {
    if (!std::all_of(needle.begin(), needle.end(), [](char16_t c) { return IsPrintableUnit(c); })) return false;
    const auto bytes = image_.FileBytes();
    const uint32_t length = RunLength(bytes, offset, runs_.unitBytes, kMaxStringLength);
    return FoldedBytesContain(bytes.data() + offset, length, runs_.unitBytes, needle);
  }

  const FileImage& image_;
  const StringList& runs_;
  const LocationMap& locations_;
  size_t count_;
  size_t longest_;
  mutable std::u16string testedNeedle_;
  mutable std::vector<bool> locationHolds_;
};

void AddHitRows(ResultList& list, const Document& doc, const StringList& runs) {
  list.MutableStore().SetSource(std::make_unique<StringRows>(doc, runs, runs.Count(), runs.longestAll));
}

void RefillStringList(ResultList& list) {
  list.RefillNumbered({kOffsetColumn, kTextColumn});
  FitScanColumn(list);
}

std::vector<Column> StringColumns(std::u16string_view textTitle) {
  return {{u"Indx", 0}, {u"Offset", kOffsetWidth}, {u"Section name", kLocationWidth}, {std::u16string(textTitle), kTextWidth}};
}

std::vector<Column> ClassifiedColumns(std::u16string_view textTitle) {
  return {{u"Indx", 0},
          {u"Offset", kOffsetWidth},
          {u"Section name", kLocationWidth},
          {u"Type", kTypeWidth},
          {std::u16string(textTitle), kTextWidth}};
}

int WidthOfCharacters(size_t characters) {
  return static_cast<int>(std::min(characters, kLongestMeasured)) * kCharWidth + kCellPadding;
}

int ContentWidth(const ResultList& list, size_t column) {
  size_t longest = column < list.Columns().size() ? list.Columns()[column].title.size() : 0;
  for (size_t row = 0; row < list.Store().RowCount(); ++row)
    longest = std::max(longest, list.Store().Text(row, column).size());
  return WidthOfCharacters(longest);
}

void FitToContents(ResultList& list) {
  if (list.Columns().empty()) return;
  const size_t last = list.Columns().size() - 1;
  list.SetColumnWidth(last, ContentWidth(list, last));
}

// "ASCII" and "UNICODE" list the runs that ended before the end of the file
// and are at least the minimum long: those of a scan with exactly that
// minimum, less the runs still open at the end, which come last.
void ShowOneEncoding(Document& doc, bool utf16, std::u16string_view title) {
  doc.upper.SetColumns(StringColumns(title));
  const uint32_t minimum = SettingsMinimumLength(doc);
  if (doc.stringScan.valid && doc.stringScan.minimum != minimum) doc.stringScan.Clear();
  const StringScanCache& scan = EnsureStringScan(doc, minimum, false);
  const StringList& runs = utf16 ? scan.utf16 : scan.ascii;
  doc.upper.SetSource(std::make_unique<StringRows>(doc, runs, runs.ClosedCount(), runs.longestClosed));
  const size_t last = doc.upper.Columns().size() - 1;
  doc.upper.SetColumnWidth(last, WidthOfCharacters(std::max<size_t>(runs.longestClosed, title.size())));
}

// Lower-cases ASCII letters: the scanned texts hold only 0x20..0x7E.
void FoldAscii(std::string_view text, std::string& out) {
  out.resize(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    out[i] = (c >= 'A' && c <= 'Z') ? static_cast<char>(c + 32) : c;
  }
}

// The first of the patterns (in their order) found anywhere in the folded text.
template <size_t N>
size_t FirstPatternAt(std::string_view folded, const std::array<std::string_view, N>& patterns) {
  for (std::string_view pattern : patterns)
    if (const size_t at = folded.find(pattern); at != std::string_view::npos) return at;
  return std::string_view::npos;
}

enum class Classified { FromMatch, WholeRun };

template <size_t N, size_t M>
void ShowClassified(Document& doc, std::u16string_view title, const std::array<std::string_view, N>& asciiPatterns,
                    const std::array<std::string_view, M>& unicodePatterns, Classified cut) {
  doc.upper.SetColumns(ClassifiedColumns(title));
  const StringScanCache& scan = EnsureStringScan(doc, kClassifiedMinimum, false);
  doc.upper.MutableStore().SetByteBudget(ListBudgetBeside(doc.image.Size(), scan.Bytes()));
  const auto bytes = doc.image.FileBytes();
  std::string folded;
  std::string scratch;
  std::u16string cell;
  int32_t index = 0;
  const auto pass = [&](const StringList& runs, bool utf16, const auto& patterns) {
    for (size_t run = 0; run < runs.ClosedCount(); ++run) {
      const std::string_view text = RunText(bytes, runs, run, scratch);
      if (text.size() < kClassifiedMinimum) continue;
      FoldAscii(text, folded);
      const size_t at = FirstPatternAt(folded, patterns);
      if (at == std::string_view::npos) continue;
      const size_t from = cut == Classified::FromMatch ? at : 0;
      const uint64_t matchOffset = runs.offsets[run] + uint64_t{runs.unitBytes} * from;
      const OffsetText offset(static_cast<uint32_t>(matchOffset));
      cell.assign(text.begin() + static_cast<std::ptrdiff_t>(from), text.end());
      doc.upper.AddRow(index++, {offset.View(), scan.locations.TextOf(matchOffset), utf16 ? u"UNICODE" : u"ASCII", cell});
    }
  };
  pass(scan.ascii, false, asciiPatterns);
  pass(scan.utf16, true, unicodePatterns);
  if (scan.ascii.stopped) doc.upper.AddRow(-1, {kRowLimitMember, u"", u"", kStringLimitComment});
  FitToContents(doc.upper);
  const int sorted = doc.upper.SortedColumn();
  doc.upper.Sort(4, SortDirection::Ascending);
  doc.upper.SetSortedColumn(sorted);
}

}  // namespace

uint32_t SettingsMinimumLength(const Document& doc) {
  const int32_t value = doc.scanSettings.minStringLength ? doc.scanSettings.minStringLength() : 0;
  return value == 0 ? 2u : static_cast<uint32_t>(value);
}

void FitScanColumn(ResultList& list) {
  if (list.Columns().empty()) return;
  const size_t last = list.Columns().size() - 1;
  if (list.VisibleCount() > kFitRows) {
    list.SetColumnWidth(last, kWideColumn);
    return;
  }
  size_t longest = list.Columns()[last].title.size();
  for (size_t position = 0; position < list.VisibleCount(); ++position)
    longest = std::max(longest, list.Store().Text(list.StoreRowAt(position), last).size());
  list.SetColumnWidth(last, static_cast<int>(std::min(longest, kLongestMeasured)) * kCharWidth + kCellPadding);
}

void ShowStringsInFile(Document& doc) {
  doc.upper.SetColumns(StringColumns(u"Strings recognized ASCII"));
  ResultList& lower = PrepareLowerList(doc, StringColumns(u"Strings recognized UNICODE"));
  const StringScanCache& scan = EnsureStringScan(doc, SettingsMinimumLength(doc), true);
  AddHitRows(doc.upper, doc, scan.ascii);
  AddHitRows(lower, doc, scan.utf16);
  RefillStringList(doc.upper);
  RefillStringList(lower);
}

void ShowAsciiStrings(Document& doc) { ShowOneEncoding(doc, false, u"Strings recognized ASCII"); }
void ShowUnicodeStrings(Document& doc) { ShowOneEncoding(doc, true, u"Strings recognized UNICODE"); }

void ShowUrlStrings(Document& doc) {
  ShowClassified(doc, u"Strings recognized URL", kUrlPrefixes, kUrlPrefixes, Classified::FromMatch);
}

void ShowRegistryStrings(Document& doc) {
  ShowClassified(doc, u"Strings recognized as registry key", kAsciiRegistryFragments, kUnicodeRegistryFragments,
                 Classified::WholeRun);
}

bool RefillScanList(Document& doc, ListId list) {
  if (doc.nodeId == kStringsInFileNode) {
    if (!doc.stringScan.valid || doc.stringScan.image != doc.imageGeneration) return false;
    if (list == ListId::Lower && !doc.lowerExists) return false;
    RefillStringList(doc.List(list));
    return true;
  }
  if (doc.nodeId == kSuspiciousNode && list == ListId::Upper) {
    if (!doc.suspicious.valid || doc.suspicious.image != doc.imageGeneration) return false;
    doc.upper.RefillNumbered({});
    FitScanColumn(doc.upper);
    return true;
  }
  return false;
}

}  // namespace torv
