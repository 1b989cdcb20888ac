// Shared pieces of the exception view (function table) and the unwind
// detail: where the function table lies, how big its entries are for the
// file's machine, and the budgeted row writer of the lower list.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace torv {

class FileImage;
class SectionNamer;
struct Document;

inline constexpr uint32_t kX64FunctionEntrySize = 12;  // BeginAddress, EndAddress, UnwindInfoAddress
inline constexpr uint32_t kArmFunctionEntrySize = 8;   // BeginAddress, unwind word

// ARM (Thumb-2) and ARM64 images keep 8-byte function entries; every other
// machine is read with the 12-byte x64 layout.
bool HasArmFunctionEntries(uint16_t machine);
bool IsArm64Machine(uint16_t machine);

// Function table of data directory 3, read afresh from the optional header.
struct FunctionTable {
  uint64_t offset = 0;       // file offset of entry 0
  uint32_t count = 0;        // Size / entrySize, clamped to the entries the buffer holds
  uint32_t entrySize = kX64FunctionEntrySize;
};
// Nothing when the directory's address and size are both 0 or the headers
// cannot be read. A table whose first entry is unreadable has count 0.
std::optional<FunctionTable> LocateFunctionTable(const FileImage& image);

// `count` entries of `entrySize` bytes from `offset`, cut to what the buffer holds.
uint64_t FitCount(const FileImage& image, uint64_t offset, uint64_t count, uint64_t entrySize);

// Appends "Function length: %X (%lu)".
void AppendFunctionLengthText(std::u16string& out, uint64_t length);

// Rows of the lower list, numbered from 0. A record whose maps multiply
// (many try blocks sharing one huge catch array) stops at a budget; the
// last row then says that the list was cut.
class DetailRows {
 public:
  static constexpr size_t kRowBudget = 100000;

  DetailRows(Document& doc, size_t budget = kRowBudget) : doc_(doc), budget_(budget) {}
  // False, adding nothing, once the budget is spent (the first refused row
  // adds the closing "Row limit reached:" row instead).
  bool Add(std::u16string_view member, std::u16string_view value = {}, std::u16string_view comment = {});
  bool Blank() { return Add(u""); }
  bool Full() const { return full_; }

 private:
  Document& doc_;
  size_t budget_;
  int32_t next_ = 0;
  bool full_ = false;
};

// Fits the Member, Value and Comment columns of the lower list to their
// titles and texts.
void FitLowerColumns(Document& doc);

// The compiler's C++ exception description (FuncInfo) at `funcInfoRva`: its
// eleven fields and, for the 0x19930522 magic, its IP-to-state map, unwind
// map and try blocks with their catch handlers. Nothing unless the magic is
// 0x19930520, 0x19930521 or 0x19930522.
void AddFuncInfoRows(DetailRows& rows, const FileImage& image, uint32_t funcInfoRva);

// The routine an unwind record names as its exception handler. Follows a
// `jmp [rip+disp32]` (x64) or `adrp x16 / ldr x16 / br x16` (ARM64) thunk to
// an import address table slot and names the import; otherwise names the
// export of this file at the handler address. Nothing when neither holds.
struct HandlerName {
  std::u16string routine;
  std::u16string library;  // empty for an export of this file
};
std::optional<HandlerName> NameHandler(const FileImage& image, uint32_t handlerRva);
// "routine (library)", or the routine alone for an export.
std::u16string HandlerNameText(const HandlerName& name);

// What the handler data after the handler RVA holds, by the handler's name.
enum class HandlerKind {
  Unnamed,        // the data is probed: FuncInfo magic, then a FuncInfo4
  Other,          // a named routine whose data we do not decode
  CxxFuncInfo,    // __CxxFrameHandler(2,3): RVA of a FuncInfo
  GsCxxFuncInfo,  // __GSHandlerCheck_EH: the same, then GS data
  CxxFuncInfo4,   // __CxxFrameHandler4: RVA of a compressed FuncInfo4
  GsCxxFuncInfo4, // __GSHandlerCheck_EH4: the same, then GS data
  ScopeTable,     // __C_specific_handler: a C scope table in place
  GsScopeTable,   // __GSHandlerCheck_SEH: a scope table, then GS data
  GsData,         // __GSHandlerCheck: GS data in place
};
HandlerKind KindOfHandler(const std::optional<HandlerName>& name);

// Where the handler data of one function lies.
struct HandlerData {
  uint64_t offset = 0;         // file offset of the data (after the handler RVA)
  uint32_t functionBegin = 0;  // BeginAddress of the function entry
};

// The rows of the handler data for a handler of `kind`. A classic FuncInfo
// is shown only where its magic number says it is one.
void AddHandlerDataRows(DetailRows& rows, const FileImage& image, const HandlerData& data, HandlerKind kind);

bool IsFuncInfoMagic(uint32_t magicWord);

// The compressed C++ exception description of __CxxFrameHandler4 at
// `funcInfoRva`: header, unwind map, try blocks with their catch handlers,
// and the IP-to-state map (or the segment map of separated code).
void AddFuncInfo4Rows(DetailRows& rows, const FileImage& image, uint32_t funcInfoRva, uint32_t functionBegin);
// True when the bytes at `funcInfoRva` decode as a FuncInfo4 whose maps lie
// in the file and whose IP-to-state states stay within its unwind map.
bool LooksLikeFuncInfo4(const FileImage& image, uint32_t funcInfoRva);

// The C scope table at `offset` (count, then begin, end, handler, target per
// scope); returns the offset after the table, or nothing when it ended early.
std::optional<uint64_t> AddScopeTableRows(DetailRows& rows, const FileImage& image, uint64_t offset);
// The GS data of __GSHandlerCheck at `offset`.
void AddGsDataRows(DetailRows& rows, const FileImage& image, uint64_t offset);

// ARM64 unwind codes `codes`: the prolog's codes from index 0 as the
// prolog's instructions, then the bytes that neither the prolog nor an
// epilog (`starts`: their start indices) reaches. False when the list is full.
bool AddArm64CodeRows(DetailRows& rows, std::span<const uint8_t> codes, std::span<const uint32_t> starts);
// One epilog's codes from `start` to its end, as the epilog runs them.
bool AddArm64EpilogRows(DetailRows& rows, std::span<const uint8_t> codes, uint32_t start);

// ARM and ARM64: the upper list's texts of one 8-byte entry, and the lower
// list for the entry at `entry` (a file offset).
// The texts are rewritten in place, so a list reuses one set for all its rows.
struct ArmEntryTexts {
  std::u16string begin;    // "%X  -  %s"
  std::u16string unwind;   // "%08X" of the unwind word
  std::u16string comment;  // packed data or the record's place, and the function length
};
void DescribeArmEntry(ArmEntryTexts& texts, const FileImage& image, SectionNamer& sections, uint32_t begin,
                      uint32_t unwindWord);
void ShowArmUnwindInfo(Document& doc, uint64_t entry);

}  // namespace torv
