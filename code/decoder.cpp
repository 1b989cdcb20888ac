// The decoder over Zydis (x86, x64) and Capstone (ARM64, ARM Thumb-2).
#include "code/decoder.h"

#include <Zydis/Zydis.h>
#include <capstone/capstone.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <cstring>
#include <string_view>

namespace torv {

// Maps a PE machine value to the decoder's architecture: 0x14C is i386, promoted to X64 when is64
// is set; 0x8664 is AMD64, 0xAA64 is ARM64, and both Thumb values share one Capstone mode. Any
// other machine gives None, which leaves the decoder unusable.
CodeArch ArchOfMachine(uint16_t machine, bool is64) {
  switch (machine) {
    case 0x14C: return is64 ? CodeArch::X64 : CodeArch::X86;
    case 0x8664: return CodeArch::X64;
    case 0xAA64: return CodeArch::Arm64;
    case 0x1C2:   // ARM Thumb
    case 0x1C4:   // ARM Thumb-2 (ARMNT)
      return CodeArch::Thumb;
    default: return CodeArch::None;
  }
}

// State kept by one decoder across Decode calls: the Zydis pair for x86 and x64, or a Capstone
// handle with one reusable instruction buffer for ARM. The image bounds are read only for 32-bit
// x86 immediates.
struct CodeDecoder::Impl {
  ZydisDecoder zydis{};
  ZydisFormatter formatter{};
  csh capstone = 0;
  cs_insn* insn = nullptr;
  uint64_t imageBase = 0;
  uint64_t imageSize = 0;
  // ARM64: the page an adrp put in each of x0..x30, while it is known.
  std::array<std::optional<uint64_t>, 32> pages{};
};

namespace {

constexpr char kBadText[] = "(bad)";

// Sets up 32-bit or 64-bit decoding with Intel syntax. FORCE_SIZE always writes the operand size,
// as in "dword ptr [eax]", and padding is off so addresses print without leading zeros.
void InitZydis(ZydisDecoder& decoder, ZydisFormatter& formatter, bool is64) {
  ZydisDecoderInit(&decoder, is64 ? ZYDIS_MACHINE_MODE_LONG_64 : ZYDIS_MACHINE_MODE_LEGACY_32,
                   is64 ? ZYDIS_STACK_WIDTH_64 : ZYDIS_STACK_WIDTH_32);
  ZydisFormatterInit(&formatter, ZYDIS_FORMATTER_STYLE_INTEL);
  // As objdump writes it: [rip+0x10], lower-case hexadecimal, no padding.
  ZydisFormatterSetProperty(&formatter, ZYDIS_FORMATTER_PROP_FORCE_RELATIVE_RIPREL, ZYAN_TRUE);
  ZydisFormatterSetProperty(&formatter, ZYDIS_FORMATTER_PROP_FORCE_SIZE, ZYAN_TRUE);
  ZydisFormatterSetProperty(&formatter, ZYDIS_FORMATTER_PROP_HEX_UPPERCASE, ZYAN_FALSE);
  ZydisFormatterSetProperty(&formatter, ZYDIS_FORMATTER_PROP_ADDR_PADDING_ABSOLUTE, ZYDIS_PADDING_DISABLED);
  ZydisFormatterSetProperty(&formatter, ZYDIS_FORMATTER_PROP_ADDR_PADDING_RELATIVE, ZYDIS_PADDING_DISABLED);
  ZydisFormatterSetProperty(&formatter, ZYDIS_FORMATTER_PROP_DISP_PADDING, ZYDIS_PADDING_DISABLED);
  ZydisFormatterSetProperty(&formatter, ZYDIS_FORMATTER_PROP_IMM_PADDING, ZYDIS_PADDING_DISABLED);
}

// Zydis categories are checked first, so every call, jump, branch and ret is classified before the
// mnemonic switch. The switch then adds traps and halts as Stop and the iret forms as Return;
// everything else falls through to the next instruction.
Flow FlowOfCategory(const ZydisDecodedInstruction& in) {
  switch (in.meta.category) {
    case ZYDIS_CATEGORY_CALL: return Flow::Call;
    case ZYDIS_CATEGORY_UNCOND_BR: return Flow::Jump;
    case ZYDIS_CATEGORY_COND_BR: return Flow::Branch;
    case ZYDIS_CATEGORY_RET: return Flow::Return;
    default: break;
  }
  switch (in.mnemonic) {
    case ZYDIS_MNEMONIC_INT3:
    case ZYDIS_MNEMONIC_HLT:
    case ZYDIS_MNEMONIC_UD0:
    case ZYDIS_MNEMONIC_UD1:
    case ZYDIS_MNEMONIC_UD2: return Flow::Stop;
    case ZYDIS_MNEMONIC_IRET:
    case ZYDIS_MNEMONIC_IRETD:
    case ZYDIS_MNEMONIC_IRETQ: return Flow::Return;
    default: return Flow::Next;
  }
}

// In 32-bit code sums are cut to 32 bits, so a target of 0x1000 + (-0x2000) becomes 0xFFFFF000
// instead of a 64-bit value.
uint64_t Wrap(uint64_t address, bool is64) { return is64 ? address : (address & 0xFFFFFFFFu); }

// Targets and references from the raw fields alone (no operand decoding):
// relative branches, call/jmp through [rip+disp32] or [disp32].
void RawAddresses(const ZydisDecodedInstruction& in, uint64_t va, bool is64, Instruction& out) {
  // Used when no text is wanted, so only the raw encoding is available. A relative immediate is
  // taken from the end of the instruction. ModRM mod 0 with rm 5 is the disp32 form: RIP-relative
  // in 64-bit mode, absolute in 32-bit mode. Example: call [rip+0x1000] at 0x1000, length 6, gives
  // reference 0x2006; opcode FF makes it a call through memory.
  const uint64_t next = va + in.length;
  if (in.raw.imm[0].is_relative) out.target = Wrap(next + static_cast<uint64_t>(in.raw.imm[0].value.s), is64);
  if (!(in.attributes & ZYDIS_ATTRIB_HAS_MODRM) || in.raw.modrm.mod != 0 || in.raw.modrm.rm != 5) return;
  const uint64_t disp = static_cast<uint64_t>(in.raw.disp.value);
  out.reference = is64 ? next + disp : (disp & 0xFFFFFFFFu);
  out.throughMemory = in.opcode == 0xFF && in.opcode_map == ZYDIS_OPCODE_MAP_DEFAULT &&
                      (out.flow == Flow::Call || out.flow == Flow::Jump);
}

// The same from decoded operands, with x86 immediates that lie in the image.
void OperandAddresses(const ZydisDecodedInstruction& in, const ZydisDecodedOperand* operands, uint64_t va,
                      const CodeDecoder::Impl& impl, bool is64, Instruction& out) {
  // Only visible operands are read. A 32-bit immediate counts as a reference only when it lies in
  // [imageBase, imageBase+imageSize); with base 0x400000 and size 0x10000, push 0x401000
  // qualifies. FS and GS operands are skipped because they address from a segment base. An AGEN
  // operand (lea) sets a reference but never throughMemory.
  for (uint8_t i = 0; i < in.operand_count_visible; ++i) {
    const ZydisDecodedOperand& op = operands[i];
    ZyanU64 address = 0;
    if (op.type == ZYDIS_OPERAND_TYPE_IMMEDIATE) {
      if (op.imm.is_relative) {
        if (ZYAN_SUCCESS(ZydisCalcAbsoluteAddress(&in, &op, va, &address))) out.target = Wrap(address, is64);
      } else if (!is64 && op.imm.value.u >= impl.imageBase && op.imm.value.u - impl.imageBase < impl.imageSize) {
        out.reference = op.imm.value.u;
      }
    } else if (op.type == ZYDIS_OPERAND_TYPE_MEMORY && (op.mem.type == ZYDIS_MEMOP_TYPE_MEM || op.mem.type == ZYDIS_MEMOP_TYPE_AGEN) &&
               op.mem.segment != ZYDIS_REGISTER_FS && op.mem.segment != ZYDIS_REGISTER_GS) {
      const bool ripRelative = op.mem.base == ZYDIS_REGISTER_RIP || op.mem.base == ZYDIS_REGISTER_EIP;
      const bool absolute = op.mem.base == ZYDIS_REGISTER_NONE && op.mem.index == ZYDIS_REGISTER_NONE &&
                            op.mem.disp.has_displacement;
      if ((ripRelative || absolute) && ZYAN_SUCCESS(ZydisCalcAbsoluteAddress(&in, &op, va, &address))) {
        out.reference = Wrap(address, is64);
        out.throughMemory = (out.flow == Flow::Call || out.flow == Flow::Jump) && op.mem.type == ZYDIS_MEMOP_TYPE_MEM;
      }
    }
  }
}

// "0xffffffffXXXXXXXX" becomes "0xXXXXXXXX".
void DropHighAddressHalf(std::string& text) {
  // Only a run of exactly 16 hex digits is shortened, by erasing the eight f's after "0x":
  // "0xffffffff00401000" becomes "0x00401000". The search resumes past "0x", so several addresses
  // in one text are all handled.
  static constexpr std::string_view kHigh = "0xffffffff";
  for (size_t at = text.find(kHigh); at != std::string::npos; at = text.find(kHigh, at + 2)) {
    size_t digits = 0;
    while (at + 2 + digits < text.size() && std::isxdigit(static_cast<unsigned char>(text[at + 2 + digits]))) ++digits;
    if (digits == 16) text.erase(at + 2, 8);
  }
}

bool HasGroup(const cs_insn& insn, uint8_t group) {
  const cs_detail* d = insn.detail;
  for (uint8_t i = 0; i < d->groups_count; ++i)
    if (d->groups[i] == group) return true;
  return false;
}

// B with a real condition is a Branch; B with no condition or AL is a Jump. BLR counts as a call
// and BR as a jump even though their target is a register.
Flow Arm64Flow(const cs_insn& insn, const cs_arm64& a) {
  switch (insn.id) {
    case ARM64_INS_BL:
    case ARM64_INS_BLR: return Flow::Call;
    case ARM64_INS_BR: return Flow::Jump;
    case ARM64_INS_B: return a.cc != ARM64_CC_INVALID && a.cc != ARM64_CC_AL ? Flow::Branch : Flow::Jump;
    case ARM64_INS_CBZ:
    case ARM64_INS_CBNZ:
    case ARM64_INS_TBZ:
    case ARM64_INS_TBNZ: return Flow::Branch;
    case ARM64_INS_RET:
    case ARM64_INS_ERET: return Flow::Return;
    case ARM64_INS_BRK:
    case ARM64_INS_HLT: return Flow::Stop;
    default: return Flow::Next;
  }
}

// x0..x30 as 0..30, else -1.
int Arm64RegIndex(unsigned reg) {
  // X29 and X30 are tested apart from the X0..X28 range, so that test does not depend on where
  // they sit in Capstone's enum.
  if (reg >= ARM64_REG_X0 && reg <= ARM64_REG_X28) return static_cast<int>(reg - ARM64_REG_X0);
  if (reg == ARM64_REG_X29) return 29;
  if (reg == ARM64_REG_X30) return 30;
  return -1;
}

// Flow and target; the addresses that adrp, add and ldr form: an adrp
// page, or a page plus an offset, is remembered for its register until the
// register is written otherwise.
void Arm64Meaning(const cs_insn& insn, CodeDecoder::Impl& impl, Instruction& out) {
  // Only the direct branch forms take their last immediate operand as a target.
  const cs_arm64& a = insn.detail->arm64;
  out.flow = Arm64Flow(insn, a);
  const bool direct = insn.id == ARM64_INS_BL || insn.id == ARM64_INS_B || insn.id == ARM64_INS_CBZ ||
                      insn.id == ARM64_INS_CBNZ || insn.id == ARM64_INS_TBZ || insn.id == ARM64_INS_TBNZ;
  if (direct && a.op_count > 0 && a.operands[a.op_count - 1].type == ARM64_OP_IMM)
    out.target = static_cast<uint64_t>(a.operands[a.op_count - 1].imm);
  // A register in operand 0 is treated as written. At the end it gets the computed value, or loses
  // its known page when there is none.
  const int dest = a.op_count > 0 && a.operands[0].type == ARM64_OP_REG ? Arm64RegIndex(a.operands[0].reg) : -1;
  std::optional<uint64_t> value;
  // Example: adrp x8, 0x140005000 records the page for x8. add x8, x8, #0x10 then makes reference
  // 0x140005010 and keeps that as x8's value. A following ldr x9, [x8, #0x20] references
  // 0x140005030, marks throughMemory, and clears x9. A shifted add immediate is not followed.
  if ((insn.id == ARM64_INS_ADRP || insn.id == ARM64_INS_ADR) && a.op_count == 2 && a.operands[1].type == ARM64_OP_IMM) {
    value = static_cast<uint64_t>(a.operands[1].imm);
    if (insn.id == ARM64_INS_ADR) out.reference = value;
  } else if (insn.id == ARM64_INS_ADD && a.op_count == 3 && a.operands[1].type == ARM64_OP_REG &&
             a.operands[2].type == ARM64_OP_IMM && a.operands[2].shift.type == ARM64_SFT_INVALID) {
    const int base = Arm64RegIndex(a.operands[1].reg);
    if (base >= 0 && impl.pages[static_cast<size_t>(base)]) {
      value = *impl.pages[static_cast<size_t>(base)] + static_cast<uint64_t>(a.operands[2].imm);
      out.reference = value;
    }
  } else {
    for (uint8_t i = 1; i < a.op_count; ++i) {
      const cs_arm64_op& op = a.operands[i];
      if (op.type != ARM64_OP_MEM || op.mem.index != ARM64_REG_INVALID) continue;
      const int base = Arm64RegIndex(op.mem.base);
      if (base < 0 || !impl.pages[static_cast<size_t>(base)]) continue;
      out.reference = *impl.pages[static_cast<size_t>(base)] + static_cast<uint64_t>(static_cast<int64_t>(op.mem.disp));
      out.throughMemory = insn.id == ARM64_INS_LDR && a.op_count == 2;
      break;
    }
  }
  if (dest >= 0) impl.pages[static_cast<size_t>(dest)] = value;
}

// A register operand equal to PC marks pop or ldm as a return, since PC is then in the loaded
// list. bx lr also returns. CBZ and CBNZ are always branches; other jumps branch only with a
// condition other than AL.
void ThumbMeaning(const cs_insn& insn, Instruction& out) {
  const cs_arm& a = insn.detail->arm;
  bool writesPc = false;
  for (uint8_t i = 0; i < a.op_count; ++i)
    if (a.operands[i].type == ARM_OP_REG && a.operands[i].reg == ARM_REG_PC) writesPc = true;
  const bool call = HasGroup(insn, CS_GRP_CALL) || insn.id == ARM_INS_BL || insn.id == ARM_INS_BLX;
  const bool jump = HasGroup(insn, CS_GRP_JUMP);
  if (insn.id == ARM_INS_BX && a.op_count == 1 && a.operands[0].reg == ARM_REG_LR) out.flow = Flow::Return;
  else if ((insn.id == ARM_INS_POP || insn.id == ARM_INS_LDM) && writesPc) out.flow = Flow::Return;
  else if (call) out.flow = Flow::Call;
  else if (jump || insn.id == ARM_INS_CBZ || insn.id == ARM_INS_CBNZ)
    out.flow = (a.cc != ARM_CC_AL && a.cc != ARM_CC_INVALID) || insn.id == ARM_INS_CBZ || insn.id == ARM_INS_CBNZ
                   ? Flow::Branch
                   : Flow::Jump;
  else if (insn.id == ARM_INS_UDF || insn.id == ARM_INS_BKPT) out.flow = Flow::Stop;
  else out.flow = Flow::Next;
  if (out.flow == Flow::Call || out.flow == Flow::Jump || out.flow == Flow::Branch)
    if (a.op_count > 0 && a.operands[a.op_count - 1].type == ARM_OP_IMM)
      out.target = static_cast<uint32_t>(a.operands[a.op_count - 1].imm);
  // ldr rN, [pc, #off]: the literal's address (pc is the instruction's address + 4, word-aligned).
  for (uint8_t i = 0; i < a.op_count; ++i) {
    // Example: ldr r0, [pc, #8] at 0x1002 gives (0x1006 & ~3) + 8 = 0x100C. The displacement is
    // widened as signed, so a negative offset subtracts.
    const cs_arm_op& op = a.operands[i];
    if (op.type == ARM_OP_MEM && op.mem.base == ARM_REG_PC && op.mem.index == ARM_REG_INVALID)
      out.reference = ((insn.address + 4) & ~uint64_t{3}) + static_cast<uint64_t>(static_cast<int64_t>(op.mem.disp));
  }
}

}  // namespace

// If Capstone fails to open, the handle is reset to 0 and no buffer is allocated, so Usable
// reports false. Zydis setup has no failure path here.
CodeDecoder::CodeDecoder(CodeArch arch, uint64_t imageBase, uint64_t imageSize)
    : arch_(arch), impl_(std::make_unique<Impl>()) {
  impl_->imageBase = imageBase;
  impl_->imageSize = imageSize;
  if (arch == CodeArch::X86 || arch == CodeArch::X64) {
    InitZydis(impl_->zydis, impl_->formatter, arch == CodeArch::X64);
  } else if (arch == CodeArch::Arm64 || arch == CodeArch::Thumb) {
    const bool arm64 = arch == CodeArch::Arm64;
    if (cs_open(arm64 ? CS_ARCH_ARM64 : CS_ARCH_ARM, arm64 ? CS_MODE_ARM : CS_MODE_THUMB, &impl_->capstone) !=
        CS_ERR_OK) {
      impl_->capstone = 0;
      return;
    }
    cs_option(impl_->capstone, CS_OPT_DETAIL, CS_OPT_ON);
    impl_->insn = cs_malloc(impl_->capstone);
  }
}

// Frees the single instruction that cs_malloc allocated, then closes the handle; each is skipped
// when it was never created.
CodeDecoder::~CodeDecoder() {
  if (impl_->insn) cs_free(impl_->insn, 1);
  if (impl_->capstone) cs_close(&impl_->capstone);
}

// x86 and x64 need only the Zydis structs, which are always initialised, so only ARM depends on
// Capstone having opened.
bool CodeDecoder::Usable() const {
  return arch_ == CodeArch::X86 || arch_ == CodeArch::X64 || (impl_->capstone != 0 && impl_->insn != nullptr);
}

// The default length of an undecodable instruction: a full ARM64 word, a Thumb halfword, or one
// x86 byte. This lets a caller step past bad bytes.
uint8_t CodeDecoder::Step() const {
  switch (arch_) {
    case CodeArch::Arm64: return 4;
    case CodeArch::Thumb: return 2;
    default: return 1;
  }
}

// Clears every remembered ARM64 page, so adrp values from earlier code do not join with later
// unrelated adds and loads.
void CodeDecoder::ResetState() { impl_->pages = {}; }

// On any failure the result keeps va and length Step() and the text reads "(bad)". With fewer
// bytes than Step(), the length shrinks to what remains, for example 3 for a three-byte ARM64
// tail; empty input keeps Step().
Instruction CodeDecoder::Decode(std::span<const uint8_t> bytes, uint64_t va, std::string* text) {
  Instruction out;
  out.va = va;
  out.length = Step();
  if (text) text->assign(kBadText);
  if (!Usable() || bytes.size() < Step()) {
    if (!bytes.empty()) out.length = static_cast<uint8_t>(std::min<size_t>(bytes.size(), Step()));
    return out;
  }
  if (arch_ == CodeArch::X86 || arch_ == CodeArch::X64) {
    const bool is64 = arch_ == CodeArch::X64;
    ZydisDecodedInstruction in;
    ZydisDecodedOperand operands[ZYDIS_MAX_OPERAND_COUNT];
    const size_t size = std::min<size_t>(bytes.size(), ZYDIS_MAX_INSTRUCTION_LENGTH);
    // Without text, the cheaper instruction-only decode is used and addresses come from the raw
    // fields, skipping operand decoding and formatting.
    if (!text) {
      ZydisDecoderContext context;
      if (!ZYAN_SUCCESS(ZydisDecoderDecodeInstruction(&impl_->zydis, &context, bytes.data(), size, &in))) return out;
      out.length = in.length;
      out.flow = FlowOfCategory(in);
      RawAddresses(in, va, is64, out);
      return out;
    }
    if (!ZYAN_SUCCESS(ZydisDecoderDecodeFull(&impl_->zydis, bytes.data(), size, &in, operands))) return out;
    out.length = in.length;
    out.flow = FlowOfCategory(in);
    OperandAddresses(in, operands, va, *impl_, is64, out);
    char buffer[256];
    if (ZYAN_SUCCESS(ZydisFormatterFormatInstruction(&impl_->formatter, &in, operands, in.operand_count_visible,
                                                     buffer, sizeof buffer, va, nullptr)))
      text->assign(buffer);
    // In 32-bit code a branch below address 0 wraps: Zydis writes it with 64 bits.
    if (!is64) DropHighAddressHalf(*text);
    // The multi-byte nop's register operand is not written, as objdump writes it.
    if (in.mnemonic == ZYDIS_MNEMONIC_NOP && in.operand_count_visible > 1) {
      // Cuts the text at its last ", ", so "nop word ptr [rax+rax*1], ax" becomes "nop word ptr
      // [rax+rax*1]".
      const size_t comma = text->rfind(", ");
      if (comma != std::string::npos) text->resize(comma);
    }
    return out;
  }
  const uint8_t* code = bytes.data();
  // Every ARM64 and Thumb instruction fits in 4 bytes. cs_disasm_iter advances its pointer, size
  // and address, so local copies are passed to keep the caller's span and va unchanged.
  size_t size = std::min<size_t>(bytes.size(), 4);
  uint64_t address = va;
  if (!cs_disasm_iter(impl_->capstone, &code, &size, &address, impl_->insn)) return out;
  const cs_insn& insn = *impl_->insn;
  out.length = static_cast<uint8_t>(insn.size);
  if (arch_ == CodeArch::Arm64) Arm64Meaning(insn, *impl_, out);
  else ThumbMeaning(insn, out);
  if (text) {
    text->assign(insn.mnemonic);
    if (insn.op_str[0] != '\0') {
      text->push_back(' ');
      text->append(insn.op_str);
    }
  }
  return out;
}

}  // namespace torv
