/*
 * Encodes UTF-16 text, decimals and JSON string literals as UTF-8 straight into the writer's one
 * growable byte buffer, which Flush hands to the sink whole and then empties. Every writer
 * reserves space with Room, fills the bytes, and only then adds them to size_, so Grow can move
 * the buffer between writes but not inside one fill. The text writers share two steps:
 * PutPlainPrefix copies a leading run of one-unit characters byte for byte, and ForEachCodePoint
 * decodes the rest, joining surrogate pairs, for PutCodePoint to encode in one to four bytes.
 */
#include "cli/output_writer.h"

#include <algorithm>
#include <array>

namespace torv::cli {

namespace {

constexpr bool IsHighSurrogate(uint32_t c) { return c >= 0xD800 && c <= 0xDBFF; }
constexpr bool IsLowSurrogate(uint32_t c) { return c >= 0xDC00 && c <= 0xDFFF; }
// C0 controls, DEL and the C1 range U+0080 to U+009F.
constexpr bool IsControl(uint32_t c) { return c < 0x20 || c == 0x7F || (c >= 0x80 && c < 0xA0); }

// Calls `put` with each code point of the text, pairs joined and lone
// surrogates as U+FFFD (or as themselves, with `keepLone`).
template <bool keepLone = false, typename Put>
void ForEachCodePoint(std::u16string_view text, Put put) {
  for (size_t i = 0; i < text.size(); ++i) {
    uint32_t cp = text[i];
    // A high surrogate joins only with a low one right after it; a high one at the end of the text
    // or before anything else falls to the lone case.
    if (IsHighSurrogate(cp) && i + 1 < text.size() && IsLowSurrogate(text[i + 1])) {
      // For example D83D DE00 gives 0x10000 + (0x3D << 10) + 0x200 = 0x1F600, and i skips the low
      // unit.
      cp = 0x10000 + ((cp - 0xD800) << 10) + (text[i + 1] - 0xDC00u);
      ++i;
    } else if (cp >= 0xD800 && cp <= 0xDFFF && !keepLone) {
      cp = 0xFFFD;
    }
    put(cp);
  }
}

}  // namespace

size_t CodePoints(std::u16string_view text) {
  size_t n = 0;
  // Steps as ForEachCodePoint does: a valid pair moves i twice but n once, so "a" followed by D83D
  // DE00 counts 2.
  for (size_t i = 0; i < text.size(); ++i, ++n)
    if (IsHighSurrogate(text[i]) && i + 1 < text.size() && IsLowSurrogate(text[i + 1])) ++i;
  return n;
}

void OutputWriter::Grow(size_t needed) {
  // Doubling keeps the copying amortised; `needed` wins when one write asks for more, e.g.
  // capacity 80 KiB and needed 200 KiB gives 200 KiB.
  const size_t capacity = std::max(needed, 2 * capacity_);
  // The new bytes are left uninitialised; only the first size_ of them are ever read.
  auto grown = std::make_unique_for_overwrite<char[]>(capacity);
  // On the first call size_ is zero, so nothing is copied.
  std::copy(buffer_.get(), buffer_.get() + size_, grown.get());
  buffer_ = std::move(grown);
  capacity_ = capacity;
}

void OutputWriter::PutCodePoint(uint32_t cp) {
  // Four bytes, the longest UTF-8 form, are reserved for any code point; only the bytes used are
  // counted.
  char* at = Room(4);
  if (cp < 0x80) {
    at[0] = static_cast<char>(cp);
    size_ += 1;
  } else if (cp < 0x800) {
    at[0] = static_cast<char>(0xC0 | (cp >> 6));
    at[1] = static_cast<char>(0x80 | (cp & 0x3F));
    size_ += 2;
  } else if (cp < 0x10000) {
    at[0] = static_cast<char>(0xE0 | (cp >> 12));
    at[1] = static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    at[2] = static_cast<char>(0x80 | (cp & 0x3F));
    size_ += 3;
  } else {
    at[0] = static_cast<char>(0xF0 | (cp >> 18));
    at[1] = static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
    at[2] = static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    at[3] = static_cast<char>(0x80 | (cp & 0x3F));
    size_ += 4;
  }
}

void OutputWriter::PutDec(int64_t value) {
  static constexpr char kPairs[] =
      "00010203040506070809101112131415161718192021222324252627282930313233343536373839"
      "40414243444546474849505152535455565758596061626364656667686970717273747576777879"
      "8081828384858687888990919293949596979899";
  // 24 bytes hold the 20 digits of the largest magnitude and a sign.
  std::array<char, 24> digits{};
  size_t n = digits.size();
  // Negating in unsigned arithmetic keeps INT64_MIN in range: its magnitude 9223372036854775808
  // has no int64_t form.
  uint64_t magnitude = value < 0 ? 0 - static_cast<uint64_t>(value) : static_cast<uint64_t>(value);
  // Digits go in back to front, two per division: 1234 writes "34", leaves 12, and the branch
  // below writes "12".
  while (magnitude >= 100) {
    const size_t pair = static_cast<size_t>(magnitude % 100) * 2;
    magnitude /= 100;
    digits[--n] = kPairs[pair + 1];
    digits[--n] = kPairs[pair];
  }
  if (magnitude >= 10) {
    digits[--n] = kPairs[magnitude * 2 + 1];
    digits[--n] = kPairs[magnitude * 2];
  } else {
    // Zero lands here and writes one "0".
    digits[--n] = static_cast<char>('0' + magnitude);
  }
  if (value < 0) digits[--n] = '-';
  Put(std::string_view(digits.data() + n, digits.size() - n));
}

// Copies the leading units of a text that pass `plain` as single bytes and
// returns how many it copied: most cells are ASCII.
template <typename Plain>
size_t PutPlainPrefix(std::u16string_view text, char* at, Plain plain) {
  // The caller has reserved text.size() bytes at `at` and advances size_ by the result itself.
  size_t i = 0;
  while (i < text.size() && plain(text[i])) {
    at[i] = static_cast<char>(text[i]);
    ++i;
  }
  return i;
}

void OutputWriter::PutUtf8(std::u16string_view text) {
  // One reserved byte per unit covers the ASCII run; the rest goes through PutCodePoint, which
  // reserves its own room.
  const size_t i = PutPlainPrefix(text, Room(text.size()), [](char16_t c) { return c < 0x80; });
  size_ += i;
  if (i < text.size()) ForEachCodePoint(text.substr(i), [this](uint32_t cp) { PutCodePoint(cp); });
}

size_t OutputWriter::PutPrintable(std::u16string_view text) {
  // The plain test leaves out controls and DEL, so they take the code-point path and become U+FFFD
  // there.
  const size_t i = PutPlainPrefix(text, Room(text.size()), [](char16_t c) { return c >= 0x20 && c < 0x7F; });
  size_ += i;
  // Counts code points as CodePoints does, so a caller can pad a column by it: a pair counts one
  // and a replaced control still counts one.
  size_t written = i;
  if (i < text.size())
    ForEachCodePoint(text.substr(i), [&](uint32_t cp) {
      PutCodePoint(IsControl(cp) ? 0xFFFD : cp);
      ++written;
    });
  return written;
}

void OutputWriter::PutJsonString(std::u16string_view text) { PutJson<false>(text); }

void OutputWriter::PutJsonPath(std::u16string_view path) { PutJson<true>(path); }

template <bool exact>
void OutputWriter::PutJson(std::u16string_view text) {
  static constexpr char kHex[] = "0123456789abcdef";
  Put('"');
  // Quote and backslash are kept out of the prefix as well as controls, so the code-point path
  // does all the escaping.
  const size_t i = PutPlainPrefix(text, Room(text.size()),
                                  [](char16_t c) { return c >= 0x20 && c < 0x80 && c != '"' && c != '\\'; });
  size_ += i;
  ForEachCodePoint<exact>(text.substr(i), [this](uint32_t cp) {
    switch (cp) {
      case '"': Put("\\\""); return;
      case '\\': Put("\\\\"); return;
      case '\n': Put("\\n"); return;
      case '\r': Put("\\r"); return;
      case '\t': Put("\\t"); return;
      default:
        if (cp < 0x20 || (cp >= 0xD800 && cp <= 0xDFFF)) {  // a lone surrogate only with `exact`
          const char escape[] = {'\\', 'u', kHex[cp >> 12], kHex[(cp >> 8) & 0xF], kHex[(cp >> 4) & 0xF], kHex[cp & 0xF]};
          Put(std::string_view(escape, sizeof escape));
        } else {
          PutCodePoint(cp);
        }
    }
  });
  Put('"');
}

// Only bytes past `position` are removed, so blanks written before it stay; `position` must come
// from Position() after the last flush, since a flush sets size_ back to zero.
void OutputWriter::TrimBlanksAfter(size_t position) {
  while (size_ > position && buffer_[size_ - 1] == ' ') --size_;
}

void OutputWriter::Flush() {
  // An empty buffer is not sent to the sink.
  if (size_ == 0) return;
  // Without a sink the bytes are dropped; either way size_ returns to zero and the capacity stays.
  if (sink_) sink_(std::string_view(buffer_.get(), size_));
  size_ = 0;
}

}  // namespace torv::cli
