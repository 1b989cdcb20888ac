#include "views/directories/resource_content.h"

#include <array>
#include <iterator>

#include "platform/locale.h"

namespace torv {

namespace {

struct Signature {
  std::u16string_view content;
  std::string_view pattern;  // hexadecimal bytes separated by blanks; "?" matches any half-byte
};

// Tried in this order; the first full match names the content. The second
// PNG pattern repeats the first and so never wins.
constexpr std::array<Signature, 29> kSignatures = {{
    {u"AutoIt compiled script file", "A3 48 4B BE 98 6C 4A A9 99 4C 53 0A 86 D6 48 7D"},
    {u"XML", "3C 3F 78 6D 6C 20 76 65 72 73 69 6F 6E 3D 22 31"},
    {u"Security Certificate", "2D 2D 2D 2D 2D 42 45 47 49 4E 20 43 45 52 54 49"},
    {u"WAV", "52 49 46 46 ?? ?? ?? ?? 57 41 56 45"},
    {u"AVI", "52 49 46 46 ?? ?? ?? ?? 41 56 49 20"},
    {u"Rar Archive", "52 61 72 21 1A 07 01 00"},
    {u"PNG Image", "89 50 4E 47 0D 0A 1A 0A"},
    {u"OLE or Visual C++ type library file", "4D 53 46 54 02 00 01 00"},
    {u"Generic XML", "EF BB BF 3C 3F 78 6D 6C"},
    {u"PNG", "89 50 4E 47 0D 0A 1A 0A"},
    {u"GIF Image", "47 49 46 38 37 61"},
    {u"GIF Image", "47 49 46 38 39 61"},
    {u"Generic XML", "3C 3F 78 6D 6C"},
    {u"Rich Text Format", "7B 5C 72 74 66"},
    {u"SVG", "3C 73 76 67 20"},
    {u"Zip Archive", "50 4B 03 04"},
    {u"PE File", "4D 5A 50 00"},
    {u"PE File", "4D 5A 90 00"},
    {u"WMF(Windows graphics metafile)", "D7 CD C6 9A"},
    {u"Windows Cursor", "00 00 02 00"},
    {u"Borland Delphi Form", "54 50 46 30"},
    {u"MPEG Video", "00 00 01 B?"},
    {u"Icon", "00 00 01 00"},
    {u"Registry script", "48 4B 43 52"},
    {u"GZIP Compressed file", "1F 8B 08"},
    {u"JPEG", "FF D8 FF"},
    {u"Macromedia flash compressed", "43 57 53"},
    {u"Macromedia flash uncompressed", "46 57 53"},
    {u"BMP Image", "42 4D"},
}};

int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;  // "?" or anything else: matches any value
}

bool HalfMatches(char pattern, unsigned half) {
  const int digit = HexDigit(pattern);
  return digit < 0 || static_cast<unsigned>(digit) == half;
}

bool Matches(std::string_view pattern, std::span<const uint8_t> bytes) {
  const size_t length = (pattern.size() + 1) / 3;
  if (length > bytes.size()) return false;
  for (size_t i = 0; i < length; ++i) {
    const uint8_t b = bytes[i];
    if (!HalfMatches(pattern[3 * i], b >> 4) || !HalfMatches(pattern[3 * i + 1], b & 0x0Fu)) return false;
  }
  return true;
}

// Printable ASCII, CR and LF; a single zero between them (so UTF-16 passes),
// never two zeros in a row within the range.
bool IsTextByte(std::span<const uint8_t> bytes, uint64_t position, uint64_t start) {
  const uint8_t b = bytes[position];
  if ((b >= 0x20 && b <= 0x7E) || b == 0x0A || b == 0x0D) return true;
  return b == 0 && (position == start || bytes[position - 1] != 0);
}

}  // namespace

std::u16string_view DetectContentType(std::span<const uint8_t> bytes) {
  return ContentDetector(bytes).Detect(0, bytes.size());
}

std::u16string_view ContentDetector::Detect(uint64_t offset, uint64_t length) {
  if (length == 0 || offset > buffer_.size() || length > buffer_.size() - offset) return {};
  const auto bytes = buffer_.subspan(static_cast<size_t>(offset), static_cast<size_t>(length));
  for (const auto& signature : kSignatures)
    if (Matches(signature.pattern, bytes)) return signature.content;
  return FirstNonText(offset) >= offset + length ? u"Text string" : u"";
}

uint64_t ContentDetector::FirstNonText(uint64_t start) {
  auto next = runs_.upper_bound(start);
  if (next != runs_.begin()) {
    const auto known = std::prev(next);
    if (start < known->second) return known->second;  // inside a known run: same end
  }
  // A range that reaches a known run's start fails where that run fails once
  // that first byte passes for this range too (a zero may open a run but not
  // follow another zero): every later byte of the run already passed after
  // an earlier byte, which holds for this range as well.
  const uint64_t joins = next == runs_.end() ? buffer_.size() : next->first;
  uint64_t position = start;
  while (position < buffer_.size()) {
    if (!IsTextByte(buffer_, position, start)) break;
    if (position == joins) {
      position = next->second;
      break;
    }
    ++position;
  }
  runs_.emplace(start, position);
  return position;
}

std::u16string LanguageText(uint16_t langid) {
  constexpr uint16_t kSubLanguageLimit = 0x1800;
  const uint16_t primary = langid & 0x3FFu;
  if (primary == 0 && langid < kSubLanguageLimit) return u"Neutral";
  if (primary == 0x7F && langid < kSubLanguageLimit) return u"Invariant";
  const auto names = platform::EnglishLocaleNames(langid);
  const std::u16string language = names.language.empty() ? u"Unknown" : names.language;
  const std::u16string country = names.country.empty() ? u"Unknown" : names.country;
  return language + u", " + country;
}

}  // namespace torv
