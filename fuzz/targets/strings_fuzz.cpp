// The string nodes of the input opened as a file: the string scan and the
// suspicious-name list, reached through "Strings in file" and its children.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "fuzz/harness/targets.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  return torv::fuzz::FuzzFileNodes(data, size, [](std::u16string_view label) { return label == u"Strings in file"; });
}
