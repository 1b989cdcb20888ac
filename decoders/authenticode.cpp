/*
 * Finds, in a PE file's headers, the parts that Authenticode hashing leaves out, then hashes
 * everything else. LocateAuthenticodeLayout follows e_lfanew to the optional header and reads the
 * magic, the CheckSum offset, NumberOfRvaAndSizes and directory entry 4. AuthenticodeParts cuts
 * the file into the ranges around those fields, and AuthenticodePadding gives the count of zeros
 * to append. AuthenticodeDigest chains these three and hands the ranges to platform::DigestParts.
 * Every read is little-endian and bounds-checked, and a read that would run past the span gives
 * nothing.
 */
#include "decoders/authenticode.h"

#include <array>

namespace torv {

namespace {

constexpr uint64_t kLfanewOffset = 0x3C;
constexpr uint64_t kOptionalHeaderStart = 24;  // signature + file header
constexpr uint64_t kCheckSumInOptional = 64;
constexpr uint16_t kPe32Magic = 0x10B;
constexpr uint16_t kPe32PlusMagic = 0x20B;
constexpr uint32_t kSecurityDirectory = 4;

// Checking offset > size first keeps size − offset from wrapping.
std::optional<uint32_t> ReadU32(std::span<const uint8_t> file, uint64_t offset) {
  if (offset > file.size() || file.size() - offset < 4) return std::nullopt;
  return static_cast<uint32_t>(file[offset]) | static_cast<uint32_t>(file[offset + 1]) << 8 |
         static_cast<uint32_t>(file[offset + 2]) << 16 | static_cast<uint32_t>(file[offset + 3]) << 24;
}

std::optional<uint16_t> ReadU16(std::span<const uint8_t> file, uint64_t offset) {
  if (offset > file.size() || file.size() - offset < 2) return std::nullopt;
  return static_cast<uint16_t>(file[offset] | file[offset + 1] << 8);
}

}  // namespace

std::optional<AuthenticodeLayout> LocateAuthenticodeLayout(std::span<const uint8_t> file) {
  return LocateAuthenticodeLayout(file, file.size());
}

// This covers the count field at 108 (PE32+) and the entries 0 through 4; PE32's count at 92 lies
// inside it. With lfanew 0x80 it is 128 + 24 + 108 + 4 + 40 = 304 bytes.
uint64_t AuthenticodeHeaderBytes(uint32_t lfanew) {
  return uint64_t{lfanew} + kOptionalHeaderStart + 108 + 4 + uint64_t{kSecurityDirectory + 1} * 8;
}

// fileSize is separate from the span because the span may hold only the file's leading bytes.
std::optional<AuthenticodeLayout> LocateAuthenticodeLayout(std::span<const uint8_t> file, uint64_t fileSize) {
  const auto lfanew = ReadU32(file, kLfanewOffset);
  if (!lfanew) return std::nullopt;
  const uint64_t optional = uint64_t{*lfanew} + kOptionalHeaderStart;
  const auto magic = ReadU16(file, optional);
  if (!magic || (*magic != kPe32Magic && *magic != kPe32PlusMagic)) return std::nullopt;
  const bool is64 = *magic == kPe32PlusMagic;
  AuthenticodeLayout layout;
  layout.checkSum = optional + kCheckSumInOptional;
  if (!ReadU32(file, layout.checkSum)) return std::nullopt;
  const uint64_t countAt = optional + (is64 ? 108 : 92);
  const auto count = ReadU32(file, countAt);
  // With fewer than 5 directory entries there is no securityEntry, so only CheckSum is left out of
  // the digest.
  if (!count || *count <= kSecurityDirectory) return layout;
  const uint64_t entry = countAt + 4 + uint64_t{kSecurityDirectory} * 8;
  const auto address = ReadU32(file, entry);
  const auto size = ReadU32(file, entry + 4);
  if (!address || !size) return layout;
  layout.securityEntry = entry;
  const uint64_t end = uint64_t{*address} + *size;
  // The table must be nonzero, start after the entry's own 8 bytes so that the parts stay in
  // order, and end within the file. The sum is 64-bit, so two large 32-bit values cannot wrap.
  // Otherwise only the entry is excluded.
  if (*address != 0 && *size != 0 && *address >= entry + 8 && end <= fileSize) {
    layout.tableOffset = *address;
    layout.tableSize = *size;
  }
  return layout;
}

// dwLength is at 0; the second dword holds wRevision in its low half and wCertificateType in its
// high half. The length must be at least 8 bytes and no more than the table.
std::optional<CertificateEntry> FirstCertificateEntryFromHeader(std::span<const uint8_t> header, const AuthenticodeLayout& layout) {
  constexpr uint32_t kHeader = 8;
  if (!layout.tableOffset || layout.tableSize < kHeader) return std::nullopt;
  const auto length = ReadU32(header, 0);
  const auto words = ReadU32(header, 4);
  if (!length || !words || *length < kHeader || *length > layout.tableSize) return std::nullopt;
  return CertificateEntry{*layout.tableOffset, *length, static_cast<uint16_t>(*words & 0xFFFF),
                          static_cast<uint16_t>(*words >> 16)};
}

std::optional<CertificateEntry> FirstCertificateEntry(std::span<const uint8_t> file, const AuthenticodeLayout& layout) {
  // An offset at the very end gives an empty subspan, on which ReadU32 gives nothing.
  if (!layout.tableOffset || *layout.tableOffset > file.size()) return std::nullopt;
  return FirstCertificateEntryFromHeader(file.subspan(static_cast<size_t>(*layout.tableOffset)), layout);
}

// add skips empty and reversed ranges. With CheckSum at 0xD8, the entry at 0x128, a table at
// 0x1000 of size 0x800 and a file of 0x1800 bytes, the parts are [0,0xD8), [0xDC,0x128) and
// [0x130,0x1000). The range after the table is empty and skipped.
std::vector<std::span<const uint8_t>> AuthenticodeParts(std::span<const uint8_t> file, const AuthenticodeLayout& layout) {
  std::vector<std::span<const uint8_t>> parts;
  auto add = [&](uint64_t from, uint64_t to) {
    if (to > from) parts.push_back(file.subspan(static_cast<size_t>(from), static_cast<size_t>(to - from)));
  };
  const uint64_t size = file.size();
  const uint64_t afterCheckSum = layout.checkSum + 4;
  if (!layout.securityEntry) {
    add(0, layout.checkSum);
    add(afterCheckSum, size);
    return parts;
  }
  const uint64_t entry = *layout.securityEntry;
  add(0, layout.checkSum);
  add(afterCheckSum, entry);
  if (!layout.tableOffset) {
    add(entry + 8, size);
    return parts;
  }
  add(entry + 8, *layout.tableOffset);
  add(*layout.tableOffset + layout.tableSize, size);
  return parts;
}

size_t AuthenticodePadding(std::span<const uint8_t> file, const AuthenticodeLayout& layout) {
  // Padding is added only when there is no table: a file of 0x1803 bytes gets (8 − 3) % 8 = 5
  // zeros, and a multiple of 8 gets none.
  if (layout.tableOffset) return 0;
  return static_cast<size_t>((8 - file.size() % 8) % 8);
}

std::vector<uint8_t> AuthenticodeDigest(std::span<const uint8_t> file, platform::DigestAlgorithm algorithm) {
  const auto layout = LocateAuthenticodeLayout(file);
  if (!layout) return {};
  auto parts = AuthenticodeParts(file, *layout);
  // Eight static zeros cover the largest padding, which is 7.
  static constexpr std::array<uint8_t, 8> kZeros{};
  if (const size_t padding = AuthenticodePadding(file, *layout); padding > 0)
    parts.push_back(std::span<const uint8_t>(kZeros.data(), padding));
  return platform::DigestParts(algorithm, parts);
}

}  // namespace torv
