// Names the exception handler of an unwind record. Compilers reach the
// runtime's handler through a small thunk that jumps through an import
// address table slot (x64 `jmp [rip+disp32]`, ARM64 `adrp x16; ldr x16;
// br x16`); the slot belongs to one import descriptor, whose name table
// names the routine. A handler inside this file may be one of its exports.
// Every read is bounded; a thunk, slot or name that does not check out gives
// no name rather than a guessed one.
#include <array>

#include "document/document.h"
#include "document/text.h"
#include "views/directories/exceptions.h"
#include "views/directories/import_common.h"

namespace torv {

namespace {

// Names longer than this many characters are cut to this length, not rejected.
constexpr size_t kNameCapacity = 511;
constexpr uint64_t kDescriptorSize = 20;

// Matches the six-byte x64 `jmp [rip+disp32]` at file offset `code`. The displacement counts from
// the end of the instruction, so handler RVA 0x1000 with displacement 0x2000 gives slot RVA 0x1000
// + 6 + 0x2000 = 0x3006.
std::optional<uint32_t> X64ThunkSlot(const FileImage& image, uint64_t code, uint32_t rva) {
  const auto bytes = image.Bytes(code, 6);
  if (bytes.size() < 6 || bytes[0] != 0xFF || bytes[1] != 0x25) return std::nullopt;
  const auto disp = image.Read<int32_t>(code + 2);
  if (!disp) return std::nullopt;
  return static_cast<uint32_t>(int64_t{rva} + 6 + *disp);
}

std::optional<uint32_t> Arm64ThunkSlot(const FileImage& image, uint64_t code, uint32_t rva) {
  const auto adrp = image.Read<uint32_t>(code);
  const auto ldr = image.Read<uint32_t>(code + 4);
  const auto br = image.Read<uint32_t>(code + 8);
  if (!adrp || !ldr || !br) return std::nullopt;
  // The masks keep the opcode and register bits of adrp x16, ldr x16, [x16, #imm] and br x16, and
  // let only the immediates vary.
  if ((*adrp & 0x9F00001Fu) != 0x90000010u || (*ldr & 0xFFC003FFu) != 0xF9400210u || *br != 0xD61F0200u)
    return std::nullopt;
  // Joins adrp's immhi (bits 5..23) and immlo (bits 29..30) into its 21-bit page count.
  const uint32_t immediate = (((*adrp >> 5) & 0x7FFFF) << 2) | ((*adrp >> 29) & 3);
  // Bit 20 is the sign, so 0x1FFFFF is one page back.
  const int64_t pages = (immediate & 0x100000) ? int64_t{immediate} - 0x200000 : int64_t{immediate};
  const int64_t page = int64_t{rva & ~0xFFFu} + pages * 0x1000;
  // The ldr immediate (bits 10..21) is scaled by 8; handler RVA 0x1234 with one page and immediate
  // 3 gives slot 0x1000 + 0x1000 + 24 = 0x2018.
  return static_cast<uint32_t>(page + int64_t{(*ldr >> 10) & 0xFFF} * 8);
}

struct Descriptor {
  uint32_t nameTable = 0;  // OriginalFirstThunk, or FirstThunk when that is 0
  uint32_t library = 0;    // Name
  uint32_t firstThunk = 0;
};

// The import descriptor whose address table starts closest below `slot`.
std::optional<Descriptor> DescriptorBelow(const FileImage& image, uint32_t slot) {
  const auto directory = ReadDataDirectory(image, 1);
  if (!directory) return std::nullopt;
  const uint64_t table = RvaToOffset(image, directory->address);
  // The walk is capped at the descriptors that fit in the file, and it also ends at a descriptor
  // whose Name and FirstThunk are both zero.
  const uint64_t count = FitCount(image, table, UINT32_MAX, kDescriptorSize);
  std::optional<Descriptor> best;
  for (uint64_t i = 0; i < count; ++i) {
    const uint64_t at = table + i * kDescriptorSize;
    const uint32_t original = image.U32(at), name = image.U32(at + 12), first = image.U32(at + 16);
    if (name == 0 && first == 0) break;
    // Keeps the highest FirstThunk that is not above the slot, and the earlier descriptor wins a
    // tie: tables at 0x2000 and 0x2100 with slot 0x2108 pick 0x2100. A FirstThunk of 0 is skipped,
    // not taken as the end.
    if (first == 0 || first > slot || (best && best->firstThunk >= first)) continue;
    best = Descriptor{original != 0 ? original : first, name, first};
  }
  return best;
}

std::optional<HandlerName> ImportOfSlot(const FileImage& image, uint32_t slot) {
  const auto descriptor = DescriptorBelow(image, slot);
  if (!descriptor) return std::nullopt;
  const uint32_t width = image.is64 ? 8 : 4;
  // DescriptorBelow keeps the slot at or above firstThunk. With width 8, FirstThunk 0x2100 and
  // slot 0x2110, the index is 2; a slot that falls between entries gives nothing.
  const uint32_t distance = slot - descriptor->firstThunk;
  if (distance % width != 0) return std::nullopt;
  const uint64_t index = distance / width;
  const uint64_t names = RvaToOffset(image, descriptor->nameTable);
  // The name table must hold index + 1 entries inside the file before any of them is read.
  if (FitCount(image, names, index + 1, width) <= index) return std::nullopt;
  // The slot must lie before the table's terminating zero.
  for (uint64_t i = 0; i < index; ++i)
    if ((width == 8 ? image.U64(names + i * 8) : image.U32(names + i * 4)) == 0) return std::nullopt;
  const uint64_t thunk = width == 8 ? image.U64(names + index * 8) : image.U32(names + index * 4);
  if (thunk == 0) return std::nullopt;
  const auto library = ReadName(image, RvaToOffset(image, descriptor->library), kNameCapacity, NameEnd::Nul);
  if (!library || library->empty()) return std::nullopt;
  const uint64_t ordinalFlag = width == 8 ? 0x8000000000000000ull : 0x80000000ull;
  // The top bit marks an ordinal import, which is named by its low 16 bits.
  if (thunk & ordinalFlag) return HandlerName{Concat({u"Ordinal ", DecU(thunk & 0xFFFF)}), *library};
  // Otherwise the low 31 bits are a hint/name RVA, and the 2-byte hint is skipped.
  const auto routine =
      ReadName(image, RvaToOffset(image, static_cast<uint32_t>(thunk & 0x7FFFFFFF)) + 2, kNameCapacity, NameEnd::Nul);
  if (!routine || routine->empty()) return std::nullopt;
  return HandlerName{*routine, *library};
}

// Returns the first export name whose function RVA equals `rva`, found through the
// name-to-ordinal-index table, with an empty library; an export without a name is never found.
std::optional<HandlerName> ExportAt(const FileImage& image, uint32_t rva) {
  const auto directory = ReadDataDirectory(image, 0);
  if (!directory) return std::nullopt;
  const uint64_t exports = RvaToOffset(image, directory->address);
  const auto header = image.Bytes(exports, 40);
  if (header.size() < 40) return std::nullopt;
  const uint32_t functionCount = image.U32(exports + 20);
  const uint64_t functions = RvaToOffset(image, image.U32(exports + 28));
  const uint64_t names = RvaToOffset(image, image.U32(exports + 32));
  const uint64_t ordinals = RvaToOffset(image, image.U32(exports + 36));
  const uint64_t nameCount = FitCount(image, names, image.U32(exports + 24), 4);
  for (uint64_t i = 0; i < nameCount; ++i) {
    const auto index = image.Read<uint16_t>(ordinals + i * 2);
    // An unreadable ordinal ends the whole search, while an index outside NumberOfFunctions only
    // skips this name.
    if (!index) return std::nullopt;
    if (*index >= functionCount) continue;
    const auto function = image.Read<uint32_t>(functions + uint64_t{*index} * 4);
    if (!function || *function != rva) continue;
    const auto name = ReadName(image, RvaToOffset(image, image.U32(names + i * 4)), kNameCapacity, NameEnd::Nul);
    if (name && !name->empty()) return HandlerName{*name, u""};
  }
  return std::nullopt;
}

struct KnownHandler {
  std::u16string_view routine;
  HandlerKind kind;
};

// Routine names are matched exactly, case included, whatever the library.
constexpr std::array<KnownHandler, 11> kKnownHandlers = {{
    {u"__CxxFrameHandler", HandlerKind::CxxFuncInfo},
    {u"__CxxFrameHandler2", HandlerKind::CxxFuncInfo},
    {u"__CxxFrameHandler3", HandlerKind::CxxFuncInfo},
    {u"__GSHandlerCheck_EH", HandlerKind::GsCxxFuncInfo},
    {u"__CxxFrameHandler4", HandlerKind::CxxFuncInfo4},
    {u"__GSHandlerCheck_EH4", HandlerKind::GsCxxFuncInfo4},
    {u"__C_specific_handler", HandlerKind::ScopeTable},
    {u"__C_specific_handler_noexcept", HandlerKind::ScopeTable},
    {u"_C_specific_handler", HandlerKind::ScopeTable},
    {u"__GSHandlerCheck_SEH", HandlerKind::GsScopeTable},
    {u"__GSHandlerCheck", HandlerKind::GsData},
}};

}  // namespace

std::optional<HandlerName> NameHandler(const FileImage& image, uint32_t handlerRva) {
  const uint64_t code = RvaToOffset(image, handlerRva);
  // ARM64 machines use the ARM64 pattern and every other machine uses the x64 one; code that is no
  // thunk, or whose slot names no import, falls back to the exports.
  const auto slot = IsArm64Machine(image.machine) ? Arm64ThunkSlot(image, code, handlerRva)
                                                  : X64ThunkSlot(image, code, handlerRva);
  if (slot)
    if (auto name = ImportOfSlot(image, *slot)) return name;
  return ExportAt(image, handlerRva);
}

std::u16string HandlerNameText(const HandlerName& name) {
  if (name.library.empty()) return name.routine;
  return Concat({name.routine, u" (", name.library, u")"});
}

// A name not in kKnownHandlers, an ordinal name included, gets Other, whose data
// AddHandlerDataRows leaves undecoded.
HandlerKind KindOfHandler(const std::optional<HandlerName>& name) {
  if (!name) return HandlerKind::Unnamed;
  for (const KnownHandler& known : kKnownHandlers)
    if (known.routine == name->routine) return known.kind;
  return HandlerKind::Other;
}

}  // namespace torv
