// What the string scans leave in the Document: the strings found in the file
// (ASCII and UTF-16, with the file offset and location of each), the hits of
// the suspicious-name search, and the settings the scans read. Plain data;
// scans/ fills it.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace torv {

// A stored string keeps at most this many characters; a longer run is kept
// cut at this length and the scan goes on after it.
inline constexpr uint32_t kMaxStringLength = 32768;

// One run of printable characters.
struct StringHit {
  uint32_t offset = 0;     // file offset of the first character
  uint32_t textStart = 0;  // where its text lies in StringList::text
  uint32_t length = 0;     // characters stored (at most kMaxStringLength)
  uint32_t runLength = 0;  // characters in the whole run
  uint16_t location = 0;   // index into StringScanCache::locations
  bool atEnd = false;      // the run was still open at the end of the file
};

// The runs of one encoding, in file order. Printable characters are
// 0x20..0x7E in both encodings, so every text is kept as one byte per character.
struct StringList {
  std::vector<StringHit> hits;
  std::string text;
  std::string_view Text(const StringHit& hit) const { return std::string_view(text).substr(hit.textStart, hit.length); }
};

// The result of one scan of the FileImage.
struct StringScanCache {
  bool valid = false;
  uint64_t image = 0;    // Document::imageGeneration it was computed for
  uint32_t minimum = 0;  // minimum run length it was computed with
  StringList ascii;
  StringList utf16;
  std::vector<std::u16string> locations;  // distinct location texts, by index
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
};

}  // namespace torv
