// The code nodes, after the identification and picture nodes: "Disassembly"
// (every code address the file names, and one function's instructions) and
// under it "Import references" (every imported function and its call sites).
#pragma once

#include <cstdint>
#include <optional>

#include "document/document.h"

namespace torv {

inline constexpr int32_t kDisassemblyNode = 0x132;
inline constexpr int32_t kImportReferencesNode = 0x133;

// The most instructions one lower list shows (a function, or --count).
inline constexpr uint32_t kMaxFunctionInstructionsShown = 16384;

inline constexpr char16_t kDisassemblyLabel[] = u"Disassembly";
inline constexpr char16_t kImportReferencesLabel[] = u"Import references";

// Whether the file has code to show: an executable section or an entry point.
bool HasCode(const Document& doc);

void ShowDisassembly(Document& doc);
// The lower list of a "Disassembly" row: that function's instructions.
void ShowFunctionInstructions(Document& doc, int32_t upperIndex);
void ShowImportReferences(Document& doc);
// The lower list of an "Import references" row: the import's call sites.
void ShowImportCallSites(Document& doc, int32_t upperIndex);

// Where "Follow in Hex editor" goes from an instruction row (the lower list
// of "Disassembly"): the file offset of the instruction; nothing elsewhere.
std::optional<uint64_t> InstructionFileOffset(const Document& doc, ListId list, int64_t position);

// The Indx of the "Disassembly" row of an RVA, once the node is shown.
std::optional<int32_t> DisassemblyRowOf(const Document& doc, uint32_t rva);

// An address typed by the user: an RVA, or with a 0x prefix a virtual
// address when it is at or above the image base. Nothing for a text that is
// not a number.
std::optional<uint32_t> ParseCodeAddress(const Document& doc, std::u16string_view text);

}  // namespace torv
