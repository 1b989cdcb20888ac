/*
 * Converts between numbers, byte strings and UTF-16 text. Hex and decimal formatting build their
 * digits in a small local buffer, starting from the least significant end, and append them to the
 * caller's string; the Append forms let a caller build one string without temporaries, and the
 * returning forms wrap them. UTF-8 is decoded one code point at a time by DecodeUtf8At. The
 * DecodeUtf8 and EncodeUtf8 templates take a callback that decides what an ill-formed sequence or
 * a lone surrogate becomes: U+FFFD for ordinary text, or a reversible surrogate escape for file
 * names. The parsers skip leading blanks, accept a sign and stop quietly at the first character
 * they cannot use.
 */
#include "document/text.h"

#include <algorithm>
#include <array>
#include <cstdio>

#include "document/utf8.h"

namespace torv {
namespace {

std::u16string HexPadded(uint64_t value, int digits) {
  std::u16string out;
  AppendHex(out, value, digits);
  return out;
}

int HexDigitValue(char16_t c) {
  if (c >= u'0' && c <= u'9') return c - u'0';
  if (c >= u'a' && c <= u'f') return c - u'a' + 10;
  if (c >= u'A' && c <= u'F') return c - u'A' + 10;
  return -1;
}

// The six ASCII whitespace characters, the same set C's isspace accepts in the "C" locale.
bool IsBlank(char16_t c) {
  return c == u' ' || c == u'\t' || c == u'\n' || c == u'\r' || c == u'\v' || c == u'\f';
}

}  // namespace

// Digits are collected lowest first and then written out in reverse, after zero padding up to
// `digits`. For example, value 0x1A with digits 4 collects "A" then "1" (n = 2), pads two zeros
// and gives "001A". A value longer than `digits` is never cut, and the do-while always writes at
// least one digit, so zero gives "0".
void AppendHex(std::u16string& out, uint64_t value, int digits) {
  static constexpr char kDigits[] = "0123456789ABCDEF";
  std::array<char16_t, 16> buffer{};
  int n = 0;
  do {
    buffer[n++] = kDigits[value & 0xF];
    value >>= 4;
  } while (value != 0 && n < 16);
  out.reserve(out.size() + static_cast<size_t>(std::max(digits, n)));
  for (int i = n; i < digits; ++i) out.push_back(u'0');
  while (n > 0) out.push_back(buffer[--n]);
}

// The value is masked before formatting, so Hex2(0x1234) gives "34". HexMin pads to one digit,
// which gives the shortest form.
std::u16string Hex2(uint64_t value) { return HexPadded(value & 0xFF, 2); }
std::u16string Hex4(uint64_t value) { return HexPadded(value & 0xFFFF, 4); }
std::u16string Hex8(uint64_t value) { return HexPadded(value & 0xFFFFFFFFu, 8); }
std::u16string Hex16(uint64_t value) { return HexPadded(value, 16); }
std::u16string HexMin(uint64_t value) { return HexPadded(value, 1); }

void AppendParts(std::u16string& out, std::initializer_list<std::u16string_view> parts) {
  size_t length = out.size();
  for (auto part : parts) length += part.size();
  out.reserve(length);
  for (auto part : parts) out.append(part);
}

std::u16string Concat(std::initializer_list<std::u16string_view> parts) {
  std::u16string out;
  AppendParts(out, parts);
  return out;
}

// The digits fill the buffer from its end. UINT64_MAX has 20 digits, so 24 places are always
// enough.
void AppendDecU(std::u16string& out, uint64_t value) {
  std::array<char16_t, 24> buffer{};
  size_t n = buffer.size();
  do {
    buffer[--n] = static_cast<char16_t>(u'0' + value % 10);
    value /= 10;
  } while (value != 0);
  out.append(buffer.data() + n, buffer.size() - n);
}

std::u16string DecU(uint64_t value) {
  std::u16string out;
  AppendDecU(out, value);
  return out;
}

void AppendDec(std::u16string& out, int64_t value) {
  if (value < 0) out.push_back(u'-');
  // Negating in unsigned arithmetic gives the magnitude even for INT64_MIN, whose positive value
  // does not fit in int64_t.
  AppendDecU(out, value < 0 ? 0 - static_cast<uint64_t>(value) : static_cast<uint64_t>(value));
}

std::u16string Dec(int64_t value) {
  std::u16string out;
  AppendDec(out, value);
  return out;
}

// Each byte becomes the code unit of the same value, 0x00..0xFF, with no decoding.
std::u16string Widen(std::string_view bytes) {
  std::u16string out(bytes.size(), u'\0');
  for (size_t i = 0; i < bytes.size(); ++i) out[i] = static_cast<unsigned char>(bytes[i]);
  return out;
}

std::u16string Widen(std::span<const uint8_t> bytes) {
  return std::u16string(bytes.begin(), bytes.end());
}

std::u16string WidenUntilNul(std::span<const uint8_t> bytes) {
  std::u16string out;
  for (uint8_t b : bytes) {
    if (b == 0) break;
    out.push_back(b);
  }
  return out;
}

// `at` must be inside `s`. On failure, the length counts the lead byte and the continuation bytes
// accepted before the bad one; the bad byte itself is left to start the next step.
Utf8Step DecodeUtf8At(std::string_view s, size_t at) {
  const auto c = static_cast<uint8_t>(s[at]);
  if (c < 0x80) return {c, 1};
  // The ranges of Unicode's table of well-formed byte sequences: the second
  // byte's bounds exclude overlong forms (E0, F0), surrogates (ED) and values
  // past U+10FFFF (F4); C0, C1 and F5..FF start nothing.
  size_t continuation = 0;
  uint32_t cp = 0;
  uint8_t low = 0x80;
  uint8_t high = 0xBF;
  if (c >= 0xC2 && c <= 0xDF) {
    continuation = 1;
    cp = c & 0x1Fu;
  } else if (c >= 0xE0 && c <= 0xEF) {
    continuation = 2;
    cp = c & 0x0Fu;
    if (c == 0xE0) low = 0xA0;
    if (c == 0xED) high = 0x9F;
  } else if (c >= 0xF0 && c <= 0xF4) {
    continuation = 3;
    cp = c & 0x07u;
    if (c == 0xF0) low = 0x90;
    if (c == 0xF4) high = 0x8F;
  } else {
    return {kNotUtf8, 1};
  }
  for (size_t k = 1; k <= continuation; ++k) {
    // For E2 82 41, the 82 is accepted and the 41 fails, so the step is {kNotUtf8, 2} and 41 then
    // decodes as 'A'. A sequence cut off by the end of `s` likewise fails with the bytes it had.
    if (at + k >= s.size()) return {kNotUtf8, k};
    const auto b = static_cast<uint8_t>(s[at + k]);
    if (b < low || b > high) return {kNotUtf8, k};
    cp = (cp << 6) | (b & 0x3Fu);
    low = 0x80;
    high = 0xBF;
  }
  return {cp, continuation + 1};
}

namespace {

void AppendCodePoint(std::u16string& out, uint32_t cp) {
  // U+1F600 minus 0x10000 is 0xF600; its top ten bits give D800 + 0x3D = D83D and its low ten bits
  // give DC00 + 0x200 = DE00.
  if (cp >= 0x10000) {
    cp -= 0x10000;
    out.push_back(static_cast<char16_t>(0xD800 + (cp >> 10)));
    out.push_back(static_cast<char16_t>(0xDC00 + (cp & 0x3FF)));
  } else {
    out.push_back(static_cast<char16_t>(cp));
  }
}

// Decodes UTF-8, handing each ill-formed subsequence to `invalid`.
template <typename Invalid>
std::u16string DecodeUtf8(std::string_view s, Invalid invalid) {
  std::u16string out;
  out.reserve(s.size());
  for (size_t i = 0; i < s.size();) {
    const Utf8Step step = DecodeUtf8At(s, i);
    if (step.codePoint == kNotUtf8)
      invalid(out, s.substr(i, step.length));
    else
      AppendCodePoint(out, step.codePoint);
    i += step.length;
  }
  return out;
}

void AppendUtf8(std::string& out, uint32_t cp) {
  if (cp < 0x80) {
    out.push_back(static_cast<char>(cp));
  } else if (cp < 0x800) {
    out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else if (cp < 0x10000) {
    out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else {
    out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  }
}

// Encodes UTF-16 as UTF-8, writing each lone surrogate with `lone`.
template <typename Lone>
std::string EncodeUtf8(std::u16string_view s, Lone lone) {
  std::string out;
  out.reserve(s.size());
  for (size_t i = 0; i < s.size(); ++i) {
    const uint32_t c = s[i];
    // Only a high surrogate immediately followed by a low one is joined into a code point. Any
    // other surrogate unit goes to `lone`.
    if (c >= 0xD800 && c <= 0xDBFF && i + 1 < s.size() && s[i + 1] >= 0xDC00 && s[i + 1] <= 0xDFFF) {
      AppendUtf8(out, 0x10000 + ((c - 0xD800) << 10) + (s[i + 1] - 0xDC00u));
      ++i;
    } else if (c >= 0xD800 && c <= 0xDFFF) {
      lone(out, static_cast<char16_t>(c));
    } else {
      AppendUtf8(out, c);
    }
  }
  return out;
}

}  // namespace

std::u16string Utf8ToUtf16(std::string_view s) {
  return DecodeUtf8(s, [](std::u16string& out, std::string_view) { out.push_back(u'\xFFFD'); });
}

std::string Utf16ToUtf8(std::u16string_view s) {
  return EncodeUtf8(s, [](std::string& out, char16_t) { AppendUtf8(out, 0xFFFD); });
}

// Ill-formed bytes are never ASCII, since every byte below 0x80 decodes, so each maps to a unit in
// DC80..DCFF. Well-formed input never decodes to a lone low surrogate, so these units stand only
// for such bytes.
std::u16string FileNameFromBytes(std::string_view bytes) {
  return DecodeUtf8(bytes, [](std::u16string& out, std::string_view invalid) {
    for (const char b : invalid) out.push_back(static_cast<char16_t>(0xDC00 + static_cast<uint8_t>(b)));
  });
}

// Reverses FileNameFromBytes: units DC80..DCFF give back their byte and everything else is
// re-encoded, so a name decoded there returns to its original bytes.
std::string BytesOfFileName(std::u16string_view name) {
  return EncodeUtf8(name, [](std::string& out, char16_t c) {
    if (c >= 0xDC80 && c <= 0xDCFF)
      out.push_back(static_cast<char>(c - 0xDC00));
    else
      AppendUtf8(out, 0xFFFD);  // no byte of a file name decodes to it
  });
}

// The text is folded one unit at a time, so the result has the same length, and each position
// matches the same position in the input.
std::u16string FoldCase(std::u16string_view text) {
  std::u16string out(text);
  for (auto& c : out) c = FoldCase(c);
  return out;
}

// Leading blanks and one sign are accepted, then digits up to the first non-digit: "  -12abc"
// gives -12, and empty or non-numeric text gives 0.
int64_t ParseDecimal(std::u16string_view text) {
  size_t i = 0;
  while (i < text.size() && IsBlank(text[i])) ++i;
  bool negative = false;
  if (i < text.size() && (text[i] == u'+' || text[i] == u'-')) negative = text[i++] == u'-';
  uint64_t value = 0;
  while (i < text.size() && text[i] >= u'0' && text[i] <= u'9') {
    value = value * 10 + static_cast<uint64_t>(text[i] - u'0');
    ++i;
  }
  return negative ? -static_cast<int64_t>(value) : static_cast<int64_t>(value);
}

uint64_t ParseHex(std::u16string_view text) {
  size_t i = 0;
  while (i < text.size() && IsBlank(text[i])) ++i;
  bool negative = false;
  if (i < text.size() && (text[i] == u'+' || text[i] == u'-')) negative = text[i++] == u'-';
  // The "0x" prefix is skipped only when a hex digit follows it, so "0x" alone parses as the
  // single digit 0. A minus sign negates modulo 2^64, so "-1" gives 0xFFFFFFFFFFFFFFFF.
  if (i + 1 < text.size() && text[i] == u'0' && (text[i + 1] == u'x' || text[i + 1] == u'X') &&
      i + 2 < text.size() && HexDigitValue(text[i + 2]) >= 0)
    i += 2;
  uint64_t value = 0;
  while (i < text.size()) {
    const int d = HexDigitValue(text[i]);
    if (d < 0) break;
    value = (value << 4) | static_cast<uint64_t>(d);
    ++i;
  }
  return negative ? 0 - value : value;
}

}  // namespace torv
