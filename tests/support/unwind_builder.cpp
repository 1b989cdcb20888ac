#include "tests/support/unwind_builder.h"

namespace torv::test {

Bytes UnwindRecord::Build() const {
  const size_t count = countOfCodes < 0 ? slots.size() : static_cast<size_t>(countOfCodes);
  Bytes b;
  Put8(b, 0, static_cast<uint8_t>((version & 7) | (flags << 3)));
  Put8(b, 1, sizeOfProlog);
  Put8(b, 2, static_cast<uint8_t>(count));
  Put8(b, 3, static_cast<uint8_t>((frameRegister & 0xF) | (frameOffset << 4)));
  uint64_t at = 4;
  for (uint16_t slot : slots) {
    Put16(b, at, slot);
    at += 2;
  }
  // The trailer follows CountOfCodes slots rounded up to an even number, or
  // the last slot given when more slots than the count were written (a code
  // whose operands run past the count).
  at = 4 + 2 * ((count + 1) & ~size_t{1});
  if (at < b.size()) at = b.size();
  for (uint32_t word : trailer) {
    Put32(b, at, word);
    at += 4;
  }
  if (b.size() < at) b.resize(at);
  return b;
}

PeBuilder ExceptionImage(uint16_t machine, bool pe32plus) {
  PeBuilder b = pe32plus ? PeBuilder::Pe32Plus() : PeBuilder::Pe32();
  return b.Machine(machine)
      .AddSection(FilledSection(".text", 0x60000020))
      .AddSection(FilledSection(".pdata", 0x40000040))
      .AddSection(FilledSection(".rdata", 0x40000040, 0, kExceptionRdataSize));
}

Bytes Words(std::initializer_list<uint32_t> words) { return Words(std::vector<uint32_t>(words)); }

Bytes Words(const std::vector<uint32_t>& words) {
  Bytes b;
  for (size_t i = 0; i < words.size(); ++i) Put32(b, 4 * i, words[i]);
  return b;
}

}  // namespace torv::test
