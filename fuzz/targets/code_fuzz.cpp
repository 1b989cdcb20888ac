// The code nodes of the input opened as a file: "Disassembly" with its rows'
// instructions, and "Import references" with its call sites.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "fuzz/harness/targets.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  return torv::fuzz::FuzzFileNodes(data, size, [](std::u16string_view label) { return label == u"Disassembly"; });
}
