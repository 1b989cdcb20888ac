// What the string scans leave in the Document: the strings found in the file
// (ASCII and UTF-16, with the file offset and location of each), the hits of
// the suspicious-name search, and the settings the scans read. Plain data;
// scans/ fills it.
#pragma once

#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "document/paged_array.h"

namespace torv {

// A stored string keeps at most this many characters; a longer run is kept
// cut at this length and the scan goes on after it.
inline constexpr uint32_t kMaxStringLength = 32768;

// The runs of one encoding, in file order, each kept as the file offset of
// its first character: four bytes a run, whatever its length. The text of a
// run is read from the FileImage when it is shown, filtered, sorted or
// printed (scans/string_scan.h), so the runs need no copy of their texts.
// Printable characters are 0x20..0x7E in both encodings.
struct StringList {
  PagedArray<uint32_t> offsets;
  uint32_t unitBytes = 1;  // 1: ASCII, 2: UTF-16 little-endian
  uint32_t openAtEnd = 0;  // how many of the last runs were still open at the end of the file
  uint32_t longestClosed = 0;  // the longest stored text among runs that ended before the end
  uint32_t longestAll = 0;     // the longest stored text among all runs
  bool stopped = false;        // the scan's budget ended it before the end of the file
  size_t Count() const { return offsets.size(); }
  // The runs that ended before the end of the file come first.
  size_t ClosedCount() const { return offsets.size() - openAtEnd; }
  void Clear() {
    offsets.clear();
    openAtEnd = longestClosed = longestAll = 0;
    stopped = false;
  }
};

// The file as intervals of one location text each, built once per scan so
// that a run costs a look-up instead of a walk of the headers.
class LocationMap {
 public:
  struct Interval {
    uint64_t start;
    uint16_t text;
  };
  LocationMap() = default;
  // Intervals ascending by start, each running to the next start; texts by index.
  LocationMap(std::vector<Interval> intervals, std::vector<std::u16string> texts)
      : intervals_(std::move(intervals)), texts_(std::move(texts)) {}
  // Index into Texts() of the location of an offset inside the file. Offsets
  // asked in file order are answered from the interval found last.
  uint16_t IndexOf(uint64_t offset) const;
  const std::u16string& TextOf(uint64_t offset) const { return texts_[IndexOf(offset)]; }
  const std::vector<std::u16string>& Texts() const { return texts_; }
  const std::vector<Interval>& Intervals() const { return intervals_; }

 private:
  std::vector<Interval> intervals_;
  std::vector<std::u16string> texts_{std::u16string()};
  mutable size_t last_ = 0;  // the interval found last
};

// How many runs one scan of a file of `fileSize` bytes may keep (both
// encodings together): with the file itself, about twice its size plus 64 MB.
constexpr size_t ScanRunBudget(uint64_t fileSize) {
  return static_cast<size_t>((fileSize / 4 * 3 + (uint64_t{40} << 20)) / sizeof(uint32_t));
}

// The result of one scan of the FileImage.
struct StringScanCache {
  bool valid = false;
  uint64_t image = 0;    // Document::imageGeneration it was computed for
  uint32_t minimum = 0;  // minimum run length it was computed with
  StringList ascii;
  StringList utf16{{}, 2};
  LocationMap locations;
  size_t Bytes() const { return ascii.offsets.Bytes() + utf16.offsets.Bytes(); }
  void Clear() { *this = StringScanCache{}; }
};

// One place where a suspicious name occurs.
struct SuspiciousHit {
  uint32_t offset = 0;  // file offset of the match
  uint16_t location = 0;
  bool utf16 = false;   // found in a UTF-16 string
  std::u16string text;  // from the match to the end of its string
};

struct SuspiciousCache {
  bool valid = false;
  uint64_t image = 0;
  std::vector<SuspiciousHit> hits;
  std::vector<std::u16string> locations;
  void Clear() { *this = SuspiciousCache{}; }
};

// What the scans read from outside the file. The window reads the settings
// file at each call; torv-cli and tests set their own.
struct ScanSettings {
  // "[StringLength]" "MinLength": the minimum length of a reported string (0 or missing: 2).
  std::function<int32_t()> minStringLength = [] { return int32_t{2}; };
  // The suspicious-name list ("Suspicious.txt" beside the program).
  std::u16string suspiciousPath;
  // "[Yara]" "Rules=": the user's rules files or folders of ".yar" files
  // (torv-cli: every --yara PATH). The "YARA" node is shown when it is not empty.
  std::vector<std::u16string> yaraRulePaths;
  // "[Yara]" "Timeout=": seconds a YARA scan may take (0 or missing: 10).
  int32_t yaraTimeoutSeconds = 10;
  // The identification rule set ("Identification.yar" beside the program).
  std::u16string identificationRulesPath;
};

}  // namespace torv
