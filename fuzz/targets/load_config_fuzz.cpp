// The load configuration and its tables (guard tables, SafeSEH, dynamic
// value relocations, enclave configuration, volatile metadata).
#include <cstddef>
#include <cstdint>

#include "fuzz/harness/targets.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  return torv::fuzz::FuzzDirectories(data, size, {10});
}
