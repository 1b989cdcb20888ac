// ARM64 unwind codes: a byte string in the .xdata record, each code one to
// five bytes whose leading bits select the operation. Each row shows the
// code's index in the string, its bytes, and its operation with the prolog
// instruction it stands for. The prolog's codes start at index 0 and each
// epilog's at its start index, each running to an end or end_c code; bytes
// no sequence reaches (the padding of the last word) are shown undecoded.
// The walk reads the bytes once, bounded by the record's code words and the
// file; a code cut by the end of the string ends the walk with a row that
// says so.
#include <algorithm>
#include <array>
#include <span>
#include <string>

#include "document/document.h"
#include "document/text.h"
#include "views/directories/exceptions.h"

namespace torv {

namespace {

// One decoded code: its length in bytes and its text ("name" or
// "name: instruction").
struct Arm64Code {
  unsigned length = 1;
  std::string text;
};

std::string U(uint64_t value) { return std::to_string(value); }
std::string X(uint64_t reg) { return reg == 29 ? "x29" : "x" + U(reg); }

// The pair store "stp a, b, [sp, #off]" or its pre-indexed form.
std::string Pair(const std::string& a, const std::string& b, uint64_t offset, bool preIndexed) {
  return "stp " + a + ", " + b + (preIndexed ? ", [sp, #-" + U(offset) + "]!" : ", [sp, #" + U(offset) + "]");
}
std::string Single(const std::string& a, uint64_t offset, bool preIndexed) {
  return "str " + a + (preIndexed ? ", [sp, #-" + U(offset) + "]!" : ", [sp, #" + U(offset) + "]");
}

std::string Named(const char* name, const std::string& instruction) { return std::string(name) + ": " + instruction; }

// `b` holds up to five bytes from the code on; `available` of them are real.
Arm64Code Decode(const std::array<uint8_t, 5>& b) {
  const uint8_t op = b[0];
  const auto two = [&](const char* name, std::string instruction) { return Arm64Code{2, Named(name, instruction)}; };
  if (op < 0x20) return {1, Named("alloc_s", "sub sp, #" + U(uint64_t{op} * 16))};
  if (op < 0x40) return {1, Named("save_r19r20_x", Pair("x19", "x20", uint64_t{op & 0x1Fu} * 8, true))};
  if (op < 0x80) return {1, Named("save_fplr", Pair("x29", "x30", uint64_t{op & 0x3Fu} * 8, false))};
  if (op < 0xC0) return {1, Named("save_fplr_x", Pair("x29", "x30", (uint64_t{op & 0x3Fu} + 1) * 8, true))};
  const unsigned z6 = b[1] & 0x3F;
  const unsigned x2 = ((op & 1u) << 2) | (b[1] >> 6);         // three bits across the two bytes
  const unsigned x4 = ((op & 3u) << 2) | (b[1] >> 6);         // four bits across the two bytes
  if (op < 0xC8) return two("alloc_m", "sub sp, #" + U(((uint64_t{op & 7u} << 8) | b[1]) * 16));
  if (op < 0xCC) return two("save_regp", Pair(X(19 + x4), X(20 + x4), uint64_t{z6} * 8, false));
  if (op < 0xD0) return two("save_regp_x", Pair(X(19 + x4), X(20 + x4), (uint64_t{z6} + 1) * 8, true));
  if (op < 0xD4) return two("save_reg", Single(X(19 + x4), uint64_t{z6} * 8, false));
  if (op < 0xD6) {
    const unsigned reg = ((op & 1u) << 3) | (b[1] >> 5);
    return two("save_reg_x", Single(X(19 + reg), (uint64_t{b[1] & 0x1Fu} + 1) * 8, true));
  }
  if (op < 0xD8) return two("save_lrpair", Pair(X(19 + 2 * x2), "lr", uint64_t{z6} * 8, false));
  if (op < 0xDA) return two("save_fregp", Pair("d" + U(8 + x2), "d" + U(9 + x2), uint64_t{z6} * 8, false));
  if (op < 0xDC) return two("save_fregp_x", Pair("d" + U(8 + x2), "d" + U(9 + x2), (uint64_t{z6} + 1) * 8, true));
  if (op < 0xDE) return two("save_freg", Single("d" + U(8 + x2), uint64_t{z6} * 8, false));
  if (op == 0xDE) return two("save_freg_x", Single("d" + U(8 + (b[1] >> 5)), (uint64_t{b[1] & 0x1Fu} + 1) * 8, true));
  if (op == 0xDF) return {2, "alloc_z: " + U(b[1]) + " x vector length"};
  switch (op) {
    case 0xE0: return {4, Named("alloc_l", "sub sp, #" + U(((uint64_t{b[1]} << 16) | (uint64_t{b[2]} << 8) | b[3]) * 16))};
    case 0xE1: return {1, Named("set_fp", "mov fp, sp")};
    case 0xE2: return {2, Named("add_fp", "add fp, sp, #" + U(uint64_t{b[1]} * 8))};
    case 0xE3: return {1, Named("nop", "nop")};
    case 0xE4: return {1, "end"};
    case 0xE5: return {1, "end_c"};
    case 0xE6: return {1, "save_next"};
    case 0xE7: return {3, "save_any_reg"};
    case 0xE8: return {1, "custom: MSFT_OP_TRAP_FRAME"};
    case 0xE9: return {1, "custom: MSFT_OP_MACHINE_FRAME"};
    case 0xEA: return {1, "custom: MSFT_OP_CONTEXT"};
    case 0xEB: return {1, "custom: MSFT_OP_EC_CONTEXT"};
    case 0xEC: return {1, "custom: MSFT_OP_CLEAR_UNWOUND_TO_CALL"};
    case 0xF8: return {2, "reserved"};
    case 0xF9: return {3, "reserved"};
    case 0xFA: return {4, "reserved"};
    case 0xFB: return {5, "reserved"};
    case 0xFC: return {1, "pac_sign_lr"};
    default: return {1, "reserved"};
  }
}

}  // namespace

void AddArm64CodeRows(DetailRows& rows, const FileImage& image, uint64_t offset, uint32_t length,
                      std::span<const uint32_t> starts) {
  const auto bytes = image.Bytes(offset, length);
  const auto isStart = [&](size_t i) { return std::find(starts.begin(), starts.end(), i) != starts.end(); };
  std::u16string value;
  bool reached = true;  // the prolog's codes start at 0; each epilog's at its start index
  for (size_t i = 0; i < bytes.size();) {
    if (!reached && isStart(i)) reached = true;
    value.clear();
    if (!reached) {
      // Bytes after an end that no epilog starts at: shown, not decoded.
      size_t k = i;
      for (; k < bytes.size() && (k == i || !isStart(k)); ++k) AppendParts(value, {k == i ? u"" : u" ", Hex2(bytes[k])});
      if (!rows.Add(Concat({u"    ", DecU(i)}), value, u"not reached from the prolog or an epilog")) return;
      i = k;
      continue;
    }
    std::array<uint8_t, 5> window{};
    for (size_t k = 0; k < window.size() && i + k < bytes.size(); ++k) window[k] = bytes[i + k];
    const Arm64Code code = Decode(window);
    for (size_t k = 0; k < code.length && i + k < bytes.size(); ++k) AppendParts(value, {k == 0 ? u"" : u" ", Hex2(bytes[i + k])});
    const bool cut = i + code.length > bytes.size();
    if (!rows.Add(Concat({u"    ", DecU(i)}), value, cut ? u"cut by the end of the codes" : Widen(code.text)) || cut)
      return;
    if (bytes[i] == 0xE4 || bytes[i] == 0xE5) reached = false;  // end, end_c
    i += code.length;
  }
}

}  // namespace torv
