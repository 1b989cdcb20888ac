// Crafted exception data for tests: x64 unwind records (header, code slots,
// padding, trailer), function entries and the C++ FuncInfo tables, laid out
// as the compiler lays them out, little-endian.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <vector>

#include "tests/support/pe_builder.h"

namespace torv::test {

// One unwind-code slot: the prolog offset, the operation and its info.
inline uint16_t CodeSlot(uint8_t prologOffset, uint8_t operation, uint8_t info) {
  return static_cast<uint16_t>(prologOffset | ((operation | (info << 4)) << 8));
}

struct UnwindRecord {
  uint8_t version = 1;
  uint8_t flags = 0;  // 1 EHANDLER, 2 UHANDLER, 4 CHAININFO
  uint8_t sizeOfProlog = 0;
  uint8_t frameRegister = 0;
  uint8_t frameOffset = 0;  // in units of 16
  std::vector<uint16_t> slots;  // codes and operand slots
  // CountOfCodes; -1 takes the number of slots.
  int countOfCodes = -1;
  std::vector<uint32_t> trailer;  // handler (and data) or chained entry, after the padding

  Bytes Build() const;
};

// The image the exception tests build on: .text at 0x1000, .pdata at 0x2000,
// .rdata at 0x3000 (0x1A00 bytes). The file ends at 0x2000, a whole page, so
// nothing lies after .rdata's last byte.
inline constexpr uint32_t kExceptionText = 0x1000;
inline constexpr uint32_t kExceptionPdata = 0x2000;
inline constexpr uint32_t kExceptionRdata = 0x3000;
inline constexpr uint32_t kExceptionRdataSize = 0x1A00;
PeBuilder ExceptionImage(uint16_t machine, bool pe32plus = true);

Bytes Words(std::initializer_list<uint32_t> words);
Bytes Words(const std::vector<uint32_t>& words);

}  // namespace torv::test
