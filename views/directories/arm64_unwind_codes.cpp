// ARM64 unwind codes: a byte string in the .xdata record, each code one to
// five bytes whose leading bits select the operation. Each row shows the
// code's index in the string, its bytes, and its operation with the
// instruction it stands for. The prolog's codes start at index 0 and run
// to an end or end_c code; they are shown as the prolog's instructions
// (stores, "sub sp"). Each epilog's codes start at its start index, which
// may lie inside the prolog's codes (0: the epilog undoes the whole
// prolog), and are shown as the epilog runs them (loads, "add sp"). Bytes no
// sequence reaches (the padding of the last word) are shown undecoded. A
// code cut by the end of the string ends its sequence with a row that says
// so.
#include <algorithm>
#include <array>
#include <span>
#include <string>
#include <vector>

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

// The instructions a code stands for run forwards in the prolog (stores,
// "sub sp") and backwards in an epilog (loads, "add sp"): a pre-indexed
// store "stp a, b, [sp, #-n]!" is undone by the post-indexed load
// "ldp a, b, [sp], #n".
struct Direction {
  bool epilog = false;

  std::string Pair(const std::string& a, const std::string& b, uint64_t offset, bool indexed) const {
    if (epilog) return "ldp " + a + ", " + b + (indexed ? ", [sp], #" + U(offset) : ", [sp, #" + U(offset) + "]");
    return "stp " + a + ", " + b + (indexed ? ", [sp, #-" + U(offset) + "]!" : ", [sp, #" + U(offset) + "]");
  }
  std::string Single(const std::string& a, uint64_t offset, bool indexed) const {
    if (epilog) return "ldr " + a + (indexed ? ", [sp], #" + U(offset) : ", [sp, #" + U(offset) + "]");
    return "str " + a + (indexed ? ", [sp, #-" + U(offset) + "]!" : ", [sp, #" + U(offset) + "]");
  }
  std::string Alloc(uint64_t size) const { return (epilog ? "add sp, #" : "sub sp, #") + U(size); }
  std::string SetFp() const { return epilog ? "mov sp, fp" : "mov fp, sp"; }
  std::string AddFp(uint64_t offset) const { return (epilog ? "sub sp, fp, #" : "add fp, sp, #") + U(offset); }
};

std::string Named(const char* name, const std::string& instruction) { return std::string(name) + ": " + instruction; }

// `b` holds up to five bytes from the code on (zero past the string's end).
Arm64Code Decode(const std::array<uint8_t, 5>& b, const Direction& d) {
  const uint8_t op = b[0];
  const auto two = [&](const char* name, std::string instruction) { return Arm64Code{2, Named(name, instruction)}; };
  if (op < 0x20) return {1, Named("alloc_s", d.Alloc(uint64_t{op} * 16))};
  if (op < 0x40) return {1, Named("save_r19r20_x", d.Pair("x19", "x20", uint64_t{op & 0x1Fu} * 8, true))};
  if (op < 0x80) return {1, Named("save_fplr", d.Pair("x29", "x30", uint64_t{op & 0x3Fu} * 8, false))};
  if (op < 0xC0) return {1, Named("save_fplr_x", d.Pair("x29", "x30", (uint64_t{op & 0x3Fu} + 1) * 8, true))};
  const unsigned z6 = b[1] & 0x3F;
  const unsigned x2 = ((op & 1u) << 2) | (b[1] >> 6);         // three bits across the two bytes
  const unsigned x4 = ((op & 3u) << 2) | (b[1] >> 6);         // four bits across the two bytes
  if (op < 0xC8) return two("alloc_m", d.Alloc(((uint64_t{op & 7u} << 8) | b[1]) * 16));
  if (op < 0xCC) return two("save_regp", d.Pair(X(19 + x4), X(20 + x4), uint64_t{z6} * 8, false));
  if (op < 0xD0) return two("save_regp_x", d.Pair(X(19 + x4), X(20 + x4), (uint64_t{z6} + 1) * 8, true));
  if (op < 0xD4) return two("save_reg", d.Single(X(19 + x4), uint64_t{z6} * 8, false));
  if (op < 0xD6) {
    const unsigned reg = ((op & 1u) << 3) | (b[1] >> 5);
    return two("save_reg_x", d.Single(X(19 + reg), (uint64_t{b[1] & 0x1Fu} + 1) * 8, true));
  }
  if (op < 0xD8) return two("save_lrpair", d.Pair(X(19 + 2 * x2), "lr", uint64_t{z6} * 8, false));
  if (op < 0xDA) return two("save_fregp", d.Pair("d" + U(8 + x2), "d" + U(9 + x2), uint64_t{z6} * 8, false));
  if (op < 0xDC) return two("save_fregp_x", d.Pair("d" + U(8 + x2), "d" + U(9 + x2), (uint64_t{z6} + 1) * 8, true));
  if (op < 0xDE) return two("save_freg", d.Single("d" + U(8 + x2), uint64_t{z6} * 8, false));
  if (op == 0xDE) return two("save_freg_x", d.Single("d" + U(8 + (b[1] >> 5)), (uint64_t{b[1] & 0x1Fu} + 1) * 8, true));
  if (op == 0xDF) return {2, "alloc_z: " + U(b[1]) + " x vector length"};
  switch (op) {
    case 0xE0: return {4, Named("alloc_l", d.Alloc(((uint64_t{b[1]} << 16) | (uint64_t{b[2]} << 8) | b[3]) * 16))};
    case 0xE1: return {1, Named("set_fp", d.SetFp())};
    case 0xE2: return {2, Named("add_fp", d.AddFp(uint64_t{b[1]} * 8))};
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

bool IsEnd(uint8_t code) { return code == 0xE4 || code == 0xE5; }  // end, end_c

// Length of the code at `i`, the code's own count of bytes even when the
// string ends inside it.
unsigned CodeLength(std::span<const uint8_t> codes, size_t i) {
  std::array<uint8_t, 5> window{};
  for (size_t k = 0; k < window.size() && i + k < codes.size(); ++k) window[k] = codes[i + k];
  return Decode(window, {}).length;
}

// The bytes a sequence from `start` covers: up to and with its end or end_c
// code, or to the end of the string.
size_t SequenceEnd(std::span<const uint8_t> codes, size_t start) {
  size_t i = start;
  while (i < codes.size()) {
    const bool end = IsEnd(codes[i]);
    i += CodeLength(codes, i);
    if (end) break;
  }
  return std::min(i, codes.size());
}

// One row per code from `start` to an end or end_c code, as the prolog
// (forwards) or an epilog (backwards) runs it. False when the list is full.
bool AddSequenceRows(DetailRows& rows, std::span<const uint8_t> codes, size_t start, const Direction& direction) {
  std::u16string value;
  for (size_t i = start; i < codes.size();) {
    std::array<uint8_t, 5> window{};
    for (size_t k = 0; k < window.size() && i + k < codes.size(); ++k) window[k] = codes[i + k];
    const Arm64Code code = Decode(window, direction);
    value.clear();
    for (size_t k = 0; k < code.length && i + k < codes.size(); ++k) AppendParts(value, {k == 0 ? u"" : u" ", Hex2(codes[i + k])});
    const bool cut = i + code.length > codes.size();
    if (!rows.Add(Concat({u"    ", DecU(i)}), value, cut ? u"cut by the end of the codes" : Widen(code.text))) return false;
    if (cut || IsEnd(codes[i])) return true;
    i += code.length;
  }
  return true;
}

}  // namespace

bool AddArm64CodeRows(DetailRows& rows, std::span<const uint8_t> codes, std::span<const uint32_t> starts) {
  // Which bytes the prolog or an epilog reaches; each distinct start is
  // walked once, so a record of many epilogs costs no more than its bytes.
  std::vector<uint8_t> reached(codes.size(), 0);
  std::vector<uint8_t> walked(codes.size(), 0);
  const auto mark = [&](size_t start) {
    if (start >= codes.size() || walked[start]) return;
    walked[start] = 1;
    std::fill(reached.begin() + start, reached.begin() + SequenceEnd(codes, start), 1);
  };
  mark(0);
  for (uint32_t start : starts) mark(start);
  if (!AddSequenceRows(rows, codes, 0, Direction{false})) return false;
  // Bytes no sequence reaches (the padding of the last word): shown, not decoded.
  std::u16string value;
  for (size_t i = 0; i < codes.size();) {
    if (reached[i]) {
      ++i;
      continue;
    }
    value.clear();
    const size_t first = i;
    for (; i < codes.size() && !reached[i]; ++i) AppendParts(value, {i == first ? u"" : u" ", Hex2(codes[i])});
    if (!rows.Add(Concat({u"    ", DecU(first)}), value, u"not reached from the prolog or an epilog")) return false;
  }
  return true;
}

bool AddArm64EpilogRows(DetailRows& rows, std::span<const uint8_t> codes, uint32_t start) {
  return AddSequenceRows(rows, codes, start, Direction{true});
}

}  // namespace torv
