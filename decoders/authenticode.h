// The Authenticode digest of a PE file: the whole file except the optional
// header's CheckSum field, the security entry of the data-directory array
// and the attribute-certificate table it points to. A file without a table
// is hashed with zeros up to the next multiple of 8 bytes, as a signing tool
// pads it before appending the table.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "platform/signature.h"

namespace torv {

// Where the parts left out of the digest lie in one file.
struct AuthenticodeLayout {
  uint64_t checkSum = 0;              // offset of the 4-byte CheckSum field
  std::optional<uint64_t> securityEntry;  // offset of the 8-byte directory entry 4, when the array has one
  // The certificate table, when the entry names one that lies wholly in the
  // file after the headers' excluded fields.
  std::optional<uint64_t> tableOffset;
  uint64_t tableSize = 0;
};

// Nothing when the file's DOS and NT headers cannot be read.
std::optional<AuthenticodeLayout> LocateAuthenticodeLayout(std::span<const uint8_t> file);
// The same from the first bytes of a file of `fileSize` bytes (enough of them
// to hold the data-directory array), for readers that do not load the file.
std::optional<AuthenticodeLayout> LocateAuthenticodeLayout(std::span<const uint8_t> prefix, uint64_t fileSize);
// How many leading bytes LocateAuthenticodeLayout needs for a given e_lfanew.
uint64_t AuthenticodeHeaderBytes(uint32_t lfanew);

// One WIN_CERTIFICATE entry of the table.
struct CertificateEntry {
  uint64_t offset = 0;
  uint32_t length = 0;  // dwLength: header and bCertificate
  uint16_t revision = 0;
  uint16_t type = 0;    // 2: PKCS #7 signed data
};
inline constexpr uint16_t kPkcsSignedDataCertificate = 2;
// The table's first entry, the one Windows verifies; nothing when its header
// or its stated length does not fit in the table.
std::optional<CertificateEntry> FirstCertificateEntry(std::span<const uint8_t> file, const AuthenticodeLayout& layout);
// The same from the 8 header bytes read at the table's start.
std::optional<CertificateEntry> FirstCertificateEntryFromHeader(std::span<const uint8_t> header, const AuthenticodeLayout& layout);

// The byte ranges that the digest covers, in order; the padding is not among
// them (see AuthenticodePadding).
std::vector<std::span<const uint8_t>> AuthenticodeParts(std::span<const uint8_t> file, const AuthenticodeLayout& layout);
// Number of zero bytes hashed after the parts (0..7).
size_t AuthenticodePadding(std::span<const uint8_t> file, const AuthenticodeLayout& layout);

// The digest, or empty when the headers cannot be read or hashing fails.
std::vector<uint8_t> AuthenticodeDigest(std::span<const uint8_t> file, platform::DigestAlgorithm algorithm);

}  // namespace torv
