// The PE image checksum: the value the loader and CheckSumMappedFile expect
// in the optional header's CheckSum field.
#pragma once

#include <cstdint>
#include <span>

namespace torv {

class FileImage;

// One's-complement sum of the file's 16-bit little-endian words, with the
// four bytes at `checksumOffset` taken as zero and an odd last byte padded
// with a zero byte, folded to 16 bits, plus the file length.
uint32_t PeChecksum(std::span<const uint8_t> file, uint64_t checksumOffset);
// The same over the FileImage, with the CheckSum field located from e_lfanew
// (e_lfanew + 88, the same for PE32 and PE32+).
uint32_t ImageChecksum(const FileImage& image);

}  // namespace torv
