/*
 * Finds the names of a user-kept list inside the strings already scanned from a file, and shows
 * each hit as a row of the upper list. ShowSuspicious loads the list through LoadSuspiciousNames
 * and ParseSuspiciousNames, makes sure the string scan exists, and passes its ASCII and UTF-16
 * runs to FindSuspiciousNames. That function builds one NameIndex, then calls MatchList once per
 * run list. Both calls share a single hit budget, and the ASCII list spends it first. Matching is
 * case-insensitive for ASCII letters only, and a name matches at most once in any one string.
 */
#include "scans/suspicious.h"

#include <algorithm>
#include <array>

#include "document/text.h"
#include "platform/platform.h"
#include "scans/scan_views.h"

namespace torv {

namespace {

// The strings searched hold more than two characters.
constexpr uint32_t kSearchedMinimum = 3;
// Starting capacity only; the number of hits is bounded by maxHits, not by this value.
constexpr size_t kReservedHits = 512;

constexpr int kOffsetWidth = 70;
constexpr int kLocationWidth = 140;
constexpr int kTypeWidth = 70;
constexpr int kTextWidth = 140;
// Zero-based index of the "Strings found" column among the five set in ShowSuspicious.
constexpr size_t kTextColumn = 4;
constexpr size_t kBytesPerHit = 128;

// When the line is shorter than the prefix, substr returns the whole line, which cannot equal the
// longer prefix, so the result is false.
bool StartsWith(std::string_view line, std::string_view prefix) { return line.substr(0, prefix.size()) == prefix; }

// Scanned texts hold only 0x20..0x7E, so a name with any other character can
// never match; the rest is indexed by its first one or two folded characters.
constexpr uint32_t kFirstPrintable = 0x20;
// One slot per printable character, 0x20 through 0x7E: 95 slots.
constexpr uint32_t kPrintableCount = 0x7F - 0x20;

// Only 'A'..'Z' are folded, so non-letters and bytes outside ASCII stay unchanged.
char FoldAscii(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c + 32) : c; }

// Buckets name indices by their folded first character (one-character names) or first two
// characters (longer names), so a text position only compares against names that could start
// there.
class NameIndex {
 public:
  explicit NameIndex(const std::vector<std::u16string>& names)
      : folded_(names.size()), single_(kPrintableCount), pairs_(kPrintableCount * kPrintableCount) {
    for (uint32_t n = 0; n < names.size(); ++n) {
      const std::u16string& name = names[n];
      // A name that is empty or fails the printable test keeps an empty folded_ entry and enters
      // no bucket, so it can never be matched.
      if (name.empty() || !std::all_of(name.begin(), name.end(), [](char16_t c) { return IsPrintableUnit(c); }))
        continue;
      for (char16_t c : name) folded_[n].push_back(FoldAscii(static_cast<char>(c)));
      const uint32_t first = Slot(folded_[n][0]);
      // Pair slot example: folded "ab" goes to (0x61-0x20)*95 + (0x62-0x20) = 65*95 + 66 = 6241.
      if (name.size() == 1)
        single_[first].push_back(n);
      else
        pairs_[first * kPrintableCount + Slot(folded_[n][1])].push_back(n);
    }
  }
  // The caller must pass a character in 0x20..0x7E; any other value indexes past the bucket
  // tables.
  static uint32_t Slot(char c) { return static_cast<uint32_t>(static_cast<unsigned char>(c)) - kFirstPrintable; }
  const std::string& Folded(uint32_t name) const { return folded_[name]; }
  const std::vector<uint32_t>& Single(char c) const { return single_[Slot(c)]; }
  const std::vector<uint32_t>& Pair(char a, char b) const { return pairs_[Slot(a) * kPrintableCount + Slot(b)]; }

 private:
  std::vector<std::string> folded_;
  std::vector<std::vector<uint32_t>> single_;
  std::vector<std::vector<uint32_t>> pairs_;
};

struct Match {
  uint32_t hit;       // index of the string in its list
  uint32_t position;  // character index of the match
};

// For each name, its first match in each string of one list, in string order.
// At most `matchesLeft` matches are kept over both lists.
std::vector<std::vector<Match>> MatchList(std::span<const uint8_t> file, const StringList& list, const NameIndex& index,
                                          size_t nameCount, size_t& matchesLeft) {
  std::vector<std::vector<Match>> matches(nameCount);
  // seenIn[name] holds the last string index in which the name was recorded, which keeps only the
  // first match per string; UINT32_MAX means not yet recorded.
  std::vector<uint32_t> seenIn(nameCount, UINT32_MAX);
  std::string folded;
  std::string scratch;
  for (uint32_t h = 0; h < list.Count(); ++h) {
    const std::string_view text = RunText(file, list, h, scratch);
    // Texts shorter than kSearchedMinimum are not searched at all.
    if (text.size() < kSearchedMinimum) continue;
    folded.resize(text.size());
    std::transform(text.begin(), text.end(), folded.begin(), FoldAscii);
    const auto record = [&](uint32_t name, size_t at) {
      // matchesLeft is the caller's counter, shared with the other list's call; once it reaches
      // zero, nothing more is recorded.
      if (seenIn[name] == h || matchesLeft == 0) return;
      --matchesLeft;
      seenIn[name] = h;
      matches[name].push_back({h, static_cast<uint32_t>(at)});
    };
    for (size_t at = 0; at < folded.size(); ++at) {
      // A one-character name matches at any position, even the last one, so this runs before the
      // end check.
      for (uint32_t name : index.Single(folded[at])) record(name, at);
      // No pair starts at the last character, so the pair lookup is skipped there.
      if (at + 1 == folded.size()) break;
      for (uint32_t name : index.Pair(folded[at], folded[at + 1])) {
        const std::string& pattern = index.Folded(name);
        // Checking seenIn first avoids a compare for a name already found in this string, and the
        // length check keeps compare from reaching past the text. Example: "getprocaddress" at
        // position 0 holds the pattern "getproc" (7 ≤ 14).
        if (seenIn[name] != h && folded.size() - at >= pattern.size() &&
            folded.compare(at, pattern.size(), pattern) == 0)
          record(name, at);
      }
    }
  }
  return matches;
}

}  // namespace

std::vector<std::u16string> ParseSuspiciousNames(std::string_view text) {
  // Drops a UTF-8 byte-order mark so the first entry does not begin with its bytes.
  if (StartsWith(text, "\xEF\xBB\xBF")) text.remove_prefix(3);
  std::vector<std::u16string> names;
  while (!text.empty()) {
    const size_t end = text.find('\n');
    std::string_view line = text.substr(0, end);
    // With no newline left, the rest of the text is the final line and is consumed whole.
    text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    if (line.empty() || StartsWith(line, "[") || StartsWith(line, "//")) continue;
    // Without a TAB, find returns npos and the whole line becomes the entry.
    const std::string_view entry = line.substr(0, line.find('\t'));
    if (!entry.empty()) names.push_back(Widen(entry));
  }
  return names;
}

std::optional<std::vector<std::u16string>> LoadSuspiciousNames(std::u16string_view path) {
  // An empty path gives nothing without attempting a read.
  if (path.empty()) return std::nullopt;
  const auto contents = platform::ReadWholeFile(path);
  if (contents.status != platform::ReadStatus::Ok) return std::nullopt;
  auto names = ParseSuspiciousNames(
      std::string_view(reinterpret_cast<const char*>(contents.bytes.data()), contents.bytes.size()));
  if (names.empty()) return std::nullopt;
  return names;
}

std::vector<SuspiciousHit> FindSuspiciousNames(std::span<const uint8_t> file, const StringScanCache& scan,
                                               const LocationMap& locations, const std::vector<std::u16string>& names,
                                               size_t maxHits) {
  const NameIndex index(names);
  // A single budget serves both lists; the ASCII walk runs first, so it can use all of it and
  // leave the UTF-16 walk nothing.
  size_t matchesLeft = maxHits;
  const auto asciiMatches = MatchList(file, scan.ascii, index, names.size(), matchesLeft);
  const auto utf16Matches = MatchList(file, scan.utf16, index, names.size(), matchesLeft);
  std::vector<SuspiciousHit> hits;
  hits.reserve(kReservedHits);
  std::string scratch;
  const auto add = [&](const StringList& list, const Match& match, bool utf16) {
    SuspiciousHit out;
    // A UTF-16 position counts two bytes per character. Example: a run at 0x400 with a match at
    // character 5 gives 0x40A. The sum is done in 64 bits, then narrowed.
    out.offset = static_cast<uint32_t>(list.offsets[match.hit] + uint64_t{match.position} * (utf16 ? 2 : 1));
    out.location = locations.IndexOf(out.offset);
    out.utf16 = utf16;
    out.text = Widen(RunText(file, list, match.hit, scratch).substr(match.position));
    hits.push_back(std::move(out));
  };
  // Output is grouped by name in list order; within a name, ASCII hits come before UTF-16 hits,
  // each in string order.
  for (size_t name = 0; name < names.size(); ++name) {
    for (const Match& match : asciiMatches[name]) add(scan.ascii, match, false);
    for (const Match& match : utf16Matches[name]) add(scan.utf16, match, true);
  }
  return hits;
}

void ShowSuspicious(Document& doc) {
  // Columns are set before loading, so the list keeps its headers even when the name file cannot
  // be read.
  doc.upper.SetColumns({{u"Indx", 0},
                        {u"Offset", kOffsetWidth},
                        {u"Section name", kLocationWidth},
                        {u"Type", kTypeWidth},
                        {u"Strings found", kTextWidth}});
  const auto names = LoadSuspiciousNames(doc.scanSettings.suspiciousPath);
  if (!names) {
    doc.status.message = kSuspiciousOpenError;
    return;
  }
  const StringScanCache& scan = EnsureStringScan(doc, kSearchedMinimum, false);
  doc.upper.MutableStore().SetByteBudget(ListBudgetBeside(doc.image.Size(), scan.Bytes()));
  // Earlier results are cleared before any new hits are stored.
  doc.suspicious.Clear();
  // A hit costs its record and its text, about as much as the row it becomes:
  // no more are found than the list could store.
  const size_t maxHits = doc.upper.Store().ByteBudget() / kBytesPerHit;
  doc.suspicious.hits = FindSuspiciousNames(doc.image.FileBytes(), scan, scan.locations, *names, maxHits);
  doc.suspicious.locations = scan.locations.Texts();
  // Records which image generation these results belong to.
  doc.suspicious.image = doc.imageGeneration;
  doc.suspicious.valid = true;
  int32_t row = 0;
  for (const SuspiciousHit& hit : doc.suspicious.hits)
    doc.upper.MutableStore().Append(row++, {Hex8(hit.offset), doc.suspicious.locations[hit.location],
                                            hit.utf16 ? u"UNICODE" : u"ASCII", hit.text});
  // A limit row is added when the hit budget was used up or when the ASCII scan itself stopped
  // early.
  if (doc.suspicious.hits.size() >= maxHits || scan.ascii.stopped)
    doc.upper.MutableStore().Append(row++, {kRowLimitMember, u"", u"", kRowLimitComment});
  doc.upper.RefillNumbered({});
  FitScanColumn(doc.upper);
  if (doc.upper.VisibleCount() > 0) {
    const int sorted = doc.upper.SortedColumn();
    // Rows are ordered by the found text, then the previously recorded sorted-column value is put
    // back.
    doc.upper.Sort(kTextColumn, SortDirection::Ascending);
    doc.upper.SetSortedColumn(sorted);
  }
}

}  // namespace torv
