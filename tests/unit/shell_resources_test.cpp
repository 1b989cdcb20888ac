// The image files the resource script embeds: the window builds its image
// lists from the strip with white as the mask, so its layout is fixed.
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <vector>

#include "app/resources/resource.h"

namespace {

std::vector<uint8_t> ResourceFile(const char* name) {
  const auto path = std::filesystem::path(__FILE__).parent_path().parent_path().parent_path() / "app" / "resources" / name;
  std::ifstream in(path, std::ios::binary);
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
}

// Reads a little-endian 32-bit value starting at `at`, with no bounds check, so callers check the
// size first. The top byte is widened to uint32_t before the 24-bit shift so that the shift never
// reaches the sign bit of an int.
uint32_t U32(const std::vector<uint8_t>& b, size_t at) {
  return b[at] | (b[at + 1] << 8) | (b[at + 2] << 16) | (uint32_t(b[at + 3]) << 24);
}
uint16_t U16(const std::vector<uint8_t>& b, size_t at) { return uint16_t(b[at] | (b[at + 1] << 8)); }

TEST(ShellResources, IconStripIs35PicturesOf16x16In24BitColour) {
  const std::vector<uint8_t> bmp = ResourceFile("icons.bmp");
  if (bmp.empty()) GTEST_SKIP() << "source tree not reachable from here";
  ASSERT_GE(bmp.size(), 54u);
  EXPECT_EQ(bmp[0], 'B');
  EXPECT_EQ(bmp[1], 'M');
  // The bfSize field must match the real file length, so the file has no trailing bytes.
  EXPECT_EQ(U32(bmp, 2), bmp.size());
  // bfOffBits: the file offset where the pixel rows begin.
  const uint32_t bits = U32(bmp, 10);
  EXPECT_EQ(U32(bmp, 14), 40u);  // BITMAPINFOHEADER
  const int32_t width = static_cast<int32_t>(U32(bmp, 18));
  const int32_t height = static_cast<int32_t>(U32(bmp, 22));
  EXPECT_EQ(width, 16 * IDB_ICON_STRIP_COUNT);
  EXPECT_EQ(height, 16);  // bottom-up
  EXPECT_EQ(U16(bmp, 26), 1);
  EXPECT_EQ(U16(bmp, 28), 24);
  EXPECT_EQ(U32(bmp, 30), 0u);  // BI_RGB
  // BMP rows are padded to a multiple of 4 bytes. Here the width is 16 × count pixels, so a row is
  // 48 × count bytes, already a multiple of 4, and the stride equals width × 3.
  const size_t stride = (static_cast<size_t>(width) * 3 + 3) & ~size_t{3};
  // An exact match means 16 rows of pixels, with nothing after them.
  ASSERT_EQ(bmp.size(), bits + stride * 16);

  // Every picture has something drawn, and no two are alike.
  std::set<std::vector<uint8_t>> pictures;
  for (int icon = 0; icon < IDB_ICON_STRIP_COUNT; ++icon) {
    std::vector<uint8_t> picture;
    int drawn = 0;
    for (int y = 0; y < 16; ++y) {
      for (int x = 0; x < 16; ++x) {
        // Pixel x of picture `icon` in row y, at 3 bytes per pixel. Rows are stored bottom-up, but
        // this loop only counts and compares pixels, so row order does not matter.
        const size_t at = bits + y * stride + (icon * 16 + x) * 3;
        // White is the mask colour, so every non-white pixel counts as drawn. All three bytes are
        // compared, so the colour byte order does not matter.
        const bool white = bmp[at] == 0xFF && bmp[at + 1] == 0xFF && bmp[at + 2] == 0xFF;
        drawn += white ? 0 : 1;
        picture.insert(picture.end(), bmp.begin() + at, bmp.begin() + at + 3);
      }
    }
    // At least 40 of the 256 pixels must be drawn.
    EXPECT_GE(drawn, 40) << "icon " << icon;
    // insert returns false when an identical pixel sequence is already in the set.
    EXPECT_TRUE(pictures.insert(picture).second) << "icon " << icon << " repeats an earlier one";
  }
}

TEST(ShellResources, ProgramIconHas16And32PixelImages) {
  const std::vector<uint8_t> ico = ResourceFile("torv.ico");
  if (ico.empty()) GTEST_SKIP() << "source tree not reachable from here";
  // A 6-byte ICONDIR plus two 16-byte directory entries.
  ASSERT_GE(ico.size(), 6u + 2 * 16);
  // Reserved field 0, type 1 (icon), and exactly two images.
  EXPECT_EQ(U16(ico, 0), 0);
  EXPECT_EQ(U16(ico, 2), 1);  // icon
  ASSERT_EQ(U16(ico, 4), 2);
  std::set<int> sizes;
  for (int i = 0; i < 2; ++i) {
    const size_t entry = 6 + 16 * i;
    // The first byte of each entry is the width. Together with the final set check, this requires
    // one 16 and one 32.
    sizes.insert(ico[entry]);
    EXPECT_EQ(U16(ico, entry + 6), 32);  // bits per pixel
    const uint32_t length = U32(ico, entry + 8);
    const uint32_t offset = U32(ico, entry + 12);
    // The sum is done in 64 bits so a large offset plus length cannot wrap past the size check.
    ASSERT_LE(uint64_t{offset} + length, ico.size());
    // Each image must be a DIB with a 40-byte BITMAPINFOHEADER.
    EXPECT_EQ(U32(ico, offset), 40u);
    EXPECT_EQ(U32(ico, offset + 4), ico[entry]);       // width
    // In an icon, the DIB height covers the colour image plus the AND mask, so it is twice the
    // width.
    EXPECT_EQ(U32(ico, offset + 8), 2u * ico[entry]);  // colour and mask
  }
  EXPECT_EQ(sizes, (std::set<int>{16, 32}));
}

}  // namespace
