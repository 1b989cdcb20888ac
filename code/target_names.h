// The comment of an instruction row: a name for every address it names.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <unordered_map>

#include "code/code_facts.h"
#include "code/decoder.h"

namespace torv {

class FileImage;

struct TargetNote {
  std::u16string text;
  bool outside = false;  // an address outside every section (a red mark)
};

class TargetNamer {
 public:
  TargetNamer(const FileImage& image, const CodeFacts& facts);
  // Names the instruction's branch target and the address it references.
  TargetNote Describe(const Instruction& in);
  // The import a thunk at rva jumps through (jmp [slot]; adrp/ldr/br on
  // ARM64), or nothing. Each address is decoded once.
  const ImportSlot* ThunkImport(uint32_t rva);
  // The name of a listed code address: its export, or the import its thunk
  // leads to; empty otherwise.
  std::u16string NameOf(const CodeAddress& address);

 private:
  void Name(uint64_t va, bool branch, bool throughMemory, TargetNote& note);
  std::optional<std::u16string> StringAt(uint32_t rva) const;

  const FileImage& image_;
  const CodeFacts& facts_;
  CodeDecoder decoder_;
  std::unordered_map<uint32_t, int64_t> thunks_;  // rva -> import index, or -1
};

}  // namespace torv
