#include "document/text.h"

#include <algorithm>
#include <array>
#include <cstdio>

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

bool IsBlank(char16_t c) {
  return c == u' ' || c == u'\t' || c == u'\n' || c == u'\r' || c == u'\v' || c == u'\f';
}

}  // namespace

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
  AppendDecU(out, value < 0 ? 0 - static_cast<uint64_t>(value) : static_cast<uint64_t>(value));
}

std::u16string Dec(int64_t value) {
  std::u16string out;
  AppendDec(out, value);
  return out;
}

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

std::u16string Utf8ToUtf16(std::string_view s) {
  std::u16string out;
  out.reserve(s.size());
  size_t i = 0;
  while (i < s.size()) {
    const auto c = static_cast<unsigned char>(s[i]);
    uint32_t cp = 0xFFFD;
    size_t len = 1;
    if (c < 0x80) {
      cp = c;
    } else if ((c >> 5) == 0x6 && i + 1 < s.size()) {
      cp = ((c & 0x1Fu) << 6) | (static_cast<unsigned char>(s[i + 1]) & 0x3Fu);
      len = 2;
    } else if ((c >> 4) == 0xE && i + 2 < s.size()) {
      cp = ((c & 0x0Fu) << 12) | ((static_cast<unsigned char>(s[i + 1]) & 0x3Fu) << 6) |
           (static_cast<unsigned char>(s[i + 2]) & 0x3Fu);
      len = 3;
    } else if ((c >> 3) == 0x1E && i + 3 < s.size()) {
      cp = ((c & 0x07u) << 18) | ((static_cast<unsigned char>(s[i + 1]) & 0x3Fu) << 12) |
           ((static_cast<unsigned char>(s[i + 2]) & 0x3Fu) << 6) |
           (static_cast<unsigned char>(s[i + 3]) & 0x3Fu);
      len = 4;
    }
    if (cp >= 0x10000 && cp <= 0x10FFFF) {
      cp -= 0x10000;
      out.push_back(static_cast<char16_t>(0xD800 + (cp >> 10)));
      out.push_back(static_cast<char16_t>(0xDC00 + (cp & 0x3FF)));
    } else {
      out.push_back(cp > 0xFFFF ? u'\xFFFD' : static_cast<char16_t>(cp));
    }
    i += len;
  }
  return out;
}

std::string Utf16ToUtf8(std::u16string_view s) {
  std::string out;
  out.reserve(s.size());
  for (size_t i = 0; i < s.size(); ++i) {
    uint32_t cp = s[i];
    if (cp >= 0xD800 && cp <= 0xDBFF && i + 1 < s.size() && s[i + 1] >= 0xDC00 && s[i + 1] <= 0xDFFF) {
      cp = 0x10000 + ((cp - 0xD800) << 10) + (s[i + 1] - 0xDC00);
      ++i;
    } else if (cp >= 0xD800 && cp <= 0xDFFF) {
      cp = 0xFFFD;
    }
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
  return out;
}

std::u16string FoldCase(std::u16string_view text) {
  std::u16string out(text);
  for (auto& c : out) c = FoldCase(c);
  return out;
}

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
