/*
 * Builds a PE image whose load-config structure is a 0x200-byte buffer edited by byte offset, with
 * extra tables placed at chosen RVAs. Build stamps the Size field, then lays out three sections
 * through PeBuilder.
 */
#include "tests/support/load_config_image.h"

namespace torv::test {

LoadConfigImage& LoadConfigImage::Field(uint32_t offset, unsigned width, uint64_t value) {
  // at() throws std::out_of_range for bytes past the 0x200-byte buffer.
  for (unsigned i = 0; i < width; ++i) structure_.at(offset + i) = static_cast<uint8_t>(value >> (8 * i));
  return *this;
}

LoadConfigImage& LoadConfigImage::Pointer(uint32_t offset, uint32_t rva) {
  // Stores a VA; for example PE32 rva 0x3000 gives 0x403000.
  return Field(offset, PointerWidth(), ImageBase() + rva);
}

LoadConfigImage& LoadConfigImage::Count(uint32_t offset, uint64_t count) {
  return Field(offset, PointerWidth(), count);
}

LoadConfigImage& LoadConfigImage::Place(uint32_t rva, Bytes bytes) {
  placed_.emplace_back(rva, std::move(bytes));
  return *this;
}

Bytes LoadConfigImage::Build() const {
  PeBuilder b = is64_ ? PeBuilder::Pe32Plus() : PeBuilder::Pe32();
  b.AddSection(FilledSection(".text", 0x60000020))
      .AddSection(FilledSection(".rdata", 0x40000040, 0, kSectionBytes))
      .AddSection(FilledSection(".data", 0xC0000040, 0, kSectionBytes))
      .Directory(10, kLoadConfigRva, directorySize_ ? directorySize_ : size_);
  Bytes structure = structure_;
  // The first four bytes always receive size_, replacing any Field written at offset 0.
  for (unsigned i = 0; i < 4; ++i) structure[i] = static_cast<uint8_t>(size_ >> (8 * i));
  b.PlaceAt(kLoadConfigRva, structure);
  for (const auto& [rva, bytes] : placed_) b.PlaceAt(rva, bytes);
  return b.Build();
}

Bytes GuardEntries(const std::vector<uint32_t>& rvas, unsigned stride, const std::vector<uint8_t>& infos) {
  Bytes out;
  for (size_t i = 0; i < rvas.size(); ++i) {
    for (unsigned k = 0; k < 4; ++k) out.push_back(static_cast<uint8_t>(rvas[i] >> (8 * k)));
    // With a stride of 4 or less, entries are bare RVAs; the info byte, when given, sits at entry
    // offset 4.
    for (unsigned k = 4; k < stride; ++k) out.push_back(k == 4 && i < infos.size() ? infos[i] : 0);
  }
  return out;
}

// Words() is defined once, in unwind_builder.cpp (both builders declare it).

}  // namespace torv::test
