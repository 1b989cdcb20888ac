/*
 * Builds a PE image around one fuzz input. The 12-byte prologue is decoded into a machine, a
 * section page, a directory taken from the caller's list, an offset and a Size field, and the rest
 * becomes the raw data of a single section built with the test PeBuilder. For the certificate
 * directory, the payload is instead appended after the built image, and that directory entry is
 * patched in place. MakePrologue writes the same fields back, in the same byte positions, for seed
 * makers.
 */
#include "fuzz/harness/directory_image.h"

#include <algorithm>
#include <array>

#include "tests/support/pe_builder.h"

namespace torv::fuzz {

namespace {

constexpr uint32_t kPage = 0x1000;
constexpr uint32_t kMaxPage = 0x7FFFF;  // keeps RVA + payload inside 31 bits
constexpr int kCertificateDirectory = 4;

// Little-endian read of four bytes; the caller keeps p[3] inside the input.
uint32_t Le32(const uint8_t* p) {
  return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 | static_cast<uint32_t>(p[2]) << 16 |
         static_cast<uint32_t>(p[3]) << 24;
}

}  // namespace

uint16_t MachineFor(bool is64, unsigned variant) {
  static constexpr std::array<uint16_t, 4> k32 = {0x14C, 0x1C4, 0x1C0, 0x1C2};
  static constexpr std::array<uint16_t, 4> k64 = {0x8664, 0xAA64, 0xA641, 0x200};
  // variant & 3 picks one of four entries from the table chosen by is64.
  return (is64 ? k64 : k32)[variant & 3];
}

std::optional<DirectoryImage> BuildDirectoryImage(const uint8_t* data, size_t size,
                                                  std::initializer_list<int> directories) {
  if (size < kPrologueSize || directories.size() == 0) return std::nullopt;
  const uint8_t flags = data[0];
  const bool is64 = flags & 1;
  // Bits 3-7 give 0..31, taken modulo the list size so that any flag byte names a listed
  // directory: flags 0x29 with two directories gives (0x29 >> 3) % 2 = 1.
  const int directory = directories.begin()[(flags >> 3) % directories.size()];
  // Shifting out the flag byte leaves bytes 1..3 as the page; the clamp keeps the section off RVA
  // 0, so bytes 00 00 00 give RVA 0x1000.
  const uint32_t page = std::clamp<uint32_t>(Le32(data) >> 8, 1, kMaxPage);
  const size_t payloadSize = size - kPrologueSize;
  // Taken modulo payloadSize + 1, the offset runs from 0 to the payload's end inclusive; an empty
  // payload forces 0.
  const uint32_t offset = static_cast<uint32_t>(Le32(data + 4) % (payloadSize + 1));
  const uint32_t directorySize = Le32(data + 8);
  test::Bytes payload(data + kPrologueSize, data + size);

  auto builder = is64 ? test::PeBuilder::Pe32Plus() : test::PeBuilder::Pe32();
  builder.Machine(MachineFor(is64, (flags >> 1) & 3));
  test::SectionSpec section{".fuzz"};
  section.virtualAddress = page * kPage;
  // At least 1, so that an empty payload still yields a section.
  section.virtualSize = std::max<uint32_t>(static_cast<uint32_t>(payloadSize), 1);
  section.characteristics = 0xE0000060;  // code, data, read, write, execute
  const bool inOverlay = directory == kCertificateDirectory;
  if (!inOverlay) section.data = payload;
  builder.AddSection(std::move(section));
  builder.EntryPoint(page * kPage);
  if (!inOverlay) builder.Directory(directory, page * kPage + offset, directorySize);

  DirectoryImage image{builder.Build(), directory};
  if (inOverlay) {
    // The appended payload's file offset is the size of the built image.
    const auto at = static_cast<uint32_t>(image.bytes.size());
    image.bytes.insert(image.bytes.end(), payload.begin(), payload.end());
    // Each data directory entry is 8 bytes, the address and then the size, so the certificate
    // entry starts at 8 * 4 past the table.
    test::Put32(image.bytes, builder.DataDirectoryOffset() + 8 * kCertificateDirectory, at + offset);
    test::Put32(image.bytes, builder.DataDirectoryOffset() + 8 * kCertificateDirectory + 4, directorySize);
  }
  return image;
}

std::vector<uint8_t> MakePrologue(bool is64, unsigned machineVariant, unsigned directoryChoice, uint32_t sectionRva,
                                  uint32_t offset, uint32_t size) {
  std::vector<uint8_t> out(kPrologueSize);
  const uint32_t page = sectionRva / kPage;
  out[0] = static_cast<uint8_t>((is64 ? 1 : 0) | (machineVariant & 3) << 1 | (directoryChoice & 31) << 3);
  // Only three bytes of the page are stored, matching bytes 1..3 that BuildDirectoryImage reads.
  for (int i = 0; i < 3; ++i) out[1 + i] = static_cast<uint8_t>(page >> (8 * i));
  for (int i = 0; i < 4; ++i) out[4 + i] = static_cast<uint8_t>(offset >> (8 * i));
  for (int i = 0; i < 4; ++i) out[8 + i] = static_cast<uint8_t>(size >> (8 * i));
  return out;
}

}  // namespace torv::fuzz
