#pragma once

#include <cstdint>
#include <string_view>

namespace torv {

// Processor name of a COFF `Machine` value; "Unknown" for values not in the table.
std::u16string_view MachineName(uint16_t machine);
bool IsKnownMachine(uint16_t machine);

}  // namespace torv
