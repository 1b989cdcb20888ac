// The compressed C++ exception description that __CxxFrameHandler4 receives
// (FuncInfo4): a header byte that says which fields follow, then the unwind
// map, the try blocks with their catch handlers, and the IP-to-state map (or,
// for separated code, a map of segments each with its own IP-to-state map).
// Most numbers are compressed integers of one to five bytes; states are
// stored plus one. Every read goes through the checked reader and ends its
// walk where the file does; counts are cut to the bytes left (each entry
// takes at least one byte) and the row budget of DetailRows applies.
#include <algorithm>
#include <array>
#include <span>
#include <vector>

#include "decoders/section_text.h"
#include "document/document.h"
#include "document/text.h"
#include "views/directories/exceptions.h"
#include "views/directories/import_common.h"

namespace torv {

namespace {

enum HeaderBit : uint8_t {
  kIsCatch = 1, kIsSeparated = 2, kBbt = 4, kHasUnwindMap = 8, kHasTryBlockMap = 16, kReserved = 128
};
constexpr std::array<std::u16string_view, 8> kHeaderBitNames = {
    u"isCatch", u"isSeparated", u"BBT", u"UnwindMap", u"TryBlockMap", u"EHs", u"NoExcept", u"reserved bit 7"};

enum HandlerBit : uint8_t { kHasAdjectives = 1, kHasType = 2, kHasCatchObject = 4, kContinuationRvas = 8 };

struct Adjective {
  uint32_t bit;
  std::u16string_view name;
};
constexpr std::array<Adjective, 8> kAdjectives = {{{0x1, u"const"},
                                                   {0x2, u"volatile"},
                                                   {0x4, u"unaligned"},
                                                   {0x8, u"reference"},
                                                   {0x10, u"resumable"},
                                                   {0x40, u"catch (...)"},
                                                   {0x80, u"bad_alloc compatible"},
                                                   {0x80000000, u"COM+ exception"}}};

constexpr std::array<std::u16string_view, 4> kActionTypes = {
    u"no action", u"destructor, object at frame offset ", u"destructor, object pointer at frame offset ",
    u"call "};

constexpr uint64_t kTypeNameOffset = 16;  // after the vftable pointer and the spare pointer
constexpr size_t kTypeNameCapacity = 511;

// Reads the fields of the compressed tables in file order.
class Cursor {
 public:
  Cursor(const FileImage& image, uint64_t offset) : image_(image), at_(offset) {}

  uint64_t At() const { return at_; }

  std::optional<uint8_t> Byte() {
    const auto value = image_.Read<uint8_t>(at_);
    if (value) at_ += 1;
    return value;
  }
  std::optional<uint32_t> Word() {
    const auto value = image_.Read<uint32_t>(at_);
    if (value) at_ += 4;
    return value;
  }
  // One to five bytes; the low bits of the first byte give the length.
  std::optional<uint32_t> Compressed() {
    const auto first = image_.Read<uint8_t>(at_);
    if (!first) return std::nullopt;
    const unsigned length = (*first & 1) == 0 ? 1 : (*first & 3) == 1 ? 2 : (*first & 7) == 3 ? 3 : (*first & 15) == 7 ? 4 : 5;
    const auto bytes = image_.Bytes(at_, length);
    if (bytes.size() < length) return std::nullopt;
    at_ += length;
    uint64_t value = 0;
    if (length == 5) {
      for (unsigned i = 4; i >= 1; --i) value = (value << 8) | bytes[i];
      return static_cast<uint32_t>(value);
    }
    for (unsigned i = length; i-- > 0;) value = (value << 8) | bytes[i];
    return static_cast<uint32_t>(value >> length);
  }
  // A state, stored plus one.
  std::optional<int64_t> State() {
    const auto stored = Compressed();
    if (!stored) return std::nullopt;
    return int64_t{*stored} - 1;
  }

 private:
  const FileImage& image_;
  uint64_t at_;
};

struct FuncInfo4 {
  uint8_t header = 0;
  uint32_t bbtFlags = 0;
  uint32_t unwindMap = 0;
  uint32_t tryBlockMap = 0;
  uint32_t ipMap = 0;  // the segment map when isSeparated
  uint32_t dispFrame = 0;
};

std::optional<FuncInfo4> ReadFuncInfo4(const FileImage& image, uint32_t rva) {
  Cursor cursor(image, RvaToOffset(image, rva));
  FuncInfo4 info;
  const auto header = cursor.Byte();
  if (!header) return std::nullopt;
  info.header = *header;
  const auto field = [&](bool present, uint32_t& out, bool compressed) {
    if (!present) return true;
    const auto value = compressed ? cursor.Compressed() : cursor.Word();
    if (value) out = *value;
    return value.has_value();
  };
  if (!field(info.header & kBbt, info.bbtFlags, true) || !field(info.header & kHasUnwindMap, info.unwindMap, false) ||
      !field(info.header & kHasTryBlockMap, info.tryBlockMap, false) || !field(true, info.ipMap, false) ||
      !field(info.header & kIsCatch, info.dispFrame, true))
    return std::nullopt;
  return info;
}

std::u16string BitNames(uint32_t value, std::span<const Adjective> names) {
  std::u16string text;
  for (const Adjective& name : names) {
    if (!(value & name.bit)) continue;
    if (!text.empty()) text += u", ";
    text += name.name;
  }
  return text;
}

std::u16string HeaderNames(uint8_t header) {
  std::u16string text;
  for (unsigned bit = 0; bit < kHeaderBitNames.size(); ++bit)
    if (header & (1u << bit)) AppendParts(text, {u" ", kHeaderBitNames[bit]});
  return text;
}

// Shared by the walks of one FuncInfo4: section names and one comment buffer.
struct Writer {
  DetailRows& rows;
  const FileImage& image;
  SectionNamer sections;
  std::u16string comment;

  const std::u16string& Where(uint32_t rva) {
    comment.clear();
    sections.Append(comment, rva);
    return comment;
  }
};

std::u16string StateText(int64_t state) { return Dec(state); }

// A map opened at its first entry: the count read, cut to what the bytes
// left can hold (each entry takes at least one), and its heading row added
// (after a blank row when `blank`).
struct Map {
  Cursor cursor;
  uint64_t entries;
};
std::optional<Map> OpenMap(Writer& w, uint32_t rva, std::u16string_view heading, bool blank) {
  Cursor cursor(w.image, RvaToOffset(w.image, rva));
  const auto count = cursor.Compressed();
  if (!count) return std::nullopt;
  if (blank) w.rows.Blank();
  w.rows.Add(heading, Hex8(*count), u"entries");
  return Map{cursor, FitCount(w.image, cursor.At(), *count, 1)};
}

void AddUnwindMap(Writer& w, uint32_t rva) {
  auto map = OpenMap(w, rva, u"Unwind Map:", true);
  if (!map) return;
  Cursor& cursor = map->cursor;
  const uint64_t entries = std::min<uint64_t>(map->entries, DetailRows::kRowBudget);
  std::vector<uint64_t> starts;  // entry offsets, to find the entry a next offset points at
  starts.reserve(entries);
  for (uint64_t i = 0; i < entries; ++i) {
    const uint64_t start = cursor.At();
    starts.push_back(start);
    const auto typeAndNext = cursor.Compressed();
    if (!typeAndNext) return;
    const unsigned type = *typeAndNext & 3;
    const uint64_t back = *typeAndNext >> 2;
    std::optional<uint32_t> action, object;
    if (type != 0 && !(action = cursor.Word())) return;
    if ((type == 1 || type == 2) && !(object = cursor.Compressed())) return;
    std::u16string next;
    if (back > start - starts.front()) {
      next = u"-1";
    } else {
      const auto found = std::lower_bound(starts.begin(), starts.end(), start - back);
      next = found != starts.end() && *found == start - back ? Dec(found - starts.begin())
                                                              : Concat({u"? (", DecU(back), u" bytes back)"});
    }
    std::u16string& comment = w.comment;
    comment.assign(kActionTypes[type]);
    if (object) {
      AppendHex(comment, *object, 1);
      comment += u", ";
    }
    if (action) {
      AppendParts(comment, {type == 3 ? u"" : u"action "});
      AppendHex(comment, *action, 8);
      comment += u" ";
      if (!w.sections.Append(comment, *action)) comment += u"(no section)";
    }
    if (!w.rows.Add(Concat({u"    ", DecU(i)}), next, comment)) return;
  }
}

std::optional<std::u16string> TypeName(const FileImage& image, uint32_t typeRva) {
  if (typeRva == 0) return std::nullopt;
  return ReadName(image, RvaToOffset(image, typeRva) + kTypeNameOffset, kTypeNameCapacity, NameEnd::Nul);
}

// One catch handler; false when it cannot be read or the budget is spent.
bool AddCatchHandler(Writer& w, Cursor& cursor, uint64_t index, uint32_t functionBegin) {
  const auto header = cursor.Byte();
  if (!header) return false;
  const unsigned continuations = (*header >> 4) & 3;
  std::u16string names = continuations == 3 ? u"continuations: reserved (3)" : Concat({u"continuations: ", DecU(continuations)});
  if (*header & kHasAdjectives) names += u" Adjectives";
  if (*header & kHasType) names += u" TypeDescriptor";
  if (*header & kHasCatchObject) names += u" CatchObject";
  if (*header & kContinuationRvas) names += u" ContinuationRVAs";
  if (!w.rows.Add(Concat({u"    Catch Handler (", DecU(index), u"):"})) ||
      !w.rows.Add(u"        Header", Hex2(*header), names))
    return false;
  if (*header & kHasAdjectives) {
    const auto adjectives = cursor.Compressed();
    if (!adjectives) return false;
    w.rows.Add(u"        Type Adjectives", Hex8(*adjectives), BitNames(*adjectives, kAdjectives));
  }
  if (*header & kHasType) {
    const auto type = cursor.Word();
    if (!type) return false;
    const auto name = TypeName(w.image, *type);
    w.rows.Add(u"        Type Descriptor RVA", Hex8(*type), name ? *name : u"");
  }
  if (*header & kHasCatchObject) {
    const auto object = cursor.Compressed();
    if (!object) return false;
    w.rows.Add(u"        Offset of Catch Object", Hex8(*object));
  }
  const auto handler = cursor.Word();
  if (!handler) return false;
  w.rows.Add(u"        Catch Handler RVA", Hex8(*handler), w.Where(*handler));
  for (unsigned c = 0; c < continuations && continuations != 3; ++c) {
    const bool rva = *header & kContinuationRvas;
    const auto value = rva ? cursor.Word() : cursor.Compressed();
    if (!value) return false;
    const uint32_t address = rva ? *value : functionBegin + *value;
    std::u16string comment = rva ? std::u16string() : Concat({u"function start + ", HexMin(*value), u", "});
    w.sections.Append(comment, address);
    if (!w.rows.Add(Concat({u"        Continuation (", DecU(c), u")"}), Hex8(address), comment)) return false;
  }
  return true;
}

void AddTryBlocks(Writer& w, uint32_t rva, uint32_t functionBegin) {
  auto map = OpenMap(w, rva, u"Try Block Map:", true);
  if (!map) return;
  Cursor& cursor = map->cursor;
  for (uint64_t j = 0; j < map->entries && !w.rows.Full(); ++j) {
    const auto tryLow = cursor.Compressed();
    const auto tryHigh = tryLow ? cursor.Compressed() : std::nullopt;
    const auto catchHigh = tryHigh ? cursor.Compressed() : std::nullopt;
    const auto handlers = catchHigh ? cursor.Word() : std::nullopt;
    if (!handlers) return;
    w.rows.Add(Concat({u"TryBlock (", DecU(j), u"):"}));
    w.rows.Add(u"    TryLow", DecU(*tryLow));
    w.rows.Add(u"    TryHigh", DecU(*tryHigh));
    w.rows.Add(u"    CatchHigh", DecU(*catchHigh));
    w.rows.Add(u"    Catch Handlers (RVA)", Hex8(*handlers), w.Where(*handlers));
    Cursor array(w.image, RvaToOffset(w.image, *handlers));
    const auto catches = array.Compressed();
    if (!catches) continue;
    if (!w.rows.Add(u"    Num of Catches", Hex8(*catches))) return;
    const uint64_t fit = FitCount(w.image, array.At(), *catches, 5);  // header and handler RVA at least
    for (uint64_t k = 0; k < fit; ++k)
      if (!AddCatchHandler(w, array, k, functionBegin)) break;
  }
}

// The IP-to-state map at `rva`: IPs are offsets from `base`, each stored as
// the distance from the previous one.
void AddIpToStateMap(Writer& w, uint32_t rva, uint32_t base, std::u16string_view heading, std::u16string_view indent) {
  auto map = OpenMap(w, rva, heading, false);
  if (!map) return;
  Cursor& cursor = map->cursor;
  uint32_t ip = base;
  for (uint64_t i = 0; i < map->entries; ++i) {
    const auto delta = cursor.Compressed();
    const auto state = delta ? cursor.State() : std::nullopt;
    if (!state) return;
    ip += *delta;
    if (!w.rows.Add(Concat({indent, Hex8(ip)}), StateText(*state))) return;
  }
}

void AddSegmentMap(Writer& w, uint32_t rva) {
  auto map = OpenMap(w, rva, u"Segment Map:", true);
  if (!map) return;
  Cursor& cursor = map->cursor;
  for (uint64_t i = 0; i < map->entries; ++i) {
    const auto start = cursor.Word();
    const auto map = start ? cursor.Word() : std::nullopt;
    if (!map) return;
    if (!w.rows.Add(Concat({u"Segment (", DecU(i), u"):"}), Hex8(*start), w.Where(*start))) return;
    w.rows.Add(u"    IPtoStateMap RVA", Hex8(*map), w.Where(*map));
    AddIpToStateMap(w, *map, *start, u"    IP to State Map:", u"        ");
    if (w.rows.Full()) return;
  }
}

// Where a probed table may lie: in the file, and not in the headers (an RVA
// below 0x1000 is a header offset), which a small number read as an RVA
// (a scope count, say) would point into.
bool InSections(const FileImage& image, uint32_t rva) {
  return rva >= 0x1000 && RvaToOffset(image, rva) < image.Size();
}

// The IP-to-state map at `rva` decodes with every state inside the unwind
// map's range (-1 .. states - 1).
bool IpMapFits(const FileImage& image, uint32_t rva, uint64_t states) {
  if (!InSections(image, rva)) return false;
  Cursor cursor(image, RvaToOffset(image, rva));
  const auto count = cursor.Compressed();
  if (!count || *count == 0 || FitCount(image, cursor.At(), *count, 2) < *count) return false;
  for (uint32_t i = 0; i < *count; ++i) {
    const auto delta = cursor.Compressed();
    const auto state = delta ? cursor.State() : std::nullopt;
    if (!state || *state >= static_cast<int64_t>(states)) return false;
  }
  return true;
}

}  // namespace

bool LooksLikeFuncInfo4(const FileImage& image, uint32_t funcInfoRva) {
  if (!InSections(image, funcInfoRva)) return false;
  const auto info = ReadFuncInfo4(image, funcInfoRva);
  if (!info || (info->header & kReserved)) return false;
  const auto inFile = [&](uint32_t rva) { return InSections(image, rva); };
  uint64_t states = 0;
  if (info->header & kHasUnwindMap) {
    if (!inFile(info->unwindMap)) return false;
    Cursor cursor(image, RvaToOffset(image, info->unwindMap));
    const auto count = cursor.Compressed();
    if (!count) return false;
    states = *count;
  }
  if ((info->header & kHasTryBlockMap) && !inFile(info->tryBlockMap)) return false;
  if (!(info->header & kIsSeparated)) return IpMapFits(image, info->ipMap, states);
  if (!inFile(info->ipMap)) return false;
  Cursor cursor(image, RvaToOffset(image, info->ipMap));
  const auto segments = cursor.Compressed();
  if (!segments || *segments == 0 || FitCount(image, cursor.At(), *segments, 8) < *segments) return false;
  for (uint32_t i = 0; i < *segments; ++i) {
    cursor.Word();
    const auto map = cursor.Word();
    if (!map || !IpMapFits(image, *map, states)) return false;
  }
  return true;
}

void AddFuncInfo4Rows(DetailRows& rows, const FileImage& image, uint32_t funcInfoRva, uint32_t functionBegin) {
  const auto info = ReadFuncInfo4(image, funcInfoRva);
  if (!info) return;
  Writer w{rows, image, SectionNamer(image), {}};
  const uint8_t h = info->header;
  rows.Add(u"FuncInfo4 Header", Hex2(h), HeaderNames(h));
  if (h & kBbt) rows.Add(u"BBT Flags", Hex8(info->bbtFlags));
  if (h & kHasUnwindMap) rows.Add(u"UnwindMap RVA", Hex8(info->unwindMap), w.Where(info->unwindMap));
  if (h & kHasTryBlockMap) rows.Add(u"TryBlockMap RVA", Hex8(info->tryBlockMap), w.Where(info->tryBlockMap));
  rows.Add((h & kIsSeparated) ? u"SegmentMap RVA" : u"IPtoStateMap RVA", Hex8(info->ipMap), w.Where(info->ipMap));
  if (h & kIsCatch) rows.Add(u"DispFrame", Hex8(info->dispFrame));
  if (h & kHasUnwindMap) AddUnwindMap(w, info->unwindMap);
  if ((h & kHasTryBlockMap) && !rows.Full()) AddTryBlocks(w, info->tryBlockMap, functionBegin);
  if (rows.Full()) return;
  if (h & kIsSeparated) {
    AddSegmentMap(w, info->ipMap);
  } else {
    rows.Blank();
    AddIpToStateMap(w, info->ipMap, functionBegin, u"IP to State Map:", u"    ");
  }
}

}  // namespace torv
