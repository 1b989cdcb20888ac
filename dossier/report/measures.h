// The content measures of the file-information report: entropy, CRC-32,
// ssdeep and TLSH over the host's image, and the import hash and the
// Authenticode SHA-256 over the file's own bytes.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>

#include "document/file_image.h"
#include "dossier/report/tlsh_digest.h"

namespace torv::dossier {

// Shannon entropy in bits per byte (0 for no bytes), accumulated in single
// precision as the report prints it.
float Entropy(std::span<const uint8_t> bytes);

// The IEEE 802.3 / zlib CRC-32.
uint32_t Crc32(std::span<const uint8_t> bytes);

// The ssdeep fuzzy hash ("blocksize:hash:hash"); empty when the library fails.
std::string SsdeepText(std::span<const uint8_t> bytes);

// Longest import list the import hash takes in (library-dot-function pairs);
// a walk that reaches it stops there. Real programs import a few thousand.
// The walk also stops after 65536 descriptors or 32 MiB of list, and reads
// at most 1024 bytes of a library name and 4096 of a function name.
inline constexpr uint32_t kImportHashEntryCap = 1u << 18;

// The list the import hash digests: "library.function" pairs joined by
// commas, in lower case. Nothing when the bytes are not a PE file or a thunk
// table cannot be read; an empty text when the file imports nothing.
std::optional<std::string> ImportHashList(const FileImage& file);

// The import hash of a file: MD5 of "library.function,..." in lower case,
// as 32 upper-case hexadecimal digits. Empty when the bytes are not a PE file
// (no MZ, NT headers outside the file) or a thunk table cannot be read; 32
// zeros when the file imports nothing; empty when the digest itself fails.
std::u16string ImportHash(const FileImage& file);

// The Authenticode PE image hash with SHA-256 (checksum, certificate-table
// entry and certificate table left out, the hashed length padded with zeros
// to a multiple of 8), as 64 upper-case hexadecimal digits; empty when the
// bytes are not a PE file whose optional header holds the certificate entry.
std::u16string AuthenticodeSha256(std::span<const uint8_t> fileBytes);

}  // namespace torv::dossier
