// Shared pieces of the exception view (function table) and the unwind
// detail: where the function table lies, how big its entries are for the
// file's machine, and the budgeted row writer of the lower list.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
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
// map and try blocks with their catch handlers.
void AddFuncInfoRows(DetailRows& rows, const FileImage& image, uint32_t funcInfoRva);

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
