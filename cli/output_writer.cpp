#include "cli/output_writer.h"

#include <array>

namespace torv::cli {

namespace {

constexpr bool IsHighSurrogate(uint32_t c) { return c >= 0xD800 && c <= 0xDBFF; }
constexpr bool IsLowSurrogate(uint32_t c) { return c >= 0xDC00 && c <= 0xDFFF; }
constexpr bool IsControl(uint32_t c) { return c < 0x20 || c == 0x7F || (c >= 0x80 && c < 0xA0); }

// Calls `put` with each code point of the text, pairs joined and lone
// surrogates as U+FFFD.
template <typename Put>
void ForEachCodePoint(std::u16string_view text, Put put) {
  for (size_t i = 0; i < text.size(); ++i) {
    uint32_t cp = text[i];
    if (IsHighSurrogate(cp) && i + 1 < text.size() && IsLowSurrogate(text[i + 1])) {
      cp = 0x10000 + ((cp - 0xD800) << 10) + (text[i + 1] - 0xDC00u);
      ++i;
    } else if (cp >= 0xD800 && cp <= 0xDFFF) {
      cp = 0xFFFD;
    }
    put(cp);
  }
}

}  // namespace

size_t CodePoints(std::u16string_view text) {
  size_t n = 0;
  for (size_t i = 0; i < text.size(); ++i, ++n)
    if (IsHighSurrogate(text[i]) && i + 1 < text.size() && IsLowSurrogate(text[i + 1])) ++i;
  return n;
}

void OutputWriter::PutCodePoint(uint32_t cp) {
  if (cp < 0x80) {
    buffer_.push_back(static_cast<char>(cp));
  } else if (cp < 0x800) {
    const char bytes[] = {static_cast<char>(0xC0 | (cp >> 6)), static_cast<char>(0x80 | (cp & 0x3F))};
    buffer_.append(bytes, 2);
  } else if (cp < 0x10000) {
    const char bytes[] = {static_cast<char>(0xE0 | (cp >> 12)), static_cast<char>(0x80 | ((cp >> 6) & 0x3F)),
                          static_cast<char>(0x80 | (cp & 0x3F))};
    buffer_.append(bytes, 3);
  } else {
    const char bytes[] = {static_cast<char>(0xF0 | (cp >> 18)), static_cast<char>(0x80 | ((cp >> 12) & 0x3F)),
                          static_cast<char>(0x80 | ((cp >> 6) & 0x3F)), static_cast<char>(0x80 | (cp & 0x3F))};
    buffer_.append(bytes, 4);
  }
}

void OutputWriter::PutDec(int64_t value) {
  std::array<char, 24> digits{};
  size_t n = digits.size();
  uint64_t magnitude = value < 0 ? 0 - static_cast<uint64_t>(value) : static_cast<uint64_t>(value);
  do {
    digits[--n] = static_cast<char>('0' + magnitude % 10);
    magnitude /= 10;
  } while (magnitude != 0);
  if (value < 0) digits[--n] = '-';
  buffer_.append(digits.data() + n, digits.size() - n);
}

void OutputWriter::PutUtf8(std::u16string_view text) {
  // Most cells are ASCII: copy those units without the general path.
  size_t i = 0;
  while (i < text.size() && text[i] < 0x80) ++i;
  const size_t start = buffer_.size();
  buffer_.resize(start + i);
  for (size_t k = 0; k < i; ++k) buffer_[start + k] = static_cast<char>(text[k]);
  if (i < text.size()) ForEachCodePoint(text.substr(i), [this](uint32_t cp) { PutCodePoint(cp); });
}

size_t OutputWriter::PutPrintable(std::u16string_view text) {
  // Most cells are printable ASCII: copy those units without the general path.
  size_t i = 0;
  while (i < text.size() && text[i] >= 0x20 && text[i] < 0x7F) ++i;
  const size_t start = buffer_.size();
  buffer_.resize(start + i);
  for (size_t k = 0; k < i; ++k) buffer_[start + k] = static_cast<char>(text[k]);
  size_t written = i;
  if (i < text.size())
    ForEachCodePoint(text.substr(i), [&](uint32_t cp) {
      PutCodePoint(IsControl(cp) ? 0xFFFD : cp);
      ++written;
    });
  return written;
}

void OutputWriter::PutJsonString(std::u16string_view text) {
  static constexpr char kHex[] = "0123456789abcdef";
  buffer_.push_back('"');
  ForEachCodePoint(text, [this](uint32_t cp) {
    switch (cp) {
      case '"': buffer_.append("\\\""); return;
      case '\\': buffer_.append("\\\\"); return;
      case '\n': buffer_.append("\\n"); return;
      case '\r': buffer_.append("\\r"); return;
      case '\t': buffer_.append("\\t"); return;
      default:
        if (cp < 0x20) {
          const char escape[] = {'\\', 'u', '0', '0', kHex[cp >> 4], kHex[cp & 0xF]};
          buffer_.append(escape, sizeof escape);
        } else {
          PutCodePoint(cp);
        }
    }
  });
  buffer_.push_back('"');
}

void OutputWriter::TrimBlanksAfter(size_t position) {
  while (buffer_.size() > position && buffer_.back() == ' ') buffer_.pop_back();
}

void OutputWriter::Flush() {
  if (buffer_.empty()) return;
  if (sink_) sink_(buffer_);
  buffer_.clear();
}

}  // namespace torv::cli
