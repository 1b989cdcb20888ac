/*
 * Computes Shannon entropy and MD5 digests as text, for spans and for file ranges. The FileImage
 * overloads accept only a range lying wholly in the file and otherwise pass an empty span, so they
 * fall back to the same text as empty input: "0.000000" or 32 zeros. FilePart instead clips a
 * range at the file's end.
 */
#include "decoders/entropy.h"

#include <array>
#include <charconv>
#include <cmath>

#include "document/file_image.h"
#include "platform/platform.h"

namespace torv {

namespace {
// A platform digest of any other length is treated as a failure.
constexpr size_t kMd5Digits = 32;
}

float ByteEntropyBits(std::span<const uint8_t> bytes) {
  std::array<uint64_t, 256> counts{};
  for (uint8_t b : bytes) ++counts[b];
  float entropy = 0.0f;
  if (!bytes.empty()) {
    const auto length = static_cast<float>(bytes.size());
    for (uint64_t count : counts) {
      if (count == 0) continue;
      const float p = static_cast<float>(count) / length;
      // Each nonzero byte value adds -p·log2(p). For example, one 0x00 byte and one 0xFF byte give
      // p = 0.5 each, so the total is 0.5 + 0.5 = 1.0 bit.
      entropy = static_cast<float>(entropy - p * (std::log(static_cast<double>(p)) / std::log(2.0)));
    }
  }
  return entropy;
}

std::u16string ByteEntropy(std::span<const uint8_t> bytes) {
  const float entropy = ByteEntropyBits(bytes);
  // "%f" of the value, without the C library's locale.
  std::array<char, 32> text{};
  // With six fixed decimals the largest value, "8.000000", fits easily in 32 chars. The ASCII
  // output is widened char by char up to result.ptr.
  const auto result =
      std::to_chars(text.data(), text.data() + text.size(), static_cast<double>(entropy), std::chars_format::fixed, 6);
  std::u16string out;
  for (const char* c = text.data(); c != result.ptr; ++c) out.push_back(static_cast<char16_t>(*c));
  return out;
}

std::u16string ByteEntropy(const FileImage& image, uint64_t offset, uint64_t length) {
  if (!image.InFile(offset, length)) return ByteEntropy(std::span<const uint8_t>{});
  return ByteEntropy(image.Bytes(offset, length));
}

std::u16string Md5Hex(std::span<const uint8_t> bytes) {
  if (!bytes.empty()) {
    std::u16string digest = platform::Md5Hex(bytes);
    if (digest.size() == kMd5Digits) return digest;
  }
  return std::u16string(kMd5Digits, u'0');
}

std::u16string Md5Hex(const FileImage& image, uint64_t offset, uint64_t length) {
  if (!image.InFile(offset, length)) return Md5Hex(std::span<const uint8_t>{});
  return Md5Hex(image.Bytes(offset, length));
}

std::span<const uint8_t> FilePart(const FileImage& image, uint64_t offset, uint64_t length) {
  const uint64_t size = image.Size();
  if (offset >= size) return {};
  const uint64_t available = size - offset;
  // The length is clipped to what remains; for example, size 100, offset 90 and length 20 give 10
  // bytes.
  return image.Bytes(offset, length < available ? length : available);
}

}  // namespace torv
