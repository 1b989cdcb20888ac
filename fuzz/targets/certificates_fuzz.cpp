// The certificate table (its directory holds a file offset: the input is
// appended after the last section).
#include <cstddef>
#include <cstdint>

#include "fuzz/harness/targets.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  return torv::fuzz::FuzzDirectories(data, size, {4});
}
