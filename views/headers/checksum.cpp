// Word sums keep their alignment: bytes at even offsets are low halves and
// bytes at odd offsets high halves, whatever e_lfanew is, so the result equals
// the sum over the file with the CheckSum field zeroed. A 64-bit accumulator
// cannot overflow for files below 4 GiB; folding at the end gives the same
// one's-complement sum as folding after every word.
#include "views/headers/checksum.h"

#include "document/file_image.h"

namespace torv {

namespace {

uint64_t Fold16(uint64_t sum) {
  while (sum > 0xFFFF) sum = (sum & 0xFFFF) + (sum >> 16);
  return sum;
}

}  // namespace

uint32_t PeChecksum(std::span<const uint8_t> file, uint64_t checksumOffset) {
  const uint64_t size = file.size();
  const uint64_t skipEnd = checksumOffset + 4;
  const auto byteAt = [&](uint64_t i) -> uint64_t {
    if (i >= size || (i >= checksumOffset && i < skipEnd)) return 0;
    return file[i];
  };
  uint64_t sum = 0;
  uint64_t i = 0;
  // Whole words clear of the field, the fast path.
  const auto plainWords = [&](uint64_t end) {
    for (; i + 1 < end; i += 2) sum += uint64_t{file[i]} | (uint64_t{file[i + 1]} << 8);
  };
  plainWords(checksumOffset < size ? checksumOffset : size);
  for (; i < size && i < skipEnd + 1; i += 2) sum += byteAt(i) | (byteAt(i + 1) << 8);
  plainWords(size);
  if (i < size) sum += byteAt(i);  // odd length: the last byte, high half zero
  return static_cast<uint32_t>(Fold16(sum) + size);
}

uint32_t ImageChecksum(const FileImage& image) {
  const uint64_t lfanew = image.U32(0x3C);
  return PeChecksum(image.FileBytes(), lfanew + 88);
}

}  // namespace torv
