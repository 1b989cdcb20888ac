// The Authenticode PE image hash (SHA-256) computed from the file's bytes:
// the whole file up to its certificate table, less the checksum field and the
// certificate-table directory entry, padded with zeros to a multiple of 8
// bytes as signing tools pad a file before they append its signature.
#include <array>
#include <vector>

#include "dossier/report/measures.h"
#include "platform/file_facts.h"

namespace torv::dossier {

namespace {

uint32_t U32At(std::span<const uint8_t> b, uint64_t at) {
  return static_cast<uint32_t>(b[at]) | static_cast<uint32_t>(b[at + 1]) << 8 | static_cast<uint32_t>(b[at + 2]) << 16 |
         static_cast<uint32_t>(b[at + 3]) << 24;
}

}  // namespace

std::u16string AuthenticodeSha256(std::span<const uint8_t> b) {
  const uint64_t size = b.size();
  if (size < 0x40 || b[0] != 'M' || b[1] != 'Z') return {};
  const uint64_t nt = U32At(b, 0x3C);
  const uint64_t optional = nt + 0x18;
  if (optional + 2 > size || U32At(b, nt) != 0x00004550) return {};
  const uint16_t magic = static_cast<uint16_t>(b[optional] | b[optional + 1] << 8);
  if (magic != 0x10B && magic != 0x20B) return {};
  const uint64_t checksum = optional + 0x40;
  const uint64_t certificateEntry = optional + (magic == 0x20B ? 0x90 : 0x80);
  if (certificateEntry + 8 > size) return {};

  // The certificate table ends the hashed bytes when it lies in the file
  // after the headers.
  uint64_t end = size;
  const uint64_t tableOffset = U32At(b, certificateEntry);
  const uint64_t tableSize = U32At(b, certificateEntry + 4);
  if (tableOffset != 0 && tableSize != 0 && tableOffset >= certificateEntry + 8 && tableOffset + tableSize <= size)
    end = tableOffset;

  static constexpr std::array<uint8_t, 8> kZeros{};
  const std::span<const uint8_t> pieces[] = {
      b.subspan(0, checksum),
      b.subspan(checksum + 4, certificateEntry - (checksum + 4)),
      b.subspan(certificateEntry + 8, end - (certificateEntry + 8)),
      std::span<const uint8_t>(kZeros).first((8 - end % 8) % 8),
  };
  return platform::Sha256Hex(pieces);
}

}  // namespace torv::dossier
