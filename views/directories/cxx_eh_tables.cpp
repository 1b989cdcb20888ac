// The MSVC C++ exception description that __CxxFrameHandler3 and its kin
// receive as handler data (FuncInfo, magic 0x19930520 to 0x19930522), and its maps: IP-to-state, unwind
// map, try blocks and the catch handlers of each. Counts come from the file:
// each is cut to the entries the buffer holds, each walk ends at its first
// unreadable entry, and the row budget of DetailRows stops try blocks that
// share one huge handler array from multiplying.
#include <array>

#include "document/document.h"
#include "document/text.h"
#include "views/directories/exceptions.h"

namespace torv {

namespace {

constexpr uint32_t kMagicWithMaps = 0x19930522;
constexpr uint64_t kIpMapEntrySize = 8;
constexpr uint64_t kUnwindMapEntrySize = 8;
constexpr uint64_t kTryBlockSize = 20;
constexpr uint64_t kHandlerSize = 20;

enum FuncInfoField {
  kMagic, kMaxState, kUnwindMap, kTryBlockCount, kTryBlockMap, kIpMapCount, kIpMap,
  kUnwindHelp, kEsTypeList, kEhFlags, kFieldCount
};

// Row names of the fields after the magic number (which shows as two rows).
constexpr std::array<std::u16string_view, kFieldCount - 1> kFieldNames = {
    u"Max State", u"UnwindMap RVA", u"Num of TryBlocks", u"TryBlockMap RVA", u"Num of IPMapEntries",
    u"IPtoStateMap RVA", u"Unwind Helper Offset", u"ESTypeList RVA", u"EH Flags"};

std::u16string EhFlagsComment(uint32_t flags) {
  if (flags & 1) return u"/EHs";
  if (flags & 4) return u"noexcept";
  if (flags & 2) return u"DYNSTKALIGN";
  return u"";
}

// Reads N u32 words from `offset`; nothing when one is unreadable.
template <size_t N>
std::optional<std::array<uint32_t, N>> ReadWords(const FileImage& image, uint64_t offset) {
  std::array<uint32_t, N> words{};
  for (size_t i = 0; i < N; ++i) {
    const auto word = image.Read<uint32_t>(offset + 4 * i);
    if (!word) return std::nullopt;
    words[i] = *word;
  }
  return words;
}

std::u16string Signed(uint32_t word) { return Dec(static_cast<int32_t>(word)); }

void AddIpToStateMap(DetailRows& rows, const FileImage& image, uint32_t count, uint32_t rva) {
  if (count == 0 || rva == 0) return;
  rows.Blank();
  rows.Add(u"IP to State Map:");
  const uint64_t map = RvaToOffset(image, rva);
  const uint64_t entries = FitCount(image, map, count, kIpMapEntrySize);
  for (uint64_t i = 0; i < entries; ++i) {
    const auto entry = ReadWords<2>(image, map + i * kIpMapEntrySize);
    if (!entry || !rows.Add(Concat({u"    ", Hex8((*entry)[0])}), Signed((*entry)[1]))) return;
  }
}

void AddUnwindMap(DetailRows& rows, const FileImage& image, int32_t maxState, uint32_t rva) {
  if (maxState <= 0) return;
  rows.Blank();
  rows.Add(u"Unwind Map:");
  const uint64_t map = RvaToOffset(image, rva);
  const uint64_t entries = FitCount(image, map, static_cast<uint32_t>(maxState), kUnwindMapEntrySize);
  for (uint64_t i = 0; i < entries; ++i) {
    const auto entry = ReadWords<2>(image, map + i * kUnwindMapEntrySize);
    if (!entry || !rows.Add(Concat({u"    ", DecU(i)}), Signed((*entry)[0]), Hex8((*entry)[1]))) return;
  }
}

// False when the row budget is spent.
bool AddCatchHandlers(DetailRows& rows, const FileImage& image, uint32_t count, uint32_t rva) {
  static constexpr std::array<std::u16string_view, 5> kHandlerFields = {
      u"        Type Adjectives", u"        Type Descriptor RVA", u"        Offset of Catch Object",
      u"        Catch Handler RVA", u"        Offset of Handler to Parent Frame"};
  const uint64_t array = RvaToOffset(image, rva);
  const uint64_t handlers = FitCount(image, array, count, kHandlerSize);
  for (uint64_t k = 0; k < handlers; ++k) {
    const auto handler = ReadWords<5>(image, array + k * kHandlerSize);
    if (!handler) return true;
    if (!rows.Add(Concat({u"    Catch Handler (", DecU(k), u"):"}))) return false;
    for (size_t f = 0; f < kHandlerFields.size(); ++f)
      if (!rows.Add(kHandlerFields[f], Hex8((*handler)[f]))) return false;
  }
  return true;
}

void AddTryBlocks(DetailRows& rows, const FileImage& image, uint32_t count, uint32_t rva) {
  if (count == 0) return;
  rows.Blank();
  const uint64_t map = RvaToOffset(image, rva);
  const uint64_t blocks = FitCount(image, map, count, kTryBlockSize);
  for (uint64_t j = 0; j < blocks; ++j) {
    const auto block = ReadWords<5>(image, map + j * kTryBlockSize);
    if (!block) return;
    const auto& [tryLow, tryHigh, catchHigh, catches, handlers] = *block;
    rows.Add(Concat({u"TryBlock (", DecU(j), u"):"}));
    rows.Add(u"    TryLow", Signed(tryLow));
    rows.Add(u"    TryHigh", Hex8(tryHigh));
    rows.Add(u"    CatchHigh", Hex8(catchHigh));
    rows.Add(u"    Catch Handlers (RVA)", Hex8(handlers));
    rows.Blank();
    if (!AddCatchHandlers(rows, image, catches, handlers)) return;
  }
}

}  // namespace

void AddFuncInfoRows(DetailRows& rows, const FileImage& image, uint32_t funcInfoRva) {
  const uint64_t funcInfo = RvaToOffset(image, funcInfoRva);
  // Other data (the compressed FuncInfo4 has no magic) shows no fields.
  const auto magic = image.Read<uint32_t>(funcInfo);
  if (!magic || !IsFuncInfoMagic(*magic)) return;
  std::array<uint32_t, kFieldCount> fields{};
  for (size_t i = 0; i < kFieldCount; ++i) {
    const auto field = image.Read<uint32_t>(funcInfo + 4 * i);
    if (!field) return;
    fields[i] = *field;
    if (i == kMagic) {
      rows.Add(u"Magic Number", Hex8(*field & 0x1FFFFFFF));
      rows.Add(u"BBT Flags", Hex8(*field >> 29));
    } else {
      rows.Add(kFieldNames[i - 1], Hex8(*field), i == kEhFlags ? EhFlagsComment(*field) : u"");
    }
  }
  if ((fields[kMagic] & 0x1FFFFFFF) != kMagicWithMaps) return;
  AddIpToStateMap(rows, image, fields[kIpMapCount], fields[kIpMap]);
  AddUnwindMap(rows, image, static_cast<int32_t>(fields[kMaxState]), fields[kUnwindMap]);
  AddTryBlocks(rows, image, fields[kTryBlockCount], fields[kTryBlockMap]);
}

}  // namespace torv
