#include <gtest/gtest.h>

#include "document/file_image.h"
#include "tests/support/pe_builder.h"

namespace torv {
namespace {

using test::Bytes;
using test::PeBuilder;
using test::Put16;
using test::Put32;
using test::SectionSpec;

FileImage ImageOf(const Bytes& b) { return FileImage(Bytes(b)); }

TEST(SafeRange, CoversThePagePaddedBuffer) {
  const FileImage image(Bytes(10, 0xAA));
  EXPECT_EQ(image.Size(), 10u);
  EXPECT_EQ(image.PaddedSize(), 4096u);
  EXPECT_TRUE(image.SafeRange(0, 64));          // past the file, inside the page: zeros
  EXPECT_EQ(image.U8(9), 0xAA);
  EXPECT_EQ(image.U8(10), 0);
  EXPECT_TRUE(image.SafeRange(4095, 1));
  EXPECT_FALSE(image.SafeRange(4095, 2));
  EXPECT_TRUE(image.SafeRange(123456789, 0));  // zero length is always readable
  EXPECT_FALSE(image.SafeRange(~uint64_t{0}, 2));  // no wrap-around
  EXPECT_FALSE(image.SafeRange(1, ~uint64_t{0}));
  EXPECT_FALSE(image.Read<uint32_t>(4094).has_value());
  EXPECT_FALSE(FileImage().SafeRange(0, 1));
}

TEST(FileImage, WritesOnlyInsideTheFile) {
  FileImage image(Bytes(8, 0));
  EXPECT_TRUE(image.WriteLE(4, 4, 0x11223344));
  EXPECT_EQ(image.U32(4), 0x11223344u);
  EXPECT_FALSE(image.WriteLE(6, 4, 1));  // would pass the file's end
  EXPECT_FALSE(image.WriteLE(0, 9, 1));
}

// Three sections at 0x1000, 0x2000, 0x3000 with chosen raw pointers.
Bytes ThreeSections(uint32_t raw0, uint32_t raw1, uint32_t raw2) {
  SectionSpec a{".text", 0x1000, 0x1000};
  a.pointerToRawData = raw0;
  a.sizeOfRawData = 0x200;
  SectionSpec b{".data", 0x2000, 0x1000};
  b.pointerToRawData = raw1;
  b.sizeOfRawData = 0x200;
  SectionSpec c{".rsrc", 0x4000, 0x1000};
  c.pointerToRawData = raw2;
  c.sizeOfRawData = 0x200;
  auto bytes = PeBuilder::Pe32().AddSection(a).AddSection(b).AddSection(c).Build();
  bytes.resize(0x1000);
  return bytes;
}

struct RvaCase {
  const char* name;
  uint32_t rva;
  uint64_t expected;
};

TEST(RvaToOffset, FollowsTheLoaderRules) {
  const FileImage image = ImageOf(ThreeSections(0x400, 0x100, 0x800));
  const RvaCase cases[] = {
      {"inside the first page: unchanged", 0x0FFF, 0x0FFF},
      {"first section", 0x1010, 0x410},
      {"raw pointer below 512 counts as 0", 0x2010, 0x10},
      {"gap after a section belongs to it", 0x3010, 0x1010},
      {"last section", 0x4010, 0x810},
      {"beyond the last section uses the last", 0x9000, 0x800 + 0x5000},
  };
  for (const auto& c : cases) EXPECT_EQ(RvaToOffset(image, c.rva), c.expected) << c.name;
}

// With FileAlignment 0x200 or more the loader rounds every raw pointer down
// to a multiple of 0x200, one section or many; with a smaller alignment a
// lone section's pointer is taken as it stands and, among several, a pointer
// below 512 counts as 0.
TEST(RvaToOffset, RawPointersRoundAsTheLoaderMapsThem) {
  struct Case {
    const char* name;
    uint32_t fileAlignment;
    uint32_t raw;
    bool oneSection;
    uint64_t expected;  // of RVA 0x1234
  };
  const Case cases[] = {
      {"one section, pointer 1 (a packer's trick)", 0x200, 0x1, true, 0x234},
      {"one section, pointer 0x100", 0x200, 0x100, true, 0x234},
      {"one section, unaligned pointer above 512", 0x200, 0x3F0, true, 0x434},
      {"several sections, unaligned pointer above 512", 0x200, 0x3F0, false, 0x434},
      {"several sections, pointer below 512", 0x200, 0x100, false, 0x234},
      {"FileAlignment 0x1000, unaligned pointer", 0x1000, 0x610, true, 0x834},
      {"small alignment, one section: as it stands", 0x20, 0x100, true, 0x334},
      {"small alignment, several sections, below 512", 0x20, 0x100, false, 0x234},
      {"small alignment, several sections, above 512", 0x20, 0x3F0, false, 0x624},
  };
  for (const auto& c : cases) {
    SectionSpec first{".text", 0x1000, 0x1000};
    first.pointerToRawData = c.raw;
    first.sizeOfRawData = 0x200;
    PeBuilder builder = PeBuilder::Pe32().FileAlignment(c.fileAlignment).AddSection(first);
    if (!c.oneSection) builder.AddSection({".data", 0x2000, 0x1000});
    const FileImage image = ImageOf(builder.Build());
    EXPECT_EQ(RvaToOffset(image, 0x1234), c.expected) << c.name;
  }
}

TEST(RvaToOffset, BelowTheFirstSectionUsesTheLastSection) {
  Bytes bytes = ThreeSections(0x400, 0x600, 0x800);
  // Move every section up so that 0x1800 lies before the first one.
  const uint32_t table = PeBuilder::Pe32().AddSection({}).AddSection({}).AddSection({}).SectionTableOffset();
  Put32(bytes, table + 12, 0x2000);
  Put32(bytes, table + 40 + 12, 0x3000);
  Put32(bytes, table + 80 + 12, 0x4000);
  const FileImage image = ImageOf(bytes);
  EXPECT_EQ(RvaToOffset(image, 0x1800), static_cast<uint32_t>(0x800 - 0x4000 + 0x1800));
}

TEST(RvaToOffset, WrapsIn32Bits) {
  SectionSpec only{".text", 0x1000, 0x1000};
  only.pointerToRawData = 0x200;
  const FileImage image = ImageOf(PeBuilder::Pe32().AddSection(only).Build());
  // 0x200 - 0x1000 + 0xFFFFF000 wraps to 0xFFFFF200 - 0x1000 in 32 bits.
  EXPECT_EQ(RvaToOffset(image, 0xFFFFF000), 0xFFFFE200u);
}

TEST(RvaToOffset, ZeroSectionsWalkTheWholeTableOrFault) {
  Bytes bytes = PeBuilder::Pe32().Build();
  Put16(bytes, 0x80 + 6, 0);  // NumberOfSections = 0: the count minus one is 65535
  const FileImage image = ImageOf(bytes);
  EXPECT_EQ(RvaToOffset(image, 0x1000), image.Size() + 1u);
}

TEST(RvaToOffset, HugeLfanewFaults) {
  Bytes bytes = ThreeSections(0x400, 0x600, 0x800);
  Put32(bytes, 0x3C, 0x7FFFFFF0);
  const FileImage image = ImageOf(bytes);
  EXPECT_EQ(RvaToOffset(image, 0x1000), image.Size() + 1u);
  Put32(bytes, 0x3C, 0x80000000);  // negative e_lfanew
  EXPECT_EQ(RvaToOffset(ImageOf(bytes), 0x1000), bytes.size() + 1u);
}

}  // namespace
}  // namespace torv
