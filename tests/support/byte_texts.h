// Byte strings for tests of text found in files: ASCII, UTF-16 LE, and
// concatenation.
#pragma once

#include <initializer_list>
#include <string_view>

#include "tests/support/pe_builder.h"

namespace torv::test {

inline Bytes Ascii(std::string_view s) { return Bytes(s.begin(), s.end()); }

inline Bytes Utf16(std::string_view s) {
  Bytes out;
  for (char c : s) {
    out.push_back(static_cast<uint8_t>(c));
    out.push_back(0);
  }
  return out;
}

inline Bytes Cat(std::initializer_list<Bytes> parts) {
  Bytes out;
  for (const auto& p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}

}  // namespace torv::test
