// Imports, delay imports, bound imports, the import address table and exports,
// each reached through a small image whose directory points at the input.
#include <cstddef>
#include <cstdint>

#include "fuzz/harness/targets.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  return torv::fuzz::FuzzDirectories(data, size, {1, 13, 11, 12, 0});
}
