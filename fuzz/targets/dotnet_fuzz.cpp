// The COM descriptor, metadata root, streams, tables and the row details.
#include <cstddef>
#include <cstdint>

#include "fuzz/harness/targets.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  return torv::fuzz::FuzzDirectories(data, size, {14});
}
