// What a resource holds, told from its first bytes, and the text of a
// resource language ID.
#pragma once

#include <cstdint>
#include <map>
#include <span>
#include <string>
#include <string_view>

namespace torv {

// The kind of content by the signature table ("PNG Image", "WAV", "PE File",
// ...), else "Text string" when every byte is text, else empty.
std::u16string_view DetectContentType(std::span<const uint8_t> bytes);

// The same for many ranges of one buffer (the entries of a type list). The
// text test of a range needs every byte of it; ranges that overlap (hostile
// entries that all point into one large text) share what was learnt, so a
// whole list costs time linear in the buffer, not in the sum of the sizes.
class ContentDetector {
 public:
  explicit ContentDetector(std::span<const uint8_t> buffer) : buffer_(buffer) {}
  // [offset, offset + length) must lie in the buffer.
  std::u16string_view Detect(uint64_t offset, uint64_t length);

 private:
  // The first position at or after `start` where the text test of a range
  // starting at `start` fails (the buffer's size when none does).
  uint64_t FirstNonText(uint64_t start);

  std::span<const uint8_t> buffer_;
  std::map<uint64_t, uint64_t> runs_;  // start -> FirstNonText(start)
};

// "Neutral", "Invariant", or "Language, Country" from the platform's locale
// names ("Unknown" for a name the platform does not have).
std::u16string LanguageText(uint16_t langid);

}  // namespace torv
