// What the file says about its code: the sections, the import address table
// slots with their names, the exports, and every code address a table names
// (entry point, TLS callbacks, exports, function-table entries, SafeSEH
// handlers, guard-table functions, exception handlers), merged by address.
// Read once per view build from the FileImage with checked reads.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "code/decoder.h"
#include "document/text.h"

namespace torv {

class FileImage;

struct CodeSection {
  uint32_t index = 0;
  uint32_t va = 0;
  uint32_t extent = 0;      // VirtualSize, or SizeOfRawData when that is 0
  uint64_t rawOffset = 0;   // where the loader reads its data from
  uint32_t rawSize = 0;     // bytes of data in the file
  uint32_t characteristics = 0;
  std::u16string name;
  bool Executable() const { return (characteristics & 0x20000020u) != 0; }  // MEM_EXECUTE or CNT_CODE
};

// One imported function and the address-table slot the loader fills for it.
struct ImportSlot {
  uint32_t slot = 0;  // RVA of the slot
  std::u16string library;
  std::u16string function;  // name, or "#ordinal"
  std::u16string Text() const { return Concat({library, u"!", function}); }
};

// Where a code address was named.
enum class CodeSource : uint8_t {
  EntryPoint,
  TlsCallback,
  Export,
  FunctionTable,
  SafeSeh,
  GuardFunction,
  ExceptionHandler,
  Requested,  // asked for by the user ("Disassemble", --disasm)
};

struct CodeMention {
  uint32_t rva = 0;
  CodeSource source = CodeSource::EntryPoint;
  uint32_t detail = 0;     // TLS callback number, export index, function-table entry
  uint32_t size = 0;       // function-table size, 0 when unknown
};

// One row of the upper list: an address with every mention of it.
struct CodeAddress {
  uint32_t rva = 0;
  uint32_t size = 0;        // from the function table, 0 when unknown
  uint32_t firstMention = 0;
  uint32_t mentionCount = 0;
  bool Has(CodeSource) const;
  uint32_t sources = 0;     // bit per CodeSource
};

struct CodeFacts {
  CodeArch arch = CodeArch::None;
  uint64_t imageBase = 0;
  uint32_t sizeOfImage = 0;
  uint32_t sizeOfHeaders = 0;
  uint32_t entryPoint = 0;
  std::vector<CodeSection> sections;  // sorted by va
  std::vector<ImportSlot> imports;    // sorted by slot
  std::vector<CodeMention> mentions;  // sorted by rva, then source
  std::vector<CodeAddress> addresses; // sorted by rva, one per address
  // Export names by export index (name, or "#ordinal").
  std::vector<std::u16string> exportNames;

  const CodeSection* SectionOf(uint32_t rva) const;
  const ImportSlot* ImportAt(uint32_t slotRva) const;
  const CodeAddress* AddressAt(uint32_t rva) const;
  // Position in `addresses` of the last address at or below rva, or -1.
  int64_t AddressAtOrBelow(uint32_t rva) const;
  // The bytes from rva to the end of its section's data in the file (or of
  // the headers), at most `limit`; empty when rva is in no file data.
  std::span<const uint8_t> BytesAt(const FileImage& image, uint32_t rva, uint32_t limit) const;
  // An RVA from a virtual address, when it lies in the 32-bit image.
  std::optional<uint32_t> RvaOf(uint64_t va) const;
};

// The facts of the open file; `requested` are addresses the user added.
// With Sections, only the headers and sections are read.
enum class CodeFactsDepth { Sections, All };
CodeFacts ReadCodeFacts(const FileImage& image, std::span<const uint32_t> requested,
                        CodeFactsDepth depth = CodeFactsDepth::All);

// "entry point; export DllMain; function table" for an address.
std::u16string NamedByText(const CodeFacts& facts, const CodeAddress& address);
// The name an address goes by: its first export name, else empty.
std::u16string ExportNameOf(const CodeFacts& facts, const CodeAddress& address);

}  // namespace torv
