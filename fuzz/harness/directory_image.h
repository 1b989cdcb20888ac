// Builds a small valid PE image around fuzzed bytes so that a target reaches
// the parser of one data directory instead of failing at the DOS header.
//
// Input layout (little-endian):
//   [0]      flags: bit 0 PE32+; bits 1-2 the machine (see MachineFor);
//            bits 3-7 which of the target's directories is pointed at
//   [1..3]   page of the section that holds the payload (RVA = page * 0x1000,
//            at least 0x1000)
//   [4..7]   offset of the directory inside the payload (taken modulo the
//            payload size + 1)
//   [8..11]  the directory's Size field, as is
//   [12..]   the payload: the section's raw data
// The certificate table holds a file offset, not an RVA: its payload is
// appended after the last section instead and the offset is from there.
// Seeds cut from real files keep the section's RVA, so the RVAs inside the
// payload still land on their targets.
#pragma once

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <optional>
#include <vector>

namespace torv::fuzz {

constexpr size_t kPrologueSize = 12;

struct DirectoryImage {
  std::vector<uint8_t> bytes;
  int directory = -1;
};

// The machine for the flag bits: x86/ARMNT/ARM/Thumb for PE32,
// AMD64/ARM64/ARM64EC/IA64 for PE32+.
uint16_t MachineFor(bool is64, unsigned variant);

// Nothing when the input is shorter than the prologue.
std::optional<DirectoryImage> BuildDirectoryImage(const uint8_t* data, size_t size,
                                                  std::initializer_list<int> directories);

// The inverse, for seed makers: the prologue for a payload placed at
// `sectionRva` whose directory starts `offset` bytes into it.
std::vector<uint8_t> MakePrologue(bool is64, unsigned machineVariant, unsigned directoryChoice, uint32_t sectionRva,
                                  uint32_t offset, uint32_t size);

}  // namespace torv::fuzz
