// Function names of imports by ordinal from oleaut32, ws2_32 and wsock32.
#pragma once

#include <cstdint>
#include <span>
#include <string_view>

namespace torv::dossier {

// The name exported under `ordinal` by `library` (lower case, without its
// extension), or null when the library or the ordinal is not in the tables.
const char* OrdinalFunctionName(std::string_view library, uint16_t ordinal);

}  // namespace torv::dossier
