// "Strings in file", "ASCII", "UNICODE", "URL" and "Registry": rows built
// from the one cached scan of the FileImage (scans/string_scan.h).
#include <algorithm>
#include <array>
#include <string_view>

#include "document/text.h"
#include "scans/scan_views.h"
#include "scans/string_scan.h"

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

// The text of a hit as a list cell (each byte one character).
std::u16string_view CellText(std::string_view text, std::u16string& scratch) {
  scratch.assign(text.begin(), text.end());
  return scratch;
}

void AddHitRows(ResultList& list, const StringScanCache& scan, const StringList& hits) {
  constexpr size_t kCells = 3;
  constexpr size_t kOffsetDigits = 8;
  list.MutableStore().Reserve(hits.hits.size(), kCells, hits.text.size() + hits.hits.size() * kOffsetDigits);
  std::u16string scratch;
  int32_t index = 0;
  for (const StringHit& hit : hits.hits) {
    const OffsetText offset(hit.offset);
    list.MutableStore().Append(index++, {offset.View(), scan.locations[hit.location], CellText(hits.Text(hit), scratch)});
  }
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

int ContentWidth(const ResultList& list, size_t column) {
  size_t longest = column < list.Columns().size() ? list.Columns()[column].title.size() : 0;
  for (size_t row = 0; row < list.Store().RowCount(); ++row)
    longest = std::max(longest, list.Store().Text(row, column).size());
  return static_cast<int>(std::min(longest, kLongestMeasured)) * kCharWidth + kCellPadding;
}

void FitToContents(ResultList& list) {
  if (list.Columns().empty()) return;
  const size_t last = list.Columns().size() - 1;
  list.SetColumnWidth(last, ContentWidth(list, last));
}

// Runs of the views other than "Strings in file": those that ended before
// the end of the file and are at least `minimum` long.
bool Reported(const StringHit& hit, uint32_t minimum) { return !hit.atEnd && HitLongEnough(hit, minimum); }

void ShowOneEncoding(Document& doc, bool utf16, std::u16string_view title) {
  doc.upper.SetColumns(StringColumns(title));
  const uint32_t minimum = SettingsMinimumLength(doc);
  const StringScanCache& scan = EnsureStringScan(doc, minimum, false);
  const StringList& hits = utf16 ? scan.utf16 : scan.ascii;
  std::u16string scratch;
  int32_t index = 0;
  for (const StringHit& hit : hits.hits) {
    if (!Reported(hit, minimum)) continue;
    const OffsetText offset(hit.offset);
    doc.upper.AddRow(index++, {offset.View(), scan.locations[hit.location], CellText(hits.Text(hit), scratch)});
  }
  FitToContents(doc.upper);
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
  const LocationMap locations(doc.image);
  std::string folded;
  std::u16string scratch;
  int32_t index = 0;
  const auto pass = [&](const StringList& hits, bool utf16, const auto& patterns) {
    const unsigned unitBytes = utf16 ? 2 : 1;
    for (const StringHit& hit : hits.hits) {
      if (!Reported(hit, kClassifiedMinimum)) continue;
      const std::string_view text = hits.Text(hit);
      FoldAscii(text, folded);
      const size_t at = FirstPatternAt(folded, patterns);
      if (at == std::string_view::npos) continue;
      const size_t from = cut == Classified::FromMatch ? at : 0;
      const uint64_t matchOffset = hit.offset + uint64_t{unitBytes} * from;
      const OffsetText offset(static_cast<uint32_t>(matchOffset));
      const std::u16string& location = locations.Texts()[locations.IndexOf(matchOffset)];
      doc.upper.AddRow(index++, {offset.View(), location, utf16 ? u"UNICODE" : u"ASCII",
                                 CellText(text.substr(from), scratch)});
    }
  };
  pass(scan.ascii, false, asciiPatterns);
  pass(scan.utf16, true, unicodePatterns);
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
  AddHitRows(doc.upper, scan, scan.ascii);
  AddHitRows(lower, scan, scan.utf16);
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
