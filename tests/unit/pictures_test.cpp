// The picture nodes ("Entropy", "File map"), their pictures, and the images
// of resource entries with their stand-alone files.
#include <gtest/gtest.h>

#include <zlib.h>

#include "dispatch/navigation.h"
#include "document/document.h"
#include "document/text.h"
#include "pictures/entropy_profile.h"
#include "pictures/file_layout.h"
#include "pictures/picture.h"
#include "pictures/picture_views.h"
#include "pictures/resource_image.h"
#include "tests/support/pe_builder.h"
#include "tests/support/resource_builder.h"

namespace torv {
namespace {

using test::Bytes;
using test::Get16;
using test::Get32;
using test::PeBuilder;
using test::Put16;
using test::Put32;
using test::ResourceItem;

// Loads a copy of `bytes` under a fixed file name into a new Document, so each test starts from a
// freshly parsed image.
Document Open(const Bytes& bytes) {
  Document doc;
  LoadDocument(doc, u"test.exe", Bytes(bytes));
  return doc;
}

// ASSERT_GE inside a void helper returns only from this helper, so a missing label fails the test
// while the caller goes on with the document unchanged.
void Select(Document& doc, std::u16string_view label) {
  const int node = FindNode(doc, label);
  ASSERT_GE(node, 0) << "no node " << Utf16ToUtf8(label);
  SelectNode(doc, node);
}

std::u16string Cell(const ResultList& list, size_t position, size_t column) { return list.CellText(position, column); }

// Bytes whose every block of 256 holds each value once: entropy 8.
Bytes Noise(size_t size) {
  // Each full block of 256 is a permutation of 0..255, shuffled with a fixed-seed linear
  // congruential generator, so every run gives the same bytes. In a short last block the bounds
  // checks skip swaps past `size`, so that block need not hold each value once.
  Bytes b(size);
  uint32_t x = 12345;
  for (size_t i = 0; i < size; i += 256) {
    for (size_t j = 0; j < 256 && i + j < size; ++j) b[i + j] = static_cast<uint8_t>(j);
    for (size_t j = 255; j > 0; --j) {  // shuffled, so the bytes look like noise
      x = x * 1103515245 + 12345;
      const size_t k = (x >> 8) % (j + 1);
      if (i + j < size && i + k < size) std::swap(b[i + j], b[i + k]);
    }
  }
  return b;
}

// ---- Entropy ---------------------------------------------------------------

TEST(EntropyBlocks, BlockSizeFollowsTheFileSize) {
  struct Case {
    uint64_t fileSize, blockSize;
  };
  // Blocks stay 256 bytes up to 4096 blocks of 256, and one byte more gives 512. 10,485,760 / 2560
  // and 0xFFFFFFFF / 1,048,576 (rounded up) both give 4096 blocks, and every non-empty case checks
  // that the rounded-up count stays within kMaxEntropyBlocks.
  for (const Case c : {Case{0, 256}, Case{1, 256}, Case{4096 * 256, 256}, Case{4096 * 256 + 1, 512},
                       Case{1'500'000, 512}, Case{10'485'760, 2560}, Case{0xFFFFFFFFull, 1'048'576}}) {
    EXPECT_EQ(EntropyBlockSize(c.fileSize), c.blockSize) << c.fileSize;
    if (c.fileSize > 0) {
      EXPECT_LE((c.fileSize + c.blockSize - 1) / c.blockSize, kMaxEntropyBlocks);
    }
  }
}

TEST(EntropyBlocks, ValuesAndTheShortLastBlock) {
  // Bytes 0..255 are zeros, 256..767 are two full blocks of noise, and 768..999 are zeros except a
  // 1 at 999, so the last block is 1000 − 768 = 232 bytes.
  Bytes bytes(1000, 0);
  const Bytes noise = Noise(512);
  std::copy(noise.begin(), noise.end(), bytes.begin() + 256);
  bytes[999] = 1;
  const EntropyProfile p = ComputeEntropyProfile(bytes);
  ASSERT_EQ(p.blocks.size(), 4u);
  EXPECT_EQ(EntropyText(p.blocks[0].entropy), u"0.00");
  EXPECT_EQ(EntropyText(p.blocks[1].entropy), u"8.00");
  EXPECT_EQ(EntropyText(p.blocks[2].entropy), u"8.00");
  EXPECT_EQ(p.blocks[3].offset, 768u);
  EXPECT_EQ(p.blocks[3].size, 232u);
  // 231 zeros and one 1: -(231/232 log2(231/232) + 1/232 log2(1/232)) = 0.0401...
  EXPECT_NEAR(p.blocks[3].entropy, 0.0401, 0.0005);
  // Empty input gives no blocks, not one empty block.
  EXPECT_TRUE(ComputeEntropyProfile({}).blocks.empty());
}

// Headers, a filled .text of 0x400 bytes, a 0x600-byte section of shuffled noise and a 0x100-byte
// overlay of one repeated byte, so entropy reaches 8 only in the middle section.
Bytes PackedLikeImage() {
  auto pe = PeBuilder::Pe32();
  pe.AddSection(test::FilledSection(".text", 0x60000020, 0x90, 0x400));
  test::SectionSpec packed{"UPX1"};
  packed.characteristics = 0xE0000040;
  packed.data = Noise(0x600);
  pe.AddSection(packed);
  pe.AppendData(Bytes(0x100, 0x41));
  return pe.Build();
}

TEST(EntropyNode, RowsNameTheirPlaceAndMarkHighBlocksRed) {
  const Bytes image = PackedLikeImage();
  Document doc = Open(image);
  Select(doc, kEntropyLabel);
  EXPECT_EQ(doc.nodeId, kEntropyNode);
  // One row per 256-byte block, rounded up, since this image is far below the 4096-block limit.
  ASSERT_EQ(doc.upper.VisibleCount(), (image.size() + 255) / 256);
  std::map<std::u16string, std::u16string> firstPlace;  // location -> entropy of its first block
  for (size_t p = 0; p < doc.upper.VisibleCount(); ++p) {
    const std::u16string where = Cell(doc.upper, p, kEntropyWhereColumn);
    firstPlace.emplace(where, Cell(doc.upper, p, kEntropyValueColumn));
    // Values print as "d.dd" from 0.00 to 8.00, so comparing the strings orders them like numbers.
    // A red mark is expected on the value cell from 7.20 upward.
    const bool high = Cell(doc.upper, p, kEntropyValueColumn) >= u"7.20";
    const auto mark = doc.marks.Find(doc.nodeId, static_cast<int32_t>(p), kEntropyValueColumn);
    EXPECT_EQ(mark.has_value(), high) << "row " << p;
  }
  EXPECT_EQ(Cell(doc.upper, 0, kEntropyWhereColumn), u"Headers");
  EXPECT_EQ(Cell(doc.upper, 0, kEntropyOffsetColumn), u"00000000");
  EXPECT_EQ(Cell(doc.upper, 0, kEntropySizeColumn), u"00000100");
  // emplace keeps the first row seen for each location, so these check the first block of each
  // region.
  EXPECT_EQ(firstPlace[u".text"], u"0.00");
  EXPECT_EQ(firstPlace[u"UPX1"], u"8.00");
  EXPECT_EQ(firstPlace[u"Overlay"], u"0.00");
  const size_t last = doc.upper.VisibleCount() - 1;
  EXPECT_EQ(Cell(doc.upper, last, kEntropyWhereColumn), u"Overlay");
  // Here a row's offset is its block index times 256.
  EXPECT_EQ(PictureRowOffset(doc, static_cast<int32_t>(last)), uint64_t{last * 256});
}

TEST(EntropyNode, AlsoOnFilesThatAreNoPeImage) {
  // 3000 bytes of one letter have no PE headers, so there is an entropy node but no file-map node.
  Document doc = Open(Bytes(3000, 'x'));
  EXPECT_GE(doc.tree.Find(kEntropyLabel), 0);
  EXPECT_LT(doc.tree.Find(kFileMapLabel), 0);
  Select(doc, kEntropyLabel);
  // 3000 / 256 rounds up to 12 blocks. The last holds 3000 − 11 × 256 = 184 = 0xB8 bytes, and with
  // no layout its location cell stays empty.
  ASSERT_EQ(doc.upper.VisibleCount(), 12u);
  EXPECT_EQ(Cell(doc.upper, 11, kEntropySizeColumn), u"000000B8");
  EXPECT_EQ(Cell(doc.upper, 11, kEntropyWhereColumn), u"");
}

TEST(EntropyPicture, HighBlocksAreDrawnRedInTheirColumns) {
  const Bytes image = PackedLikeImage();
  const EntropyProfile profile = ComputeEntropyProfile(image);
  const FileLayout layout = ReadFileLayout(Open(image).image);
  const int width = 800;
  const Picture picture = EntropyPicture(profile, layout, width, 300);
  for (size_t i = 0; i < profile.blocks.size(); ++i) {
    // Takes the middle pixel column of each block's span. It checks that EntropyBlockAt maps that
    // column back to the same block, and that a red filled rectangle covers it exactly when
    // IsHighEntropy holds.
    const auto [first, last] = EntropyBlockColumns(profile, width, i);
    const int middle = (first + last) / 2;
    EXPECT_EQ(EntropyBlockAt(profile, width, middle), i);
    bool red = false;
    for (const Shape& s : picture.shapes)
      if (s.kind == ShapeKind::Rect && s.fill == kHighEntropyColour && s.x <= middle && middle < s.x + s.w) red = true;
    EXPECT_EQ(red, IsHighEntropy(profile.blocks[i].entropy)) << "block " << i;
  }
  const std::string svg = PictureSvg(picture);
  EXPECT_NE(svg.find("<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"800\" height=\"300\""), std::string::npos);
  EXPECT_NE(svg.find(">UPX1</text>"), std::string::npos);
  EXPECT_NE(svg.find("stroke-dasharray"), std::string::npos);  // the line at 7.0
}

TEST(PictureSvg, TextIsEscaped) {
  Picture p;
  p.width = 10;
  p.height = 10;
  p.title = u"a<b>&\"c\x01";
  // Each of < > & " becomes its entity, and the control character \x01 becomes "?".
  EXPECT_NE(PictureSvg(p).find("<title>a&lt;b&gt;&amp;&quot;c?</title>"), std::string::npos);
}

// ---- File map --------------------------------------------------------------

const LayoutSpan* FindSpan(const FileLayout& layout, AddressSpace space, SpanKind kind, std::u16string_view name) {
  // Returns the first span matching space and kind. An empty `name` matches any name, which the
  // gap and overlay lookups rely on.
  for (const LayoutSpan& s : layout.spans)
    if (s.space == space && s.kind == kind && (name.empty() || s.name == name)) return &s;
  return nullptr;
}

TEST(FileMap, SpansOnDiskAndInMemory) {
  auto pe = PeBuilder::Pe32();
  pe.AddSection(test::FilledSection(".text", 0x60000020, 0x90, 0x400));  // raw data at 0x200
  test::SectionSpec data{".data"};
  data.data = Bytes(0x200, 1);
  data.virtualSize = 0x3000;
  data.pointerToRawData = 0x600;  // right after .text; the builder writes no data for it
  pe.AddSection(data);
  // Directory 1 at RVA 0x1010 lies 0x10 into .text, whose raw data starts at file offset 0x200, so
  // its disk span starts at 0x210 below.
  pe.Directory(1, 0x1010, 0x28);
  pe.Directory(4, 0x800, 0x20);  // the certificate table: a file offset
  pe.AppendData(Bytes(0x200, 0x41));
  Bytes image = pe.Build();
  image.resize(0xA00, 0);  // .data's raw bytes, then 0x200 of overlay
  const FileLayout layout = ReadFileLayout(Open(image).image);
  ASSERT_TRUE(layout.pe);
  const LayoutSpan* text = FindSpan(layout, AddressSpace::Disk, SpanKind::Section, u".text");
  ASSERT_NE(text, nullptr);
  EXPECT_EQ(text->start, 0x200u);
  EXPECT_EQ(text->end, 0x600u);
  EXPECT_EQ(FindSpan(layout, AddressSpace::Disk, SpanKind::Gap, u""), nullptr);  // .data follows .text
  const LayoutSpan* memoryData = FindSpan(layout, AddressSpace::Memory, SpanKind::Section, u".data");
  ASSERT_NE(memoryData, nullptr);
  EXPECT_EQ(memoryData->Size(), 0x3000u);
  const LayoutSpan* imports = FindSpan(layout, AddressSpace::Disk, SpanKind::Directory, u"IMPORT");
  ASSERT_NE(imports, nullptr);
  EXPECT_EQ(imports->start, 0x210u);
  EXPECT_NE(FindSpan(layout, AddressSpace::Memory, SpanKind::Directory, u"IMPORT"), nullptr);
  // The certificate table is located by a file offset, so it gets a disk span and no memory span.
  EXPECT_EQ(FindSpan(layout, AddressSpace::Memory, SpanKind::Directory, u"SECURITY"), nullptr);
  const LayoutSpan* overlay = FindSpan(layout, AddressSpace::Disk, SpanKind::Overlay, u"");
  ASSERT_NE(overlay, nullptr);
  EXPECT_EQ(overlay->start, 0x800u);
  EXPECT_EQ(overlay->end, 0xA00u);
  // A gap once .data moves on by 0x200 (the loader rounds a raw pointer
  // down to 0x200, so less would not move it).
  Put32(image, pe.SectionTableOffset() + 40 + 20, 0x800);
  const FileLayout moved = ReadFileLayout(Open(image).image);
  const LayoutSpan* gap = FindSpan(moved, AddressSpace::Disk, SpanKind::Gap, u"");
  ASSERT_NE(gap, nullptr);
  EXPECT_EQ(gap->start, 0x600u);
  EXPECT_EQ(gap->end, 0x800u);
  EXPECT_EQ(FindSpan(moved, AddressSpace::Disk, SpanKind::Overlay, u""), nullptr);
  // This loop checks the first layout, read before the pointer was moved.
  for (const LayoutSpan& s : layout.spans) EXPECT_TRUE(s.problem.empty()) << Utf16ToUtf8(s.name);
  // Disk spans sorted by start, then memory spans sorted by start.
  for (size_t i = 1; i < layout.spans.size(); ++i) {
    const LayoutSpan &a = layout.spans[i - 1], &b = layout.spans[i];
    if (a.space == b.space) {
      EXPECT_LE(a.start, b.start);
    } else {
      EXPECT_EQ(a.space, AddressSpace::Disk);
    }
  }
}

TEST(FileMap, OverlapsAndSpansPastTheFileAreRed) {
  auto pe = PeBuilder::Pe32();
  pe.AddSection(test::FilledSection(".text", 0x60000020, 0x90, 0x400));
  test::SectionSpec twin{".twin"};
  twin.data = Bytes(0x200, 2);
  twin.pointerToRawData = 0x400;  // inside .text (0x200..0x600) on disk
  pe.AddSection(twin);
  test::SectionSpec far{".far"};
  far.data = Bytes(0x200, 3);
  far.pointerToRawData = 0x100000;  // past the end of the file
  pe.AddSection(far);
  Document doc = Open(pe.Build());
  Select(doc, kFileMapLabel);
  EXPECT_EQ(doc.nodeId, kFileMapNode);
  std::map<std::u16string, std::u16string> diskComments;
  for (size_t p = 0; p < doc.upper.VisibleCount(); ++p) {
    if (Cell(doc.upper, p, kMapSpaceColumn) != u"disk") continue;
    const std::u16string comment = Cell(doc.upper, p, kMapCommentColumn);
    diskComments[Cell(doc.upper, p, kMapNameColumn)] = comment;
    const int32_t index = doc.upper.IndexAt(p);
    // A start-cell mark is expected on exactly those disk rows whose comment begins with
    // "Overlaps" or "Past". rfind(prefix, 0) == 0 is a starts-with test.
    EXPECT_EQ(doc.marks.Find(doc.nodeId, index, kMapStartColumn).has_value(),
              comment.rfind(u"Overlaps", 0) == 0 || comment.rfind(u"Past", 0) == 0);
  }
  // Each side of an overlap names the other.
  EXPECT_EQ(diskComments[u".text"], u"Overlaps .twin");
  EXPECT_EQ(diskComments[u".twin"], u"Overlaps .text");
  EXPECT_EQ(Utf16ToUtf8(diskComments[u".far"]).rfind("Past the end of the file (0x", 0), 0u);
}

TEST(FileMap, HostileSectionCountsStayBounded) {
  // 65,535 sections claimed, the table cut short by the file's end.
  auto pe = PeBuilder::Pe32();
  pe.AddSection(test::FilledSection(".text"));
  Bytes image = pe.Build();
  // The section count sits 6 bytes past the NT header start (4-byte signature, 2-byte machine), so
  // the header claims 65,535 sections while the file holds one.
  Put16(image, pe.NtOffset() + 6, 0xFFFF);
  const FileLayout layout = ReadFileLayout(Open(image).image);
  EXPECT_LT(layout.spans.size(), 200u);
  const Picture map = FileMapPicture(layout, 600, 500);
  EXPECT_FALSE(map.shapes.empty());
  // Coordinates outside the picture hit no span.
  EXPECT_EQ(FileMapSpanAt(layout, 600, 500, -5, -5), std::nullopt);
}

// ---- Resource images ---------------------------------------------------------

Bytes Dib(int32_t width, int32_t height, uint16_t bits, uint32_t colours = 0, size_t bodyBytes = SIZE_MAX,
          bool mask = false) {
  // Writes a 40-byte BITMAPINFOHEADER: header size, width, height, one plane, bit count, and
  // colours used at offset 32. With `mask` the stored height is doubled, as icon images carry it.
  Bytes b(40, 0);
  Put32(b, 0, 40);
  Put32(b, 4, static_cast<uint32_t>(width));
  Put32(b, 8, static_cast<uint32_t>(mask ? height * 2 : height));
  Put16(b, 12, 1);
  Put16(b, 14, bits);
  Put32(b, 32, colours);
  if (bodyBytes == SIZE_MAX) {
    // The default body is the palette (`colours`, else 2^bits entries for up to 8 bits) at 4 bytes
    // each, plus rows padded to 4 bytes, plus a 1-bit mask. For Dib(64, 48, 8) that is 256 × 4 +
    // 64 × 48 = 4096 bytes, 4136 with the header, the total the truncated-bitmap case expects.
    const uint64_t palette = (colours ? colours : (bits <= 8 ? 1u << bits : 0)) * 4ull;
    const uint64_t stride = (uint64_t(width) * bits + 31) / 32 * 4;
    const uint64_t maskStride = (uint64_t(width) + 31) / 32 * 4;
    bodyBytes = palette + stride * uint64_t(height) + (mask ? maskStride * uint64_t(height) : 0);
  }
  // Pixel bytes are filled with 0x55, since only their count matters.
  b.resize(40 + bodyBytes, 0x55);
  return b;
}

Bytes PngChunk(const char* type, const Bytes& data) {
  // The length slot is zeroed first so the CRC-32 over type and data can start at offset 4, and
  // the big-endian length is written afterwards.
  Bytes out(4, 0);
  Put32(out, 0, 0);
  for (int i = 0; i < 4; ++i) out.push_back(static_cast<uint8_t>(type[i]));
  out.insert(out.end(), data.begin(), data.end());
  const uint32_t length = static_cast<uint32_t>(data.size());
  const uint32_t crc = static_cast<uint32_t>(crc32(0, out.data() + 4, static_cast<uInt>(data.size() + 4)));
  out[0] = uint8_t(length >> 24), out[1] = uint8_t(length >> 16), out[2] = uint8_t(length >> 8), out[3] = uint8_t(length);
  for (int s = 24; s >= 0; s -= 8) out.push_back(static_cast<uint8_t>(crc >> s));
  return out;
}

Bytes Png(uint32_t width, uint32_t height) {
  // After the fixed signature come a 13-byte IHDR (big-endian width and height, bit depth 8,
  // colour type 6), a 3-byte IDAT and an empty IEND. That is 8 + 25 + 15 + 12 = 60 bytes, the
  // total the cut-PNG case names.
  Bytes b = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};
  Bytes ihdr = {0, 0, 0, 0, 0, 0, 0, 0, 8, 6, 0, 0, 0};
  for (int i = 0; i < 4; ++i) ihdr[i] = uint8_t(width >> (24 - 8 * i)), ihdr[4 + i] = uint8_t(height >> (24 - 8 * i));
  for (const Bytes& chunk : {PngChunk("IHDR", ihdr), PngChunk("IDAT", Bytes{1, 2, 3}), PngChunk("IEND", {})})
    b.insert(b.end(), chunk.begin(), chunk.end());
  return b;
}

Bytes GroupIcon(const std::vector<std::pair<uint16_t, uint8_t>>& members) {  // (id, width)
  // A 6-byte header with type 1 at offset 2 and the count at 4, then 14-byte entries: width and
  // height, one plane at +4, 32 bits at +6, resource ID at +12. Each entry's size field at +8
  // stays zero.
  Bytes b(6 + 14 * members.size(), 0);
  Put16(b, 2, 1);
  Put16(b, 4, static_cast<uint16_t>(members.size()));
  for (size_t i = 0; i < members.size(); ++i) {
    b[6 + 14 * i] = members[i].second;
    b[6 + 14 * i + 1] = members[i].second;
    Put16(b, 6 + 14 * i + 4, 1);
    Put16(b, 6 + 14 * i + 6, 32);
    Put16(b, 6 + 14 * i + 12, members[i].first);
  }
  return b;
}

// Selects the type node that holds `typeId` and returns the image of entry `row`.
std::optional<SavedImage> ImageOf(Document& doc, const std::u16string& typeLabel, int32_t row, ImageUse use) {
  // The resource node has to be selected first so that its type nodes can be found by label.
  Select(doc, u"DIRECTORY_ENTRY_RESOURCE");
  Select(doc, typeLabel);
  return ResourceImageOfRow(doc, row, use);
}

std::u16string ImageRow(Document& doc, const std::u16string& typeLabel, int32_t row) {
  Select(doc, u"DIRECTORY_ENTRY_RESOURCE");
  Select(doc, typeLabel);
  SelectUpperRow(doc, doc.upper.PositionOfIndex(row));
  // Scans the detail list for the row whose column 1 is "+ Image" and joins its columns 2 and 3.
  // The fallback text lets a test assert that no such row exists.
  for (size_t p = 0; p < doc.lower.VisibleCount(); ++p)
    if (doc.lower.CellText(p, 1) == u"+ Image")
      return doc.lower.CellText(p, 2) + u" | " + doc.lower.CellText(p, 3);
  return u"<no image row>";
}

TEST(ResourceImages, DetailRowStatesSizeOrWhyNot) {
  Bytes badPng = Png(48, 48);
  // Byte 29 is the first CRC byte of IHDR: 8 signature + 4 length + 4 type + 13 data.
  badPng[29] ^= 0xFF;  // the IHDR checksum
  const Bytes bitmap = Dib(64, 48, 8);
  const Bytes png = Png(8, 8);
  struct Case {
    const char* what;
    uint16_t type;
    Bytes data;
    std::u16string row;
  };
  // The huge claim is 40 + 65,535 × 262,140 pixel bytes + 65,535 × 8,192 mask bytes =
  // 17,716,207,660, against 40 + 1,024 = 1,064 present. The cut PNG keeps 60 − 5 = 55 bytes.
  const std::vector<Case> cases = {
      {"icon", 3, Dib(16, 16, 32, 0, SIZE_MAX, true), u"16 x 16, 32 bits | Icon"},
      {"PNG icon", 3, Png(256, 256), u"256 x 256, 32 bits | Icon"},
      {"bitmap", 2, Dib(64, 48, 8), u"64 x 48, 8 bits | Bitmap"},
      {"truncated bitmap", 2, Bytes(bitmap.begin(), bitmap.begin() + 1204),
       u"Truncated bitmap: 1,204 of 4,136 bytes | Bitmap"},
      {"huge icon claim", 3, Dib(65535, 65535, 32, 0, 1024, true),
       u"Truncated icon: 1,064 of 17,716,207,660 bytes | Icon"},
      {"zero-byte icon", 3, Bytes{}, u"Empty icon: 0 bytes | Icon"},
      {"bad bit depth", 3, Dib(16, 16, 7, 0, 100, true), u"Unsupported bit depth 7 | Icon"},
      {"unknown header", 2, Bytes{99, 0, 0, 0, 1, 2, 3}, u"Unknown bitmap header size 99 | Bitmap"},
      {"bad PNG checksum", 10, badPng, u"Bad PNG checksum in chunk IHDR | PNG image"},
      {"cut PNG", 10, Bytes(png.begin(), png.end() - 5), u"Truncated PNG image: 55 of 60 bytes | PNG image"},
      {"GIF", 10, Bytes{'G', 'I', 'F', '8', '9', 'a', 20, 0, 10, 0, 0x80, 0, 0, 1, 2, 3, 4, 5, 6, 0x3B},
       u"20 x 10, 1 bit | GIF image"},
      {"JPEG", 10, Bytes{0xFF, 0xD8, 0xFF, 0xE0, 0, 4, 0, 0, 0xFF, 0xC0, 0, 11, 8, 0, 30, 0, 40, 3, 1, 2, 3},
       u"40 x 30, 24 bits | JPEG image"},
      {"JPEG without frame", 10, Bytes{0xFF, 0xD8, 0xFF, 0xDA, 0, 2}, u"JPEG without a frame header | JPEG image"},
  };
  for (const Case& c : cases) {
    // Types 3, 2 and 10 show under RT_ICON, RT_BITMAP and RT_RCDATA, each as the only type node
    // "1) ".
    Document doc = Open(test::ImageWithResources({{.typeId = c.type, .nameId = 1, .data = c.data}}));
    const std::u16string label = u"1) " + std::u16string(c.type == 3 ? u"RT_ICON" : c.type == 2 ? u"RT_BITMAP" : u"RT_RCDATA");
    EXPECT_EQ(Utf16ToUtf8(ImageRow(doc, label, 0)), Utf16ToUtf8(c.row)) << c.what;
  }
}

TEST(ResourceImages, NoImageRowForOtherContent) {
  Document doc = Open(test::ImageWithResources({{.typeId = 10, .data = Bytes{'h', 'e', 'l', 'l', 'o'}}}));
  EXPECT_EQ(ImageRow(doc, u"1) RT_RCDATA", 0), u"<no image row>");
}

TEST(ResourceImages, IconGroupIsSavedWithItsDirectoryRebuilt) {
  const Bytes small = Dib(16, 16, 32, 0, SIZE_MAX, true);
  const Bytes large = Png(32, 32);
  Document doc = Open(test::ImageWithResources({
      {.typeId = 3, .nameId = 1, .data = small},
      {.typeId = 3, .nameId = 2, .data = large},
      {.typeId = 14, .nameId = 100, .data = GroupIcon({{1, 16}, {2, 32}, {7, 48}})},
  }));
  // The group names IDs 1, 2 and 7. No icon has ID 7, so two images remain, and the 32 × 32 PNG is
  // the largest.
  EXPECT_EQ(Utf16ToUtf8(ImageRow(doc, u"2) RT_ICON_GROUP", 0)),
            "32 x 32, 32 bits | Icon group, the largest of 2 images; Left out: ID 7 missing");
  const auto saved = ImageOf(doc, u"2) RT_ICON_GROUP", 0, ImageUse::Save);
  ASSERT_TRUE(saved);
  EXPECT_EQ(saved->extension, u".ico");
  const Bytes& f = saved->file;
  // The saved .ico is a 6-byte header, one 16-byte entry per image, then the images in group
  // order. The first image starts at 6 + 2 × 16 = 38 and the second at 38 + small.size().
  ASSERT_EQ(f.size(), 6 + 2 * 16 + small.size() + large.size());
  EXPECT_EQ(Get16(f, 2), 1);
  EXPECT_EQ(Get16(f, 4), 2);
  EXPECT_EQ(f[6], 16);
  EXPECT_EQ(Get32(f, 6 + 8), small.size());
  EXPECT_EQ(Get32(f, 6 + 12), 38u);
  EXPECT_EQ(f[22], 32);
  EXPECT_EQ(Get32(f, 22 + 12), 38u + small.size());
  EXPECT_TRUE(std::equal(large.begin(), large.end(), f.begin() + 38 + small.size()));
}

TEST(ResourceImages, GroupsThatNameNothingUsable) {
  Document doc = Open(test::ImageWithResources({
      {.typeId = 3, .nameId = 1, .data = Bytes{}},
      {.typeId = 14, .nameId = 100, .data = GroupIcon({{1, 16}, {9, 32}})},
      {.typeId = 14, .nameId = 101, .data = Bytes{0, 0, 1, 0, 0xFF, 0xFF}},
  }));
  // ID 1 exists but is empty and ID 9 is missing, so no image can be shown.
  EXPECT_EQ(Utf16ToUtf8(ImageRow(doc, u"2) RT_ICON_GROUP", 0)),
            "None of the icon group's 2 images can be shown | Icon group; "
            "Left out: ID 1: Empty icon: 0 bytes; ID 9 missing");
  // The second group's 6 bytes claim 0xFFFF entries: 6 + 14 × 65,535 = 917,496 bytes.
  EXPECT_EQ(Utf16ToUtf8(ImageRow(doc, u"2) RT_ICON_GROUP", 1)),
            "Truncated icon group: 6 of 917,496 bytes | Icon group");
  const auto saved = ImageOf(doc, u"2) RT_ICON_GROUP", 0, ImageUse::Save);
  ASSERT_TRUE(saved);
  // A group with no usable image is still saved, as an empty file.
  EXPECT_TRUE(saved->file.empty());
}

TEST(ResourceImages, CursorAndBitmapFiles) {
  // The cursor resource begins with two 16-bit hot-spot values, 5 and 7, and the DIB follows.
  Bytes cursor = {5, 0, 7, 0};
  const Bytes dib = Dib(32, 32, 1, 0, SIZE_MAX, true);
  cursor.insert(cursor.end(), dib.begin(), dib.end());
  const Bytes bitmap = Dib(10, 4, 8, 16);
  Document doc = Open(test::ImageWithResources({
      {.typeId = 1, .nameId = 1, .data = cursor},
      {.typeId = 2, .nameId = 1, .data = bitmap},
  }));
  const auto cur = ImageOf(doc, u"1) RT_CURSOR", 0, ImageUse::Save);
  ASSERT_TRUE(cur);
  EXPECT_EQ(cur->extension, u".cur");
  // The .cur file has type 2 and carries the hot spot in the directory entry's fields at +4 and
  // +6.
  EXPECT_EQ(Get16(cur->file, 2), 2);
  EXPECT_EQ(Get16(cur->file, 6 + 4), 5);  // the hot spot
  EXPECT_EQ(Get16(cur->file, 6 + 6), 7);
  EXPECT_EQ(Get32(cur->file, 6 + 8), dib.size());
  const auto bmp = ImageOf(doc, u"2) RT_BITMAP", 0, ImageUse::Save);
  ASSERT_TRUE(bmp);
  EXPECT_EQ(bmp->extension, u".bmp");
  // A .bmp gets a 14-byte file header: the total size at offset 2, and at offset 10 the pixel
  // offset 14 + 40 + 16 palette entries × 4.
  EXPECT_EQ(bmp->file[0], 'B');
  EXPECT_EQ(Get32(bmp->file, 2), 14 + bitmap.size());
  EXPECT_EQ(Get32(bmp->file, 10), 14u + 40 + 16 * 4);
}

}  // namespace
}  // namespace torv
