// Measures of a byte range shared by the section view, the Rich header view
// and other views: Shannon entropy as text and an MD5 digest as text.
#pragma once

#include <cstdint>
#include <span>
#include <string>

namespace torv {

class FileImage;

// Shannon entropy in bits per byte as "%f" (six decimals, "0.000000" to
// "8.000000"), summed in single precision over the byte values in increasing
// order. An empty range gives "0.000000".
std::u16string ByteEntropy(std::span<const uint8_t> bytes);
// The value that text shows, 0 for an empty range.
float ByteEntropyBits(std::span<const uint8_t> bytes);
// The same over [offset, offset + length) of the file; a range that does not
// lie wholly in the file gives "0.000000".
std::u16string ByteEntropy(const FileImage& image, uint64_t offset, uint64_t length);

// The MD5 digest as 32 upper-case hexadecimal digits; 32 zeros for an empty
// range or when the platform's digest fails.
std::u16string Md5Hex(std::span<const uint8_t> bytes);
// The same over [offset, offset + length) of the file; 32 zeros for a range
// that does not lie wholly in the file.
std::u16string Md5Hex(const FileImage& image, uint64_t offset, uint64_t length);

// The part of [offset, offset + length) that lies in the file (empty when the
// range starts at or after the file's end).
std::span<const uint8_t> FilePart(const FileImage& image, uint64_t offset, uint64_t length);

}  // namespace torv
