// The TLSH 4 locality-sensitive digest (128 buckets, one checksum byte), as
// "T1" followed by 70 upper-case hexadecimal digits. Written here because no
// TLSH library builds with MinGW on this tool chain; the digits agree with the
// reference library for every input it accepts.
#pragma once

#include <cstdint>
#include <span>
#include <string>

namespace torv::dossier {

class TlshDigest {
 public:
  // Feeds bytes; may be called any number of times.
  void Update(std::span<const uint8_t> bytes);
  // The digest of everything fed so far, or an empty text when the input is
  // too short (under 50 bytes) or too uniform to give a valid digest.
  std::string Final() const;

 private:
  uint8_t window_[4] = {};  // the last four bytes fed, newest first
  uint64_t length_ = 0;
  uint8_t checksum_ = 0;
  uint32_t buckets_[256] = {};
};

// The digest of one buffer, fed in blocks of 512 bytes.
std::string TlshText(std::span<const uint8_t> bytes);

}  // namespace torv::dossier
