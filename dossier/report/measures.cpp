/*
 * Computes three measures over one span, each in its own function: a byte-frequency entropy, a
 * zlib CRC-32 and an ssdeep fuzzy hash.
 */
#include "dossier/report/measures.h"

#include <zlib.h>

#include <algorithm>
#include <cmath>

extern "C" {
#include <fuzzy.h>
}

namespace torv::dossier {

// Sums -p·log2(p) over the byte values present. The bytes 0,0,1,1 give p=0.5 twice, so 1 bit per
// byte. An empty span skips every term and gives 0.
float Entropy(std::span<const uint8_t> bytes) {
  uint32_t counts[256] = {};
  for (const uint8_t b : bytes) ++counts[b];
  const float size = static_cast<float>(static_cast<double>(bytes.size()));
  float e = 0;
  for (const uint32_t c : counts) {
    if (c == 0) continue;
    const float p = static_cast<float>(c) / size;
    e = static_cast<float>(e - static_cast<double>(p) * (std::log(static_cast<double>(p)) / std::log(2.0)));
  }
  return e;
}

uint32_t Crc32(std::span<const uint8_t> bytes) {
  uLong crc = crc32(0L, Z_NULL, 0);
  for (size_t done = 0; done < bytes.size();) {
    // zlib's crc32 takes a 32-bit length, so the input goes in pieces of at most 1 GiB.
    const uInt chunk = static_cast<uInt>(std::min<size_t>(bytes.size() - done, 1u << 30));
    crc = crc32(crc, bytes.data() + done, chunk);
    done += chunk;
  }
  return static_cast<uint32_t>(crc);
}

std::string SsdeepText(std::span<const uint8_t> bytes) {
  fuzzy_state* state = fuzzy_new();
  if (!state) return {};
  std::string out;
  // The total length is set before the first update. If any library call fails, the result stays
  // empty, and the state is freed on every path after fuzzy_new succeeds.
  bool ok = fuzzy_set_total_input_length(state, bytes.size()) == 0;
  for (size_t done = 0; ok && done < bytes.size();) {
    const size_t chunk = std::min<size_t>(bytes.size() - done, 1u << 30);
    ok = fuzzy_update(state, bytes.data() + done, chunk) == 0;
    done += chunk;
  }
  char result[FUZZY_MAX_RESULT] = {};
  if (ok && fuzzy_digest(state, result, 0) == 0) out = result;
  fuzzy_free(state);
  return out;
}

}  // namespace torv::dossier
