// The function table and unwind data (x64, ARM64, ARM by the machine bits)
// and the C++ exception tables they lead to.
#include <cstddef>
#include <cstdint>

#include "fuzz/harness/targets.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  return torv::fuzz::FuzzDirectories(data, size, {3});
}
