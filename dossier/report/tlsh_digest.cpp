/*
 * Computes a TLSH-style locality-sensitive digest. TlshDigest keeps a four-byte sliding window, a
 * one-byte checksum, the total length and per-triplet bucket counts, all carried across Update
 * calls, so input may be split anywhere. Final turns these into quartile-coded text: "T1" followed
 * by 70 hexadecimal digits. TlshText feeds a span in 512-byte pieces and returns empty when the
 * input is too short or too uniform.
 */
#include "dossier/report/tlsh_digest.h"

#include <algorithm>
#include <array>
#include <cmath>

namespace torv::dossier {

namespace {

// Pearson's permutation of 0..255, the mixing table of the digest.
constexpr uint8_t kPearson[256] = {
    1,   87,  49,  12,  176, 178, 102, 166, 121, 193, 6,   84,  249, 230, 44,  163, 14,  197, 213, 181, 161, 85,
    218, 80,  64,  239, 24,  226, 236, 142, 38,  200, 110, 177, 104, 103, 141, 253, 255, 50,  77,  101, 81,  18,
    45,  96,  31,  222, 25,  107, 190, 70,  86,  237, 240, 34,  72,  242, 20,  214, 244, 227, 149, 235, 97,  234,
    57,  22,  60,  250, 82,  175, 208, 5,   127, 199, 111, 62,  135, 248, 174, 169, 211, 58,  66,  154, 106, 195,
    245, 171, 17,  187, 182, 179, 0,   243, 132, 56,  148, 75,  128, 133, 158, 100, 130, 126, 91,  13,  153, 246,
    216, 219, 119, 68,  223, 78,  83,  88,  201, 99,  122, 11,  92,  32,  136, 114, 52,  10,  138, 30,  48,  183,
    156, 35,  61,  26,  143, 74,  251, 94,  129, 162, 63,  152, 170, 7,   115, 167, 241, 206, 3,   150, 55,  59,
    151, 220, 90,  53,  23,  131, 125, 173, 15,  238, 79,  95,  89,  16,  105, 137, 225, 224, 217, 160, 37,  123,
    118, 73,  2,   157, 46,  116, 9,   145, 134, 228, 207, 212, 202, 215, 69,  229, 27,  188, 67,  124, 168, 252,
    42,  4,   29,  108, 21,  247, 19,  205, 39,  203, 233, 40,  186, 147, 198, 192, 155, 33,  164, 191, 98,  204,
    165, 180, 117, 76,  140, 36,  210, 172, 41,  54,  159, 8,   185, 232, 113, 196, 231, 47,  146, 120, 51,  65,
    28,  144, 254, 221, 93,  189, 194, 139, 112, 43,  71,  109, 184, 209};

constexpr unsigned kBuckets = 128;  // buckets that enter the digest
// Each code byte packs four 2-bit bucket levels, so 128 buckets make 32 bytes.
constexpr unsigned kCodeBytes = kBuckets / 4;
// Final returns empty text for any input shorter than this.
constexpr uint64_t kMinimumLength = 50;

// Mix(salt, a, b, c) = P[P[P[P[salt] ^ a] ^ b] ^ c]. The first two steps
// depend on the salt and the newest byte only, so they come from one table
// per salt: kSalted[k][a] = P[P[salt_k] ^ a] for the salts 0, 2, 3, 5, 7,
// 11, 13 in that order.
constexpr uint8_t kSalts[7] = {0, 2, 3, 5, 7, 11, 13};
// Built at compile time by the immediately invoked lambda; row k belongs to kSalts[k].
constexpr auto kSalted = [] {
  std::array<std::array<uint8_t, 256>, 7> table{};
  for (size_t k = 0; k < 7; ++k)
    for (unsigned a = 0; a < 256; ++a) table[k][a] = kPearson[kPearson[kSalts[k]] ^ a];
  return table;
}();

// salt indexes kSalts and kSalted; it is not the salt value itself.
inline uint8_t Mix(size_t salt, uint8_t a, uint8_t b, uint8_t c) { return kPearson[kPearson[kSalted[salt][a] ^ b] ^ c]; }

// The length byte: a logarithmic bucket of the input length.
uint8_t LengthCode(uint64_t length) {
  const double l = std::log(static_cast<float>(length));
  int i;
  // Three ranges with their own scales. Length 100 gives a log of 4.605; divided by 0.4054651 that
  // is 11.36, so the code is 11. Length 1000 falls in the middle range: 6.908/0.26236426 - 8.72777
  // = 17.6, so the code is 17.
  if (length <= 656)
    i = static_cast<int>(std::floor(l / 0.4054651));
  else if (length <= 3199)
    i = static_cast<int>(std::floor(l / 0.26236426 - 8.72777));
  else
    i = static_cast<int>(std::floor(l / 0.095310180 - 62.5472));
  return static_cast<uint8_t>(i & 0xFF);
}

// 0x1A becomes 0xA1.
uint8_t SwapNibbles(uint8_t b) { return static_cast<uint8_t>((b << 4) | (b >> 4)); }

void AppendHex(std::string& out, uint8_t b) {
  static constexpr char kDigits[] = "0123456789ABCDEF";
  out += kDigits[b >> 4];
  out += kDigits[b & 15];
}

}  // namespace

// Each byte from the fifth on is mixed with the four before it: into the
// running checksum and into six buckets, one per triplet of the window.
void TlshDigest::Update(std::span<const uint8_t> bytes) {
  uint8_t c1 = window_[0], c2 = window_[1], c3 = window_[2], c4 = window_[3];
  uint8_t checksum = checksum_;
  size_t i = 0;
  // Only the first four bytes ever seen fill the window, one at a time. A first call with 6 bytes
  // fills it with bytes 0 to 3, raises length_ to 6, and mixes only bytes 4 and 5.
  for (; i < bytes.size() && length_ < 4; ++i, ++length_) {
    c4 = c3;
    c3 = c2;
    c2 = c1;
    c1 = bytes[i];
  }
  length_ += bytes.size() - i;
  for (; i < bytes.size(); ++i) {
    const uint8_t c0 = bytes[i];
    checksum = Mix(0, c0, c1, checksum);
    // Mix can return any value from 0 to 255, so bucket indexes span the full byte range, though
    // Final reads only the first 128 counts.
    ++buckets_[Mix(1, c0, c1, c2)];
    ++buckets_[Mix(2, c0, c1, c3)];
    ++buckets_[Mix(3, c0, c2, c3)];
    ++buckets_[Mix(4, c0, c2, c4)];
    ++buckets_[Mix(5, c0, c1, c4)];
    ++buckets_[Mix(6, c0, c3, c4)];
    c4 = c3;
    c3 = c2;
    c2 = c1;
    c1 = c0;
  }
  checksum_ = checksum;
  window_[0] = c1;
  window_[1] = c2;
  window_[2] = c3;
  window_[3] = c4;
}

std::string TlshDigest::Final() const {
  // Lengths outside 50 to 0xFFFFFFFF give empty text.
  if (length_ < kMinimumLength || length_ > 0xFFFFFFFFull) return {};
  unsigned nonZero = 0;
  for (unsigned i = 0; i < kBuckets; ++i) nonZero += buckets_[i] != 0;
  // More than 64 of the 128 buckets must be non-zero.
  if (nonZero <= 4 * kCodeBytes / 2) return {};

  uint32_t sorted[kBuckets];
  std::copy(buckets_, buckets_ + kBuckets, sorted);
  std::sort(sorted, sorted + kBuckets);
  // The thresholds are the 32nd, 64th and 96th smallest counts.
  const uint32_t q1 = sorted[kBuckets / 4 - 1];
  const uint32_t q2 = sorted[kBuckets / 2 - 1];
  const uint32_t q3 = sorted[kBuckets - kBuckets / 4 - 1];
  // A zero q3 would make the ratios below divide by zero.
  if (q3 == 0) return {};

  uint8_t code[kCodeBytes];
  for (unsigned i = 0; i < kCodeBytes; ++i) {
    uint8_t h = 0;
    for (unsigned j = 0; j < 4; ++j) {
      const uint32_t k = buckets_[4 * i + j];
      // A bucket above q3 scores 3, above q2 scores 2, above q1 scores 1, and otherwise 0, shifted
      // by two bits per position. Levels 3,0,1,2 give 3+0+16+128 = 147, which is 0x93.
      if (q3 < k)
        h = static_cast<uint8_t>(h + (3 << (j * 2)));
      else if (q2 < k)
        h = static_cast<uint8_t>(h + (2 << (j * 2)));
      else if (q1 < k)
        h = static_cast<uint8_t>(h + (1 << (j * 2)));
    }
    code[i] = h;
  }
  const auto ratio = [q3](uint32_t q) {
    // Takes q as a truncated percentage of q3 and keeps the low 4 bits. For q1=5 and q3=20 that is
    // 25, stored as 9.
    return static_cast<uint8_t>(static_cast<unsigned>(static_cast<float>(q * 100) / static_cast<float>(q3)) % 16);
  };
  std::string out = "T1";
  AppendHex(out, SwapNibbles(checksum_));
  AppendHex(out, SwapNibbles(LengthCode(length_)));
  AppendHex(out, static_cast<uint8_t>((ratio(q1) << 4) | ratio(q2)));
  // Code bytes are written last first.
  for (unsigned i = 0; i < kCodeBytes; ++i) AppendHex(out, code[kCodeBytes - 1 - i]);
  return out;
}

std::string TlshText(std::span<const uint8_t> bytes) {
  TlshDigest digest;
  // Empty input makes no Update call, and Final then returns empty because the length is 0.
  for (size_t done = 0; done < bytes.size(); done += 512)
    digest.Update(bytes.subspan(done, std::min<size_t>(512, bytes.size() - done)));
  return digest.Final();
}

}  // namespace torv::dossier
