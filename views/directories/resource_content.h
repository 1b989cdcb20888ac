// What a resource holds, told from its first bytes, and the text of a
// resource language ID.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace torv {

// The kind of content by the signature table ("PNG Image", "WAV", "PE File",
// ...), else "Text string" when every byte is text, else empty.
std::u16string_view DetectContentType(std::span<const uint8_t> bytes);

// "Neutral", "Invariant", or "Language, Country" from the platform's locale
// names ("Unknown" for a name the platform does not have).
std::u16string LanguageText(uint16_t langid);

}  // namespace torv
