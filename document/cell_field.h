// What an editable cell stands for: where its bytes lie in the FileImage and
// how typed text becomes those bytes. Views record one when they add a cell
// that shows a field; WriteCellValue writes through it.
#pragma once

#include <cstdint>

namespace torv {

enum class FieldEncoding : uint8_t {
  Number,          // `width` bytes, little-endian, value truncated to the width
  Text,            // up to `width` bytes of the typed characters' low bytes, then a 0 when shorter
  MinusBias,       // Number, after subtracting `bias` (an address stored as an RVA)
  Low12Bits,       // 16-bit word: replace bits 0..11, keep the rest
  High4Bits,       // 16-bit word: replace bits 12..15, keep the rest
  OrdinalMinusBias,// 16-bit: typed ordinal minus `bias` (export ordinal base)
  OrdinalFlag,     // thunk of `width` bytes: value with the top bit set
  RawByte,         // first byte of a blob
};

struct CellField {
  uint64_t offset = 0;
  uint8_t width = 0;  // bytes: 1, 2, 4, 8; for Text the maximum length
  FieldEncoding encoding = FieldEncoding::Number;
  uint64_t bias = 0;

  static CellField Number(uint64_t offset, uint8_t width) { return {offset, width, FieldEncoding::Number, 0}; }
  static CellField Text(uint64_t offset, uint8_t maxLength) { return {offset, maxLength, FieldEncoding::Text, 0}; }
};

}  // namespace torv
