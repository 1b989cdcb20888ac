// The integration target: arbitrary bytes opened as a file, then every view,
// every upper-row detail, the dump regions, filter and sort, and a few edits
// of every cell of both lists. Slower per input than the subsystem targets,
// it finds the faults that only show when views meet.
//
//   build/fuzz/fuzz/torv_open_fuzz -max_len=2097152 CORPUS_DIR SEED_DIR
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "fuzz/harness/targets.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  return torv::fuzz::FuzzFileNodes(data, size, [](std::u16string_view) { return true; }, torv::fuzz::WorkBound{});
}
