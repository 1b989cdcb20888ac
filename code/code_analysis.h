// Following code: one function's instructions (by the function table's end,
// or by following its flow), and the analysis behind the lists: calls out of
// and into each listed address, and every call or jump through an import
// address-table slot.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "code/code_facts.h"
#include "code/decoder.h"

namespace torv {

class FileImage;

// At most this many instructions make one function's list.
inline constexpr uint32_t kMaxFunctionInstructions = 16384;

struct FunctionListing {
  std::vector<Instruction> instructions;  // by address
  std::vector<std::string> texts;         // the same order, when asked for
  bool cut = false;                       // the instruction limit ended it
};

// The instructions of the function at `rva`: up to `knownSize` bytes when
// the function table gives a size, else by following the code from its
// start (fall through, conditional branches within the function; stopping at
// returns, traps, jumps out and bytes already visited). Undecodable bytes
// are listed as Bad, and the walk goes on after them.
FunctionListing WalkFunction(const FileImage& image, const CodeFacts& facts, CodeDecoder& decoder, uint32_t rva,
                             uint32_t knownSize, bool withTexts, uint32_t limit = kMaxFunctionInstructions);
// `count` instructions one after the other from `rva`.
FunctionListing LinearListing(const FileImage& image, const CodeFacts& facts, CodeDecoder& decoder, uint32_t rva,
                              uint32_t count);

struct ImportCallSite {
  uint32_t rva = 0;   // the instruction
  uint32_t slot = 0;  // index into CodeFacts::imports
};

struct CodeAnalysis {
  std::vector<uint32_t> callsOut;  // per CodeFacts::addresses entry
  std::vector<uint32_t> called;    // call sites found that call it
  std::vector<ImportCallSite> sites;  // by slot, then address
  // The work budget ended the analysis before all code was decoded, at this RVA.
  bool cut = false;
  uint32_t cutAt = 0;
  // The sites of one import (index into CodeFacts::imports).
  std::pair<size_t, size_t> SitesOf(uint32_t slot) const;
};

// Decodes every listed function, every function their direct calls reach,
// and every executable section from start to end, within a budget of
// decoded instructions and of kept call sites (`maxSites`).
CodeAnalysis AnalyseCode(const FileImage& image, const CodeFacts& facts, CodeDecoder& decoder, size_t maxSites);

}  // namespace torv
