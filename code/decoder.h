// One instruction decoder for the machine of the file: Zydis for x86 and
// x64, Capstone for ARM64 and ARM Thumb-2. It answers the length, the text
// in Intel syntax (x86/x64, as objdump -M intel writes it) or llvm's syntax
// (ARM), how the instruction moves control, and the addresses it names.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>

namespace torv {

enum class CodeArch : uint8_t { None, X86, X64, Arm64, Thumb };

// The decoder for a file header's Machine and the optional header's bitness;
// None for a machine neither library decodes here.
CodeArch ArchOfMachine(uint16_t machine, bool is64);

enum class Flow : uint8_t {
  Next,    // control goes on to the next instruction
  Call,    // a call: the next instruction follows after it returns
  Jump,    // an unconditional jump (to `target`, or through a register or memory)
  Branch,  // a conditional branch: to `target` or on to the next instruction
  Return,
  Stop,    // a trap or halt: int3, hlt, ud2, brk, udf
  Bad,     // undecodable: one byte
};

struct Instruction {
  uint64_t va = 0;
  uint8_t length = 0;
  Flow flow = Flow::Bad;
  // Where a direct call, jump or branch goes.
  std::optional<uint64_t> target;
  // An address the instruction reads, writes or forms: a memory operand at a
  // fixed address (rip-relative, absolute, or adrp page plus offset) or an
  // x86 immediate that lies in the image.
  std::optional<uint64_t> reference;
  // True when the call or jump goes through the memory at `reference`
  // (call [slot], jmp [slot]; on ARM64 the load of the slot before br/blr).
  bool throughMemory = false;
};

class CodeDecoder {
 public:
  // `imageBase` and `imageSize` bound the x86 immediates taken as addresses.
  CodeDecoder(CodeArch arch, uint64_t imageBase, uint64_t imageSize);
  ~CodeDecoder();
  CodeDecoder(const CodeDecoder&) = delete;
  CodeDecoder& operator=(const CodeDecoder&) = delete;

  CodeArch Arch() const { return arch_; }
  bool Usable() const;
  // The least bytes one instruction takes (1 for x86, 4 for ARM64, 2 for Thumb).
  uint8_t Step() const;
  // Decodes the instruction at the start of `bytes` (at address `va`); when
  // `text` is given it receives the instruction's text ("(bad)" when
  // undecodable). A Bad instruction has length Step().
  Instruction Decode(std::span<const uint8_t> bytes, uint64_t va, std::string* text);
  // Forgets the adrp pages remembered for the next instructions (ARM64):
  // called where a walk jumps to another place.
  void ResetState();

  struct Impl;

 private:
  CodeArch arch_;
  std::unique_ptr<Impl> impl_;
};

}  // namespace torv
