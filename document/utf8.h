// The one UTF-8 decoder of the program, and file names that are not UTF-8.
// Utf8ToUtf16 (document/text.h) decodes through DecodeUtf8At and turns each
// ill-formed subsequence into one U+FFFD; Utf16ToUtf8 writes a lone
// surrogate as U+FFFD.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace torv {

// One step of the decoder: the code point of the well-formed sequence at
// `at` and its length, or, where the bytes are ill-formed (an overlong form,
// a surrogate, a value past U+10FFFF, a stray or missing continuation byte),
// kNotUtf8 and the length of the longest prefix that could have begun a
// well-formed sequence (at least 1), so that decoding resumes at the next
// byte that may start a character.
inline constexpr uint32_t kNotUtf8 = 0xFFFFFFFF;
struct Utf8Step {
  uint32_t codePoint;
  size_t length;
};
Utf8Step DecodeUtf8At(std::string_view utf8, size_t at);

// A POSIX file name is any bytes but NUL. Held as UTF-16, its UTF-8 is
// decoded and each byte of an ill-formed subsequence becomes the lone
// surrogate U+DC00 + byte (U+DC80..U+DCFF), as Python's "surrogateescape"
// does; BytesOfFileName turns such a text back into the very same bytes.
// Shown with Utf16ToUtf8, those bytes read as U+FFFD.
std::u16string FileNameFromBytes(std::string_view bytes);
std::string BytesOfFileName(std::u16string_view name);

}  // namespace torv
