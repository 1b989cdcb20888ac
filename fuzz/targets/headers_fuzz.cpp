// The DOS header, Rich header, NT headers, data directories and section
// table of the input opened as a file; the tree and the status bar facts.
#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "fuzz/harness/targets.h"

namespace {

constexpr std::array<std::u16string_view, 7> kHeaderNodes = {u"DOS Header",      u"Rich Header",      u"NT Header",
                                                             u"File Header",     u"Optional Header",
                                                             u"Data Directories", u"Section Headers"};

bool IsHeaderNode(std::u16string_view label) {
  for (const auto node : kHeaderNodes)
    if (label == node) return true;
  return false;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  return torv::fuzz::FuzzFileNodes(data, size, IsHeaderNode);
}
