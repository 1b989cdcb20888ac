// The unwind detail of one function entry (lower list): the unwind record's
// header, each x64 unwind code with the assembler directive that produces it,
// then the exception handler, named where it can be, with its handler data,
// or the chained entry.
// Every slot, operand and trailer word goes through the checked reader; the
// first one that cannot be read ends the list with the rows built so far.
#include <algorithm>
#include <array>

#include "document/document.h"
#include "document/text.h"
#include "views/directories/exceptions.h"
#include "views/views.h"
#include "views/fit_column.h"

namespace torv {

namespace {

constexpr uint16_t kMachineAmd64 = 0x8664;
constexpr uint8_t kEHandler = 1;
constexpr uint8_t kUHandler = 2;
constexpr uint8_t kChainInfo = 4;

constexpr std::array<std::u16string_view, 16> kIntegerRegisters = {
    u"RAX", u"RCX", u"RDX", u"RBX", u"RSP", u"RBP", u"RSI", u"RDI",
    u"R8",  u"R9",  u"R10", u"R11", u"R12", u"R13", u"R14", u"R15"};
constexpr std::array<std::u16string_view, 16> kXmmRegisters = {
    u"XMM0", u"XMM1", u"XMM2",  u"XMM3",  u"XMM4",  u"XMM5",  u"XMM6",  u"XMM7",
    u"XMM8", u"XMM9", u"XMM10", u"XMM11", u"XMM12", u"XMM13", u"XMM14", u"XMM15"};

std::u16string_view Reg(unsigned number) { return kIntegerRegisters[number & 0xF]; }
std::u16string_view Xmm(unsigned number) { return kXmmRegisters[number & 0xF]; }

struct UnwindHeader {
  uint8_t version;
  uint8_t flags;
  uint8_t sizeOfProlog;
  uint8_t countOfCodes;
  uint8_t frameRegister;
  uint8_t frameOffset;  // already times 16
};

UnwindHeader SplitHeader(uint32_t word) {
  const auto byte = [&](int i) { return static_cast<uint8_t>(word >> (8 * i)); };
  return {static_cast<uint8_t>(byte(0) & 7), static_cast<uint8_t>(byte(0) >> 3), byte(1), byte(2),
          static_cast<uint8_t>(byte(3) & 0xF), static_cast<uint8_t>(byte(3) & 0xF0)};
}

std::u16string FlagsComment(uint8_t flags) {
  if (flags == 0) return u"None";
  std::u16string comment;
  if (flags & kEHandler) comment += u" EHANDLER";
  if (flags & kUHandler) comment += u" UHANDLER";
  if (flags & kChainInfo) comment += u" CHAININFO";
  return comment;
}

void AddHeaderRows(DetailRows& rows, const UnwindHeader& h) {
  rows.Add(u"Version", Hex2(h.version));
  rows.Add(u"Flags", Hex2(h.flags), FlagsComment(h.flags));
  rows.Add(u"SizeOfProlog", Hex2(h.sizeOfProlog));
  rows.Add(u"CountOfCodes", Hex2(h.countOfCodes));
  if (h.frameRegister != 0) {
    rows.Add(u"FrameRegister", Reg(h.frameRegister));
    rows.Add(u"FrameOffset", HexMin(h.frameOffset), Concat({u".SETFRAME ", Reg(h.frameRegister), u", ", HexMin(h.frameOffset), u"h"}));
  }
  if (h.countOfCodes > 0) rows.Add(u"UnwindCode:");
}

// One decoded unwind code: how many slots it takes and, for the codes that
// show one, its operation and directive texts. The walk decodes every code
// into the same record, so its texts are rewritten in place.
struct UnwindCode {
  uint32_t slots = 1;
  bool shown = false;
  std::u16string operation;
  std::u16string directive;
};

using Parts = std::initializer_list<std::u16string_view>;

// False when a slot or an operand the code needs cannot be read.
bool DecodeCode(UnwindCode& code, const FileImage& image, uint64_t slot, const UnwindHeader& header) {
  const auto opByte = image.Read<uint8_t>(slot + 1);
  if (!opByte) return false;
  const unsigned op = *opByte & 0xF;
  const unsigned info = *opByte >> 4;
  code.slots = 1;
  code.shown = false;
  const auto show = [&](uint32_t slots, Parts operation, Parts directive) {
    code.slots = slots;
    code.shown = true;
    code.operation.clear();
    AppendParts(code.operation, operation);
    code.directive.clear();
    AppendParts(code.directive, directive);
  };
  const auto allocate = [&](uint32_t slots, uint64_t size) {
    const std::u16string hex = HexMin(size);
    show(slots, {u"UWOP_ALLOC_LARGE, size=", hex}, {u".ALLOCSTACK ", hex, u"h"});
  };
  const auto save = [&](uint32_t slots, std::u16string_view operation, std::u16string_view directive,
                        std::u16string_view reg, uint64_t offset) {
    const std::u16string hex = HexMin(offset);
    show(slots, {operation, u", register=", reg, u", offset=0x", hex}, {directive, u" ", reg, u", ", hex, u"h"});
  };
  switch (op) {
    case 0: {
      const std::u16string_view reg = Reg(info);
      show(1, {u"UWOP_PUSH_NONVOL, register=", reg}, {u".PUSHREG ", reg});
      break;
    }
    case 1:
      if (info == 0) {
        const auto size = image.Read<uint16_t>(slot + 2);
        if (!size) return false;
        allocate(2, uint64_t{*size} * 8);
      } else {
        const auto size = image.Read<uint32_t>(slot + 2);
        if (!size) return false;
        allocate(3, *size);
      }
      break;
    case 2: {
      const uint64_t size = uint64_t{info} * 8 + 8;
      const std::u16string hex = HexMin(size);
      show(1, {u"UWOP_ALLOC_SMALL, size=", hex}, {u".ALLOCSTACK ", hex, u"h"});
      break;
    }
    case 3: {
      const std::u16string_view reg = Reg(header.frameRegister);
      const std::u16string offset = Hex2(header.frameOffset);
      show(1, {u"UWOP_SET_FPREG, register=", reg, u", offset=0x", offset}, {u".SETFRAME ", reg, u", ", offset, u"h"});
      break;
    }
    case 4: {
      const auto offset = image.Read<uint16_t>(slot + 2);
      if (!offset) return false;
      save(2, u"UWOP_SAVE_NONVOL", u".SAVEREG", Reg(info), uint64_t{*offset} * 8);
      break;
    }
    case 5: {
      const auto offset = image.Read<uint32_t>(slot + 2);
      if (!offset) return false;
      save(3, u"UWOP_SAVE_NONVOL_FAR", u".SAVEREG", Reg(info), *offset);
      break;
    }
    case 8: {
      const auto offset = image.Read<uint16_t>(slot + 2);
      if (!offset) return false;
      save(2, u"UWOP_SAVE_XMM128", u".SAVEXMM128", Xmm(info), uint64_t{*offset} * 16);
      break;
    }
    case 9: {
      const auto offset = image.Read<uint32_t>(slot + 2);
      if (!offset) return false;
      save(3, u"UWOP_SAVE_XMM128_FAR ", u".SAVEXMM128", Xmm(info), *offset);
      break;
    }
    case 10:
      show(1, {info != 0 ? u"UWOP_PUSH_MACHFRAME with error code" : u"UWOP_PUSH_MACHFRAME without error code"},
           {u".PUSHFRAME"});
      break;
    default: break;  // 6, 7 (epilog and spare codes of version 2) and 11-15: one slot, no row
  }
  return true;
}

// Walks the code slots from `slots`; returns where the walk stopped, or
// nothing when a slot could not be read.
std::optional<uint64_t> AddCodeRows(DetailRows& rows, const FileImage& image, uint64_t slots, const UnwindHeader& h) {
  uint64_t p = slots;
  uint32_t n = 0;
  UnwindCode code;
  while (n < h.countOfCodes) {
    const auto prologOffset = image.Read<uint8_t>(p);
    if (!prologOffset || !DecodeCode(code, image, p, h)) return std::nullopt;
    if (code.shown && !rows.Add(Concat({u"    ", Hex2(*prologOffset)}), code.operation, code.directive))
      return std::nullopt;
    p += 2ull * code.slots;
    n += code.slots;
  }
  return p;
}

// The handler after the codes, and what its flags say follows it. True when
// the list is complete (and its columns are fitted). The handler data is
// decoded when both handler flags are set, or, with one flag, when the
// handler is a named routine whose data we know (a scope table, GS data).
bool AddTrailerRows(DetailRows& rows, const FileImage& image, uint64_t trailer, uint8_t flags, uint32_t functionBegin) {
  if (flags & (kEHandler | kUHandler)) {
    const auto handler = image.Read<uint32_t>(trailer);
    if (!handler) return false;
    const auto name = NameHandler(image, *handler);
    rows.Add(u"Handler", Hex8(*handler), name ? HandlerNameText(*name) : u"");
    const HandlerKind kind = KindOfHandler(name);
    const bool both = (flags & kEHandler) && (flags & kUHandler);
    if (!both && (kind == HandlerKind::Unnamed || kind == HandlerKind::Other)) return !(flags & kUHandler);
    const auto data = image.Read<uint32_t>(trailer + 4);
    if (!data) return false;
    rows.Blank();
    rows.Add(u"EH Handler Data", Hex8(*data));
    AddHandlerDataRows(rows, image, {trailer + 4, functionBegin}, kind);
    return true;
  }
  if (flags & kChainInfo) {
    const auto begin = image.Read<uint32_t>(trailer);
    const auto end = image.Read<uint32_t>(trailer + 4);
    const auto unwind = image.Read<uint32_t>(trailer + 8);
    rows.Add(u"Chained:");
    for (const auto& field : {begin, end, unwind}) {
      if (!field) return false;
      rows.Add(Concat({u"   ", Hex8(*field)}));
    }
  }
  return true;
}

void ShowX64UnwindInfo(Document& doc, uint64_t entry) {
  const FileImage& image = doc.image;
  const auto begin = image.Read<uint32_t>(entry);
  const auto unwindRva = image.Read<uint32_t>(entry + 8);
  if (!begin || !unwindRva) return;
  const uint64_t info = RvaToOffset(image, *unwindRva);
  const auto word = image.Read<uint32_t>(info);
  if (!word) return;
  const UnwindHeader header = SplitHeader(*word);
  DetailRows rows(doc);
  AddHeaderRows(rows, header);

  uint64_t trailer = info + 4;
  if (image.machine == kMachineAmd64 && header.countOfCodes > 0) {
    const auto end = AddCodeRows(rows, image, trailer, header);
    if (!end) return;
    trailer = *end;
  }
  if (header.countOfCodes % 2 != 0) trailer += 2;
  if (header.flags == 0) return;
  if (AddTrailerRows(rows, image, trailer, header.flags, *begin)) FitLowerColumns(doc);
}

}  // namespace

bool DetailRows::Add(std::u16string_view member, std::u16string_view value, std::u16string_view comment) {
  if (full_) return false;
  if (static_cast<size_t>(next_) >= budget_) {
    full_ = true;
    AddRow(doc_, ListId::Lower, next_++, u"Row limit reached:", DecU(budget_) + u" rows",
           u"the rest of this record is not listed");
    return false;
  }
  AddRow(doc_, ListId::Lower, next_++, member, value, comment);
  return true;
}

void FitLowerColumns(Document& doc) {
  for (size_t column = 1; column <= 3 && column < doc.lower.Columns().size(); ++column)
    FitColumnToText(doc.lower, column);
}

void ShowUnwindInfo(Document& doc, int32_t upperIndex) {
  PrepareLowerList(doc, {{u"Indx", 0}, {u"Member", 100}, {u"Value", 200}, {u"Comment", 200}});
  const auto table = LocateFunctionTable(doc.image);
  if (!table || upperIndex < 0 || static_cast<uint32_t>(upperIndex) >= table->count) return;
  const uint64_t entry = table->offset + uint64_t{static_cast<uint32_t>(upperIndex)} * table->entrySize;
  if (table->entrySize == kArmFunctionEntrySize)
    ShowArmUnwindInfo(doc, entry);
  else
    ShowX64UnwindInfo(doc, entry);
}

}  // namespace torv
