// Text helpers shared by every view: fixed-width upper-case hexadecimal,
// decimal, byte-wise widening of 8-bit names and the case folding used by the
// list filter. Rows hold UTF-16; nothing here depends on a locale.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <span>
#include <string>
#include <string_view>

namespace torv {

std::u16string Hex2(uint64_t value);   // "%02X"
std::u16string Hex4(uint64_t value);   // "%04X"
std::u16string Hex8(uint64_t value);   // "%08X"
std::u16string Hex16(uint64_t value);  // "%016llX"
std::u16string HexMin(uint64_t value); // "%llX": no padding
std::u16string Dec(int64_t value);
// Appends "%0*llX" with at least `digits` digits: for texts built in place.
void AppendHex(std::u16string& out, uint64_t value, int digits);
std::u16string DecU(uint64_t value);
void AppendDecU(std::u16string& out, uint64_t value);
void AppendDec(std::u16string& out, int64_t value);

// The parts joined, built with one allocation: for texts assembled per row,
// where a chain of + would allocate at every step.
std::u16string Concat(std::initializer_list<std::u16string_view> parts);
// The parts appended to `out`: for a text rewritten in place for every row.
void AppendParts(std::u16string& out, std::initializer_list<std::u16string_view> parts);

// One UTF-16 code unit per byte (byte value = code unit).
std::u16string Widen(std::string_view bytes);
std::u16string Widen(std::span<const uint8_t> bytes);
// Widen up to the first zero byte.
std::u16string WidenUntilNul(std::span<const uint8_t> bytes);

std::u16string Utf8ToUtf16(std::string_view utf8);
std::string Utf16ToUtf8(std::u16string_view utf16);

// Folding for the case-insensitive filter: ASCII and Latin-1 letters,
// Greek and Cyrillic basic letters. Cheap and table-free.
// Inline: the row store folds every character of every cell it stores.
inline char16_t FoldCase(char16_t c) {
  if (c < 0x80) return (c >= u'A' && c <= u'Z') ? static_cast<char16_t>(c + 32) : c;
  if (c >= 0xC0 && c <= 0xDE && c != 0xD7) return static_cast<char16_t>(c + 32);
  if (c >= 0x391 && c <= 0x3A9 && c != 0x3A2) return static_cast<char16_t>(c + 32);  // Greek
  if (c >= 0x410 && c <= 0x42F) return static_cast<char16_t>(c + 32);                  // Cyrillic
  if (c >= 0x400 && c <= 0x40F) return static_cast<char16_t>(c + 80);
  return c;
}
std::u16string FoldCase(std::u16string_view text);

// The C run-time's decimal text-to-number rule: optional blanks, optional
// sign, leading digits; anything else reads as 0.
int64_t ParseDecimal(std::u16string_view text);

// wscanf("%llX") rule: skip leading blanks, an optional 0x prefix, read hex
// digits up to the first other character; no digits reads as 0. Overflow
// keeps the low 64 bits.
uint64_t ParseHex(std::u16string_view text);

}  // namespace torv
