#include "decoders/string_scan.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <limits>
#include <map>
#include <optional>

#include "document/text.h"

namespace torv {

namespace {

constexpr std::array<bool, 256> kPrintable = [] {
  std::array<bool, 256> table{};
  for (uint32_t b = 0; b < 256; ++b) table[b] = IsPrintableUnit(b);
  return table;
}();

// Collects the runs of one encoding: the offset of each run long enough.
// Both collectors of a scan share one count of the runs kept.
struct RunBudget {
  size_t left;
  bool Full() const { return left == 0; }
};

class RunCollector {
 public:
  RunCollector(uint32_t minimum, uint32_t unitBytes, StringList& out, RunBudget& budget)
      : minimum_(minimum), out_(out), budget_(budget) {
    out_.Clear();
    out_.unitBytes = unitBytes;
  }

  void End(uint64_t start, uint64_t length, bool atEnd) {
    if (length < minimum_ || budget_.Full()) return;
    --budget_.left;
    const uint32_t stored = static_cast<uint32_t>(std::min<uint64_t>(length, kMaxStringLength));
    out_.offsets.push_back(static_cast<uint32_t>(start));
    out_.longestAll = std::max(out_.longestAll, stored);
    if (atEnd)
      ++out_.openAtEnd;
    else
      out_.longestClosed = std::max(out_.longestClosed, stored);
  }

 private:
  uint64_t minimum_;
  StringList& out_;
  RunBudget& budget_;
};

constexpr size_t kBudgetCheckBytes = size_t{1} << 16;

struct Run {
  uint64_t start = 0;
  uint64_t length = 0;
};

}  // namespace

// One pass over the bytes. The UTF-16 scan is kept as two lanes, one per
// byte parity: a printable unit at p has a zero byte at p + 1, so the unit of
// the other parity that overlaps it is never printable, and the runs of the
// two lanes never overlap. Scanning both lanes therefore finds exactly the
// runs of a scan that resynchronises one byte after every unprintable unit,
// and they end in file order.
void ScanStrings(std::span<const uint8_t> bytes, uint32_t minimum, StringList& ascii, StringList& utf16,
                 size_t maxRuns) {
  RunBudget budget{maxRuns};
  RunCollector asciiRuns(minimum, 1, ascii, budget);
  RunCollector utf16Runs(minimum, 2, utf16, budget);
  const uint8_t* data = bytes.data();
  const size_t size = bytes.size();
  Run text;
  std::array<Run, 2> lanes;
  const auto step = [&](size_t i, bool unitPrintable) {
    const bool printable = kPrintable[data[i]];
    if (printable) {
      if (text.length++ == 0) text.start = i;
    } else if (text.length != 0) {
      asciiRuns.End(text.start, text.length, false);
      text.length = 0;
    }
    Run& lane = lanes[i & 1];
    if (unitPrintable) {
      if (lane.length++ == 0) lane.start = i;
    } else if (lane.length != 0) {
      utf16Runs.End(lane.start, lane.length, false);
      lane.length = 0;
    }
  };
  // The budget is looked at between blocks of bytes, not at every byte.
  size_t i = 0;
  while (i + 1 < size && !budget.Full()) {
    const size_t blockEnd = std::min(size - 1, i + kBudgetCheckBytes);
    for (; i < blockEnd; ++i) step(i, kPrintable[data[i]] && data[i + 1] == 0);
  }
  if (budget.Full()) {
    ascii.stopped = utf16.stopped = true;
    return;
  }
  // The last byte starts no unit: only the ASCII run goes on.
  if (i < size) {
    if (kPrintable[data[i]]) {
      if (text.length++ == 0) text.start = i;
    } else if (text.length != 0) {
      asciiRuns.End(text.start, text.length, false);
      text.length = 0;
    }
  }
  if (text.length != 0) asciiRuns.End(text.start, text.length, true);
  const bool evenFirst = lanes[0].start <= lanes[1].start;
  for (const Run& lane : {lanes[evenFirst ? 0 : 1], lanes[evenFirst ? 1 : 0]})
    if (lane.length != 0) utf16Runs.End(lane.start, lane.length, true);
}

// ---- locations ---------------------------------------------------------------

namespace {

constexpr uint32_t kMaxLocatedSections = 96;
constexpr uint64_t kDefaultFileAlignment = 512;
constexpr uint32_t kSecurityDirectory = 4;
constexpr uint32_t kBoundImportDirectory = 11;

struct Area {
  uint64_t start = 0;
  uint64_t end = 0;  // start + size, 64-bit: never wraps
  bool Holds(uint64_t offset) const { return start <= offset && offset < end; }
};

struct LocatedSection {
  Area raw;
  std::u16string text;
};

// What LocationOf needs from the headers, read once through the bounded reader.
struct LocationFacts {
  bool located = false;  // PE headers and a section table inside the file
  uint64_t fileSize = 0;
  std::optional<Area> security;
  std::optional<Area> boundImport;
  std::vector<LocatedSection> sections;  // those with raw data, in table order
  uint64_t smallestStart = std::numeric_limits<uint64_t>::max();
  uint64_t largestEnd = 0;
};

std::optional<uint32_t> FileU32(const FileImage& image, uint64_t offset) {
  if (!image.InFile(offset, 4)) return std::nullopt;
  return image.Read<uint32_t>(offset);
}

// A data directory taken as a file range; absent when the file cannot hold it.
std::optional<Area> DirectoryArea(const FileImage& image, uint64_t directories, uint32_t count, uint32_t index) {
  if (count <= index) return std::nullopt;
  const auto address = FileU32(image, directories + 8ull * index);
  const auto size = FileU32(image, directories + 8ull * index + 4);
  if (!address || !size) return std::nullopt;
  return Area{*address, uint64_t{*address} + *size};
}

std::u16string SectionText(const FileImage& image, uint64_t header, uint32_t index, uint32_t count) {
  std::u16string text = WidenUntilNul(image.Bytes(header, 8));
  const uint32_t characteristics = image.U32(header + 36);
  std::u16string flags;
  if (characteristics & 0x40000000u) flags += u'R';
  if (characteristics & 0x80000000u) flags += u'W';
  if (characteristics & 0x20000000u) flags += u'X';
  if (!flags.empty()) text += u" [" + flags + u"]";
  if (index == 0) return text + u" (First section)";
  if (index + 1 == count) return text + u" (Last section)";
  return text + u" (#" + DecU(index + 1) + u" section)";
}

LocationFacts ReadLocationFacts(const FileImage& image) {
  LocationFacts facts;
  facts.fileSize = image.Size();
  const auto lfanew = FileU32(image, 0x3C);
  if (!lfanew || !image.InFile(*lfanew, 26)) return facts;
  const uint64_t nt = *lfanew;
  if (image.U32(nt) != 0x00004550u) return facts;  // "PE\0\0"
  uint64_t fileAlignment = kDefaultFileAlignment;
  if (image.InFile(nt + 60, 4)) fileAlignment = image.U32(nt + 60);
  const bool pe32plus = image.InFile(nt + 24, 2) && image.U16(nt + 24) == 0x20B;
  const uint64_t countAt = nt + (pe32plus ? 132 : 116);
  const uint32_t directoryCount = FileU32(image, countAt).value_or(0);
  facts.security = DirectoryArea(image, countAt + 4, directoryCount, kSecurityDirectory);
  facts.boundImport = DirectoryArea(image, countAt + 4, directoryCount, kBoundImportDirectory);

  const uint64_t table = nt + 24 + image.U16(nt + 20);
  if (table > facts.fileSize) return facts;
  const uint64_t fitting = (facts.fileSize - table) / kSectionHeaderSize;
  const uint32_t count = static_cast<uint32_t>(
      std::min<uint64_t>({image.U16(nt + 6), kMaxLocatedSections, fitting}));
  facts.located = true;
  for (uint32_t i = 0; i < count; ++i) {
    const uint64_t header = table + uint64_t{i} * kSectionHeaderSize;
    const uint32_t pointer = image.U32(header + 20);
    if (pointer == 0) continue;
    uint64_t start = pointer;
    if (fileAlignment == 0 || pointer % fileAlignment != 0) start = pointer < 512 ? 0 : pointer & ~uint64_t{511};
    const uint64_t end = std::min<uint64_t>(start + image.U32(header + 16), facts.fileSize);
    facts.smallestStart = std::min(facts.smallestStart, start);
    facts.largestEnd = std::max(facts.largestEnd, end);
    facts.sections.push_back({{start, end}, SectionText(image, header, i, count)});
  }
  return facts;
}

std::u16string Describe(const LocationFacts& facts, uint64_t offset) {
  if (!facts.located) return {};
  if (facts.security && facts.security->Holds(offset)) return u"Inside security area";
  if (facts.boundImport && facts.boundImport->Holds(offset)) return u"Inside bound import area";
  for (const auto& section : facts.sections)
    if (section.raw.Holds(offset)) return section.text;
  if (facts.sections.empty()) return {};
  if (offset < facts.smallestStart) return u"Inside header area";
  if (offset >= facts.largestEnd) return u"Overlay";
  return u"Gap between sections";
}

}  // namespace

std::u16string LocationOf(const FileImage& image, uint64_t offset) {
  return Describe(ReadLocationFacts(image), offset);
}

// Every answer of Describe changes only at the edge of an area or a section,
// so the file falls into at most a few hundred intervals of one location.
LocationMap MapLocations(const FileImage& image) {
  const LocationFacts facts = ReadLocationFacts(image);
  std::vector<uint64_t> edges{0};
  const auto addArea = [&](const Area& area) {
    edges.push_back(area.start);
    edges.push_back(area.end);
  };
  if (facts.security) addArea(*facts.security);
  if (facts.boundImport) addArea(*facts.boundImport);
  for (const auto& section : facts.sections) addArea(section.raw);
  std::sort(edges.begin(), edges.end());
  edges.erase(std::unique(edges.begin(), edges.end()), edges.end());
  std::vector<LocationMap::Interval> intervals;
  std::vector<std::u16string> texts;
  std::map<std::u16string, uint16_t> known;
  for (uint64_t edge : edges) {
    if (edge >= facts.fileSize && edge != 0) break;
    std::u16string text = Describe(facts, edge);
    auto [it, added] = known.try_emplace(text, static_cast<uint16_t>(texts.size()));
    if (added) texts.push_back(std::move(text));
    if (intervals.empty() || intervals.back().text != it->second) intervals.push_back({edge, it->second});
  }
  return LocationMap(std::move(intervals), std::move(texts));
}

uint16_t LocationMap::IndexOf(uint64_t offset) const {
  if (last_ < intervals_.size() && intervals_[last_].start <= offset &&
      (last_ + 1 == intervals_.size() || offset < intervals_[last_ + 1].start))
    return intervals_[last_].text;
  auto it = std::upper_bound(intervals_.begin(), intervals_.end(), offset,
                             [](uint64_t value, const Interval& interval) { return value < interval.start; });
  if (it == intervals_.begin()) return 0;
  last_ = static_cast<size_t>(std::prev(it) - intervals_.begin());
  return intervals_[last_].text;
}

uint32_t RunLength(std::span<const uint8_t> bytes, uint64_t offset, uint32_t unitBytes, uint32_t cap) {
  if (offset >= bytes.size()) return 0;
  const uint8_t* at = bytes.data() + offset;
  const uint64_t left = bytes.size() - offset;
  if (unitBytes == 1) {
    const uint64_t most = std::min<uint64_t>(left, cap);
    uint32_t n = 0;
    // Eight bytes at a time while all of them are 0x20..0x7E: no byte below
    // 0x20 (subtracting 0x20 borrows into its top bit) and none above 0x7E
    // (adding 1 carries into it).
    constexpr uint64_t kOnes = 0x0101010101010101ull;
    constexpr uint64_t kTops = 0x8080808080808080ull;
    while (n + 8 <= most) {
      uint64_t word;
      std::memcpy(&word, at + n, 8);
      const uint64_t below = (word - 0x20 * kOnes) & ~word & kTops;
      const uint64_t above = ((word + kOnes) | word) & kTops;
      if ((below | above) != 0) break;
      n += 8;
    }
    while (n < most && kPrintable[at[n]]) ++n;
    return n;
  }
  // A unit needs both of its bytes inside the file.
  const uint64_t most = std::min<uint64_t>(left / 2, cap);
  uint32_t n = 0;
  while (n < most && kPrintable[at[2 * n]] && at[2 * n + 1] == 0) ++n;
  return n;
}

std::string_view RunText(std::span<const uint8_t> bytes, const StringList& list, size_t run, std::string& scratch) {
  if (run >= list.Count()) return {};
  const uint32_t offset = list.offsets[run];
  const uint32_t length = RunLength(bytes, offset, list.unitBytes, kMaxStringLength);
  if (list.unitBytes == 1) return {reinterpret_cast<const char*>(bytes.data()) + offset, length};
  scratch.resize(length);
  const uint8_t* unit = bytes.data() + offset;
  for (uint32_t i = 0; i < length; ++i) scratch[i] = static_cast<char>(unit[2 * i]);
  return scratch;
}

const StringScanCache& EnsureStringScan(Document& doc, uint32_t minimum, bool fresh) {
  StringScanCache& cache = doc.stringScan;
  if (doc.keepStringScan) fresh = false;
  if (!fresh && cache.valid && cache.image == doc.imageGeneration && cache.minimum <= minimum) return cache;
  cache.Clear();
  ScanStrings(doc.image.FileBytes(), minimum, cache.ascii, cache.utf16, ScanRunBudget(doc.image.Size()));
  cache.locations = MapLocations(doc.image);
  cache.valid = true;
  cache.image = doc.imageGeneration;
  cache.minimum = minimum;
  return cache;
}

}  // namespace torv
