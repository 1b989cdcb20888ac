// ARM (Thumb-2) and ARM64 function tables: 8-byte entries of a begin address
// and one unwind word. The word's low two bits say what it holds: 0 the RVA
// of an unwind record (.xdata), 1 packed unwind data, 2 packed data of a
// function fragment, 3 reserved. The lower list spells out the packed fields
// or the record's header, its epilog scopes, its unwind codes (decoded on
// ARM64, raw words on Thumb-2) and its exception handler with its data.
#include <array>
#include <span>
#include <vector>

#include "decoders/section_text.h"
#include "document/document.h"
#include "document/text.h"
#include "views/directories/exceptions.h"

namespace torv {

namespace {

// Takes `count` bits starting at bit `first`; for example, Bits(0x2005, 2, 11) = 0x801 & 0x7FF =
// 1. Every call here passes a count of at most 18, so the shift of 1u stays in range.
uint32_t Bits(uint32_t word, unsigned first, unsigned count) { return (word >> first) & ((1u << count) - 1); }

// Instruction units: function lengths and epilog offsets count 4-byte
// instructions on ARM64 and 2-byte halfwords on Thumb-2.
uint32_t CodeUnit(bool arm64) { return arm64 ? 4 : 2; }

// Only the low two bits choose the label, so a word whose flag is 3 falls to the default.
std::u16string_view WordKind(uint32_t word) {
  switch (word & 3) {
    case 0: return u"Unwind record";
    case 1: return u"Packed unwind data";
    case 2: return u"Packed unwind data of a fragment";
    default: return u"Reserved flag 3";
  }
}

// Function length of an entry, from the packed word or the record's header.
std::optional<uint64_t> FunctionLength(const FileImage& image, uint32_t word, bool arm64) {
  if ((word & 3) == 1 || (word & 3) == 2) return uint64_t{Bits(word, 2, 11)} * CodeUnit(arm64);
  // Flag 3 carries no length. Flag 0 makes the whole word the record's RVA, and the length is then
  // the low 18 bits of the record's header; the result is nullopt when that header cannot be read.
  if ((word & 3) != 0) return std::nullopt;
  // The packed forms (flags 1 and 2) hold the length in bits 2-12, counted in code units. For
  // example, ARM64 word 0x00000405 has flag 1 and Bits(0x405, 2, 11) = 0x101 = 257, which gives
  // 1028 bytes.
  const auto header = image.Read<uint32_t>(RvaToOffset(image, word));
  if (!header) return std::nullopt;
  return uint64_t{Bits(*header, 0, 18)} * CodeUnit(arm64);
}

// One bit field of a packed word. Its row shows the field's bits multiplied by `scale`, or by the
// machine's code unit when `scale` is 0.
struct PackedField {
  std::u16string_view name;
  unsigned first;
  unsigned count;
  uint32_t scale;  // 0: the code unit of the machine
  std::u16string_view comment;
};

constexpr std::u16string_view kFlagComment = u"1 packed, 2 packed fragment";

// ARM64 layout. FunctionLength is scaled by 4 and FrameSize by 16, so a FrameSize field of 3 shows
// as 0x30.
constexpr std::array<PackedField, 7> kArm64Packed = {{
    {u"Flag", 0, 2, 1, kFlagComment},
    {u"FunctionLength", 2, 11, 0, u"bytes"},
    {u"RegF", 13, 3, 1, u"d8-d15 saved: 0 none, else RegF + 1 registers"},
    {u"RegI", 16, 4, 1, u"number of x19-x28 saved"},
    {u"H", 20, 1, 1, u"x0-x7 homed"},
    {u"CR", 21, 2, 1, u"0 unchained, 1 lr saved, 2 chained with signed lr, 3 chained"},
    {u"FrameSize", 23, 9, 16, u"bytes"},
}};

// Thumb-2 layout. FunctionLength is scaled by 2, and StackAdjust is shown as the raw count of
// stack words.
constexpr std::array<PackedField, 9> kThumbPacked = {{
    {u"Flag", 0, 2, 1, kFlagComment},
    {u"FunctionLength", 2, 11, 0, u"bytes"},
    {u"Ret", 13, 2, 1, u"0 pop {pc}, 1 16-bit branch, 2 32-bit branch, 3 no epilog"},
    {u"H", 15, 1, 1, u"r0-r3 homed"},
    {u"Reg", 16, 3, 1, u"r4 to r(4 + Reg) saved"},
    {u"R", 19, 1, 1, u"1: no integer registers saved"},
    {u"L", 20, 1, 1, u"lr saved"},
    {u"C", 21, 1, 1, u"frame chained through r11"},
    {u"StackAdjust", 22, 10, 1, u"stack words"},
}};

void AddPackedRows(DetailRows& rows, uint32_t word, bool arm64) {
  const std::span<const PackedField> fields = arm64 ? std::span<const PackedField>(kArm64Packed)
                                                    : std::span<const PackedField>(kThumbPacked);
  for (const PackedField& field : fields) {
    // For example, a Thumb-2 FunctionLength field of 0x10 shows as 0x20, because the code unit is
    // 2.
    const uint64_t value = uint64_t{Bits(word, field.first, field.count)} * (field.scale ? field.scale : CodeUnit(arm64));
    rows.Add(Concat({u"    ", field.name}), HexMin(value), field.comment);
  }
}

// Thumb-2 unwind codes are shown as raw words; false at the file's end.
bool AddRawCodeWord(DetailRows& rows, const FileImage& image, uint64_t at, uint32_t index) {
  // An empty span ends the code rows, and the record's remaining rows are then skipped.
  const auto bytes = image.Bytes(at, 4);
  if (bytes.empty()) return false;
  std::u16string text;
  for (uint8_t byte : bytes) {
    if (!text.empty()) text += u' ';
    text += Hex2(byte);
  }
  // The label is the byte position within the codes, so word 2 is labelled 8. Add's result is
  // passed on so that a full list stops the caller's loop.
  return rows.Add(Concat({u"    ", DecU(uint64_t{index} * 4)}), text);
}

// The record at `record`: header, epilog scopes, unwind codes, handler and
// its data. `begin` is the function's start.
void AddRecordRows(DetailRows& rows, const FileImage& image, uint64_t record, uint32_t begin, bool arm64) {
  const auto header = image.Read<uint32_t>(record);
  if (!header) return;
  const uint32_t h = *header;
  // Header bits 0-17 hold the length, 18-19 the version, 20 X and 21 E. Thumb-2 puts F at bit 22,
  // which moves the epilog field to bits 23-27 and the code words to bits 28-31; ARM64 uses bits
  // 22-26 and 27-31.
  const bool x = Bits(h, 20, 1) != 0;
  const bool e = Bits(h, 21, 1) != 0;
  uint32_t epilogs = arm64 ? Bits(h, 22, 5) : Bits(h, 23, 5);
  uint32_t codeWords = arm64 ? Bits(h, 27, 5) : Bits(h, 28, 4);
  uint64_t next = record + 4;
  rows.Add(u"Unwind record:", Hex8(h));
  rows.Add(u"    FunctionLength", HexMin(uint64_t{Bits(h, 0, 18)} * CodeUnit(arm64)), u"bytes");
  rows.Add(u"    Version", HexMin(Bits(h, 18, 2)));
  rows.Add(u"    X", HexMin(x), x ? u"exception data follows" : u"");
  rows.Add(u"    E", HexMin(e), e ? u"one epilog, described at the code index below" : u"");
  if (!arm64) rows.Add(u"    F", HexMin(Bits(h, 22, 1)), Bits(h, 22, 1) ? u"function fragment" : u"");
  // When both fields are zero, an extended word follows. Its low 16 bits hold the epilog count and
  // bits 16-23 the code words, and `next` moves past it so that the scopes are read after it.
  if (epilogs == 0 && codeWords == 0) {
    const auto extended = image.Read<uint32_t>(next);
    if (!extended) return;
    epilogs = Bits(*extended, 0, 16);
    codeWords = Bits(*extended, 16, 8);
    next += 4;
  }
  // With E set, this field is the code index of the single epilog rather than a count, so no scope
  // words are read.
  rows.Add(e ? u"    Epilog Code Index" : u"    Epilog Count", HexMin(epilogs));
  rows.Add(u"    Code Words", HexMin(codeWords));
  std::vector<uint32_t> starts;  // where the epilogs' codes begin
  if (e) starts.push_back(epilogs);
  if (!e) {
    // Reserves the FitCount value for 4-byte items at `next` rather than the raw count taken from
    // the file.
    starts.reserve(FitCount(image, next, epilogs, 4));
    for (uint32_t i = 0; i < epilogs; ++i, next += 4) {
      const auto scope = image.Read<uint32_t>(next);
      if (!scope) return;
      // A scope holds the epilog's offset in bits 0-17, counted in code units. Its start index is
      // in bits 22-31 on ARM64 and bits 24-31 on Thumb-2, and Thumb-2 also keeps a condition in
      // bits 20-23.
      const uint64_t start = uint64_t{Bits(*scope, 0, 18)} * CodeUnit(arm64);
      const uint32_t index = arm64 ? Bits(*scope, 22, 10) : Bits(*scope, 24, 8);
      starts.push_back(index);
      const std::u16string comment = arm64 ? Concat({u"start index ", DecU(index)})
                                           : Concat({u"start index ", DecU(index), u", condition ",
                                                     HexMin(Bits(*scope, 20, 4))});
      if (!rows.Add(Concat({u"    Epilog (", DecU(i), u")"}), Concat({u"offset ", HexMin(start)}), comment)) return;
    }
  }
  if (codeWords > 0) rows.Add(u"Unwind codes:");
  // ARM64 first shows the prolog and any unreached bytes, then each epilog's codes from its start
  // index.
  if (arm64) {
    const auto codes = image.Bytes(next, uint64_t{codeWords} * 4);
    if (!AddArm64CodeRows(rows, codes, starts)) return;
    for (size_t k = 0; k < starts.size(); ++k) {
      const std::u16string heading = e ? std::u16string(u"Epilog codes:") : Concat({u"Epilog (", DecU(k), u") codes:"});
      // A start at or past the end of the codes is labelled here, and AddArm64EpilogRows then adds
      // no rows because its loop never runs.
      const std::u16string_view past = starts[k] < codes.size() ? u"" : u"past the end of the codes";
      if (!rows.Add(heading, Concat({u"start index ", DecU(starts[k])}), past) ||
          !AddArm64EpilogRows(rows, codes, starts[k]))
        return;
    }
    // `next` skips the whole declared code area. If fewer bytes than that came back, the handler
    // is not read, because it would lie past what was readable.
    next += uint64_t{codeWords} * 4;
    if (codes.size() < uint64_t{codeWords} * 4) return;
  } else {
    for (uint32_t i = 0; i < codeWords; ++i, next += 4)
      if (!AddRawCodeWord(rows, image, next, i)) return;
  }
  // The handler RVA and its data word follow the codes only when X is set.
  if (!x) return;
  const auto handler = image.Read<uint32_t>(next);
  if (!handler) return;
  const auto name = NameHandler(image, *handler);
  rows.Add(u"Handler", Hex8(*handler), name ? HandlerNameText(*name) : RvaSectionText(image, *handler));
  const auto data = image.Read<uint32_t>(next + 4);
  if (!data) return;
  rows.Add(u"Handler Data", Hex8(*data));
  // The handler data is given by its file position and the function's begin address. The kind of
  // data comes from the handler's name, when one was found.
  AddHandlerDataRows(rows, image, {next + 4, begin}, KindOfHandler(name));
}

}  // namespace

// Clears and refills each of the three texts, so one ArmEntryTexts can be reused for every entry.
// The comment joins the word's kind, the section of a record RVA, and the function length when one
// is known.
void DescribeArmEntry(ArmEntryTexts& texts, const FileImage& image, SectionNamer& sections, uint32_t begin,
                      uint32_t unwindWord) {
  texts.begin.clear();
  sections.AppendAddress(texts.begin, begin, 1);
  texts.unwind.clear();
  AppendHex(texts.unwind, unwindWord, 8);
  texts.comment.assign(WordKind(unwindWord));
  if ((unwindWord & 3) == 0) {
    texts.comment.append(u" in ");
    sections.Append(texts.comment, unwindWord);
  }
  // No length is shown for flag 3, or when a record's header cannot be read.
  if (const auto length = FunctionLength(image, unwindWord, IsArm64Machine(image.machine))) {
    texts.comment.append(u", ");
    AppendFunctionLengthText(texts.comment, *length);
  }
}

// `entry` is the file position of an 8-byte entry: the begin RVA at +0 and the unwind word at +4.
// A flag-3 word gets only these two rows.
void ShowArmUnwindInfo(Document& doc, uint64_t entry) {
  const FileImage& image = doc.image;
  const auto begin = image.Read<uint32_t>(entry);
  const auto word = image.Read<uint32_t>(entry + 4);
  if (!begin || !word) return;
  const bool arm64 = IsArm64Machine(image.machine);
  DetailRows rows(doc);
  rows.Add(u"BeginAddress", Hex8(*begin), RvaSectionText(image, *begin));
  rows.Add(u"UnwindData", Hex8(*word), WordKind(*word));
  if ((*word & 3) == 1 || (*word & 3) == 2)
    AddPackedRows(rows, *word, arm64);
  else if ((*word & 3) == 0)
    AddRecordRows(rows, image, RvaToOffset(image, *word), *begin, arm64);
  FitLowerColumns(doc);
}

}  // namespace torv
