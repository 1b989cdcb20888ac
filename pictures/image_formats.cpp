/*
 * Reads the headers of device-independent bitmaps, PNG, GIF and JPEG data and reports their kind,
 * width, height and bit depth, or a problem text saying why the image cannot be shown. Before any
 * bytes a header claims are read, each reader checks that they are present. Sizes are added and
 * multiplied with saturation, so a huge claim becomes "more than 2^64" instead of wrapping to a
 * small number. ReadDib adds header, colour table, pixels and any AND mask into one needed total;
 * ReadPng walks the chunks, checking each CRC with zlib, up to IEND; ReadGif checks the screen
 * descriptor and global colour table; ReadJpeg walks the segments to the first frame header. The
 * Is* functions test only the leading signature bytes.
 */
#include "pictures/image_formats.h"

#include <zlib.h>

#include <algorithm>
#include <array>

#include "document/text.h"

namespace torv {

namespace {

// Marks a size whose arithmetic overflowed; Truncated prints it as "more than 2^64".
constexpr uint64_t kSaturated = UINT64_MAX;

// Both clamp at UINT64_MAX instead of wrapping, so a bogus header can only push needed past the
// data, never wrap below it. SatMul with b of 0 returns 0.
uint64_t SatMul(uint64_t a, uint64_t b) { return (b != 0 && a > kSaturated / b) ? kSaturated : a * b; }
uint64_t SatAdd(uint64_t a, uint64_t b) { return a > kSaturated - b ? kSaturated : a + b; }

// These readers do no bounds check; each caller first ensures the bytes from at up to the field's
// width are inside the span.
uint16_t Le16(std::span<const uint8_t> b, size_t at) { return static_cast<uint16_t>(b[at] | (b[at + 1] << 8)); }
uint32_t Le32(std::span<const uint8_t> b, size_t at) {
  return uint32_t{b[at]} | (uint32_t{b[at + 1]} << 8) | (uint32_t{b[at + 2]} << 16) | (uint32_t{b[at + 3]} << 24);
}
uint16_t Be16(std::span<const uint8_t> b, size_t at) { return static_cast<uint16_t>((b[at] << 8) | b[at + 1]); }
uint32_t Be32(std::span<const uint8_t> b, size_t at) {
  return (uint32_t{b[at]} << 24) | (uint32_t{b[at + 1]} << 16) | (uint32_t{b[at + 2]} << 8) | uint32_t{b[at + 3]};
}

std::u16string_view LowerKindText(ImageKind kind) {
  switch (kind) {
    case ImageKind::Icon: return u"icon";
    case ImageKind::Cursor: return u"cursor";
    case ImageKind::Png: return u"PNG image";
    case ImageKind::Gif: return u"GIF image";
    case ImageKind::Jpeg: return u"JPEG image";
    case ImageKind::IconGroup: return u"icon group";
    case ImageKind::CursorGroup: return u"cursor group";
    default: return u"bitmap";
  }
}

// For example, have 100 and needed 4136 give "Truncated bitmap: 100 of 4,136 bytes".
std::u16string Truncated(ImageKind kind, uint64_t have, uint64_t needed) {
  std::u16string text = u"Truncated ";
  text += LowerKindText(kind);
  text += u": " + GroupedCount(have) + u" of ";
  text += needed == kSaturated ? u"more than 2^64" : GroupedCount(needed);
  return text + u" bytes";
}

ImageFacts Problem(ImageKind kind, std::u16string text) {
  ImageFacts facts;
  facts.kind = kind;
  facts.problem = std::move(text);
  return facts;
}

bool KnownBitCount(uint32_t bits) { return bits == 1 || bits == 4 || bits == 8 || bits == 16 || bits == 24 || bits == 32; }

// Compression values of BITMAPINFOHEADER.
constexpr uint32_t kBiRgb = 0, kBiRle8 = 1, kBiRle4 = 2, kBiBitfields = 3, kBiJpeg = 4, kBiPng = 5,
                   kBiAlphaBitfields = 6;

struct DibHeader {
  int64_t width = 0, height = 0;
  uint32_t bitCount = 0, compression = kBiRgb, sizeImage = 0, colours = 0;
  uint32_t paletteEntryBytes = 4;
};

}  // namespace

// A comma goes before each digit whose distance from the end is a multiple of three. For example,
// "1234567" gets commas before indexes 1 and 4, giving "1,234,567".
std::u16string GroupedCount(uint64_t value) {
  const std::u16string digits = DecU(value);
  std::u16string out;
  for (size_t i = 0; i < digits.size(); ++i) {
    if (i > 0 && (digits.size() - i) % 3 == 0) out.push_back(u',');
    out.push_back(digits[i]);
  }
  return out;
}

std::u16string_view ImageKindText(ImageKind kind) {
  switch (kind) {
    case ImageKind::Icon: return u"Icon";
    case ImageKind::Cursor: return u"Cursor";
    case ImageKind::Png: return u"PNG image";
    case ImageKind::Gif: return u"GIF image";
    case ImageKind::Jpeg: return u"JPEG image";
    case ImageKind::IconGroup: return u"Icon group";
    case ImageKind::CursorGroup: return u"Cursor group";
    default: return u"Bitmap";
  }
}

// The layout out-parameter, when given, is written only on success.
ImageFacts ReadDib(std::span<const uint8_t> bytes, ImageKind kind, DibLayout* layout) {
  if (bytes.empty()) return Problem(kind, Concat({u"Empty ", LowerKindText(kind), u": 0 bytes"}));
  // Fewer than 4 bytes cannot hold the header-size field, so the shortfall is reported against 40,
  // the size of a BITMAPINFOHEADER.
  if (bytes.size() < 4) return Problem(kind, Truncated(kind, bytes.size(), 40));
  const uint32_t headerSize = Le32(bytes, 0);
  DibHeader h;
  // The 12-byte core header has 16-bit unsigned sizes, no compression or colour-count fields, and
  // 3-byte palette entries.
  if (headerSize == 12) {
    if (bytes.size() < 12) return Problem(kind, Truncated(kind, bytes.size(), 12));
    h.width = Le16(bytes, 4);
    h.height = Le16(bytes, 6);
    h.bitCount = Le16(bytes, 10);
    h.paletteEntryBytes = 3;
  } else if (headerSize == 40 || headerSize == 52 || headerSize == 56 || headerSize == 64 || headerSize == 108 ||
             headerSize == 124) {
    if (bytes.size() < headerSize) return Problem(kind, Truncated(kind, bytes.size(), headerSize));
    // The 32-bit sizes are signed; a negative height means top-down rows, so only its magnitude is
    // used below.
    h.width = static_cast<int32_t>(Le32(bytes, 4));
    h.height = static_cast<int32_t>(Le32(bytes, 8));
    h.bitCount = Le16(bytes, 14);
    h.compression = Le32(bytes, 16);
    h.sizeImage = Le32(bytes, 20);
    h.colours = Le32(bytes, 32);
  } else {
    return Problem(kind, u"Unknown bitmap header size " + DecU(headerSize));
  }
  // An icon or cursor stores twice the image's height, the image rows followed by the AND mask. So
  // rows is half the absolute height: a stored 64 gives 32.
  const bool masked = kind == ImageKind::Icon || kind == ImageKind::Cursor;
  const int64_t rows = (h.height < 0 ? -h.height : h.height) / (masked ? 2 : 1);
  if (h.width <= 0 || rows <= 0)
    return Problem(kind, u"Bad " + std::u16string(LowerKindText(kind)) + u" size " + Dec(h.width) + u" x " +
                             Dec(h.height));
  // With JPEG or PNG compression the bit count does not describe the stored data, so it is not
  // checked.
  const bool stored = h.compression == kBiJpeg || h.compression == kBiPng;
  if (!stored && !KnownBitCount(h.bitCount)) return Problem(kind, u"Unsupported bit depth " + DecU(h.bitCount));
  if (h.compression > kBiAlphaBitfields) return Problem(kind, u"Unknown compression " + DecU(h.compression));
  uint64_t table = 0;
  // With the 40-byte header, bit masks follow it as 3 or 4 extra DWORDs; the larger headers hold
  // the masks inside themselves.
  if (headerSize == 40 && h.compression == kBiBitfields) table += 12;
  if (headerSize == 40 && h.compression == kBiAlphaBitfields) table += 16;
  // A zero colour count means a full palette for depths up to 8. For example, 8 bits gives 256
  // entries, or 1024 bytes at 4 bytes each. Deeper images have no table unless the header names a
  // count.
  const uint64_t colours = h.colours != 0 ? h.colours : (h.bitCount <= 8 ? (1u << h.bitCount) : 0);
  table = SatAdd(table, SatMul(colours, h.paletteEntryBytes));
  uint64_t pixels = 0;
  if (h.compression == kBiRgb || h.compression == kBiBitfields || h.compression == kBiAlphaBitfields) {
    // Rows are padded to a multiple of 4 bytes. For example, width 10 at 24 bits is 240 bits, and
    // (240 + 31) / 32 * 4 gives 28 bytes per row.
    const uint64_t stride = (SatMul(static_cast<uint64_t>(h.width), h.bitCount) + 31) / 32 * 4;
    pixels = SatMul(stride, static_cast<uint64_t>(rows));
  } else {
    // For RLE, JPEG and PNG data the pixel byte count can come only from sizeImage.
    if (h.sizeImage == 0) return Problem(kind, u"Compressed bitmap without its size");
    pixels = h.sizeImage;
  }
  // The AND mask has 1 bit per pixel, and its rows are also padded to 4 bytes. For example, width
  // 32 gives 4 bytes per row.
  if (masked) pixels = SatAdd(pixels, SatMul((static_cast<uint64_t>(h.width) + 31) / 32 * 4, static_cast<uint64_t>(rows)));
  // Bytes past needed are accepted; only a shortfall is a problem.
  const uint64_t needed = SatAdd(SatAdd(headerSize, table), pixels);
  if (needed > bytes.size()) return Problem(kind, Truncated(kind, bytes.size(), needed));
  if (layout) *layout = {headerSize, table, needed};
  ImageFacts facts;
  facts.kind = kind;
  facts.width = static_cast<uint32_t>(h.width);
  facts.height = static_cast<uint32_t>(rows);
  facts.bitDepth = h.bitCount;
  return facts;
}

// ---- PNG -------------------------------------------------------------------

bool IsPng(std::span<const uint8_t> bytes) {
  static constexpr std::array<uint8_t, 8> kSignature = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};
  return bytes.size() >= kSignature.size() && std::equal(kSignature.begin(), kSignature.end(), bytes.begin());
}

namespace {

// Non-printable bytes become '?', so any chunk type can be shown in a problem text.
std::u16string ChunkName(std::span<const uint8_t> bytes, size_t at) {
  std::u16string name;
  for (size_t i = 0; i < 4; ++i) {
    const uint8_t c = bytes[at + i];
    name.push_back(c >= 0x20 && c < 0x7F ? static_cast<char16_t>(c) : u'?');
  }
  return name;
}

// Maps a colour type to samples per pixel; a palette image (type 3) has one index sample. An
// unknown type gives 0, which ReadPng reports.
uint32_t PngChannels(uint8_t colourType) {
  switch (colourType) {
    case 0: return 1;
    case 2: return 3;
    case 3: return 1;
    case 4: return 2;
    case 6: return 4;
    default: return 0;
  }
}

}  // namespace

ImageFacts ReadPng(std::span<const uint8_t> bytes) {
  constexpr ImageKind kind = ImageKind::Png;
  // Bytes 8 to 11 must hold length 13 and bytes 12 to 15 the type "IHDR", followed by the 13 field
  // bytes and the CRC.
  constexpr size_t kHeaderEnd = 8 + 8 + 13 + 4;  // signature, IHDR length and type, fields, CRC
  if (bytes.size() < kHeaderEnd) return Problem(kind, Truncated(kind, bytes.size(), kHeaderEnd));
  if (Be32(bytes, 8) != 13 || ChunkName(bytes, 12) != u"IHDR") return Problem(kind, u"PNG without its IHDR chunk");
  ImageFacts facts;
  facts.kind = kind;
  facts.width = Be32(bytes, 16);
  facts.height = Be32(bytes, 20);
  const uint32_t channels = PngChannels(bytes[25]);
  // The bit depth is the per-sample depth times the channel count; for example, 8-bit RGBA gives
  // 32.
  facts.bitDepth = bytes[24] * channels;
  if (channels == 0) return Problem(kind, u"Unknown PNG colour type " + DecU(bytes[25]));
  // PNG limits each dimension to 2^31 - 1.
  if (facts.width == 0 || facts.height == 0 || facts.width > 0x7FFFFFFF || facts.height > 0x7FFFFFFF)
    return Problem(kind, u"Bad PNG image size " + DecU(facts.width) + u" x " + DecU(facts.height));
  // The walk restarts at IHDR so that its CRC is checked as well.
  size_t at = 8;
  while (true) {
    // at never exceeds the size here, so the subtraction cannot wrap. A chunk needs 12 bytes for
    // its length, type and CRC.
    if (bytes.size() - at < 12) return Problem(kind, Truncated(kind, bytes.size(), SatAdd(at, 12)));
    const uint64_t length = Be32(bytes, at);
    // The length is at most 2^32 - 1 and held in 64 bits, so end cannot wrap.
    const uint64_t end = at + 12 + length;
    if (end > bytes.size()) return Problem(kind, Truncated(kind, bytes.size(), end));
    const std::u16string name = ChunkName(bytes, at + 4);
    // The CRC covers the type and data but not the length field. It is compared with the 4 bytes
    // that end the chunk.
    const uLong crc = crc32(crc32(0L, Z_NULL, 0), bytes.data() + at + 4, static_cast<uInt>(length + 4));
    if (crc != Be32(bytes, static_cast<size_t>(end - 4))) return Problem(kind, u"Bad PNG checksum in chunk " + name);
    at = static_cast<size_t>(end);
    // The walk returns at the first IEND, and bytes after it are not examined.
    if (name == u"IEND") return facts;
  }
}

// ---- GIF -------------------------------------------------------------------

bool IsGif(std::span<const uint8_t> bytes) {
  return bytes.size() >= 6 && bytes[0] == 'G' && bytes[1] == 'I' && bytes[2] == 'F' && bytes[3] == '8' &&
         (bytes[4] == '7' || bytes[4] == '9') && bytes[5] == 'a';
}

ImageFacts ReadGif(std::span<const uint8_t> bytes) {
  constexpr ImageKind kind = ImageKind::Gif;
  constexpr size_t kScreenEnd = 13;
  if (bytes.size() < kScreenEnd) return Problem(kind, Truncated(kind, bytes.size(), kScreenEnd));
  ImageFacts facts;
  facts.kind = kind;
  facts.width = Le16(bytes, 6);
  facts.height = Le16(bytes, 8);
  const uint8_t packed = bytes[10];
  // When the global colour table flag (0x80) is set, depth comes from the table-size bits (low 3,
  // plus 1). Otherwise it comes from the colour-resolution bits 4 to 6, plus 1.
  facts.bitDepth = (packed & 0x80) ? (packed & 7) + 1u : ((packed >> 4) & 7) + 1u;
  if (facts.width == 0 || facts.height == 0)
    return Problem(kind, u"Bad GIF image size " + DecU(facts.width) + u" x " + DecU(facts.height));
  // The table holds 2^(n+1) three-byte entries; for example, low bits 7 give 256 entries, or 768
  // bytes.
  const uint64_t table = (packed & 0x80) ? 3ull << ((packed & 7) + 1) : 0;
  // At least one byte must follow the screen descriptor and table, hence >= here and the + 1 in
  // the reported size.
  if (kScreenEnd + table >= bytes.size()) return Problem(kind, Truncated(kind, bytes.size(), kScreenEnd + table + 1));
  return facts;
}

// ---- JPEG ------------------------------------------------------------------

bool IsJpeg(std::span<const uint8_t> bytes) {
  return bytes.size() >= 3 && bytes[0] == 0xFF && bytes[1] == 0xD8 && bytes[2] == 0xFF;
}

namespace {
// Frame markers are C0 to CF, leaving out C4, C8 and CC, which are not frame headers.
bool IsFrameMarker(uint8_t m) { return m >= 0xC0 && m <= 0xCF && m != 0xC4 && m != 0xC8 && m != 0xCC; }
}  // namespace

ImageFacts ReadJpeg(std::span<const uint8_t> bytes) {
  constexpr ImageKind kind = ImageKind::Jpeg;
  // The walk starts just after the FF D8 start-of-image marker.
  size_t at = 2;
  while (true) {
    while (at < bytes.size() && bytes[at] == 0xFF) ++at;  // fill bytes before a marker
    if (at >= bytes.size()) return Problem(kind, Truncated(kind, bytes.size(), SatAdd(at, 1)));
    const uint8_t marker = bytes[at++];
    // TEM (01) and RST0 to RST7 carry no length field, so the next marker follows at once.
    if (marker == 0x01 || (marker >= 0xD0 && marker <= 0xD7)) continue;  // no length
    // Reaching end of image or start of scan before any frame header means no size can be read.
    if (marker == 0xD9 || marker == 0xDA) return Problem(kind, u"JPEG without a frame header");
    if (bytes.size() - at < 2) return Problem(kind, Truncated(kind, bytes.size(), at + 2));
    const uint16_t length = Be16(bytes, at);
    // The length counts its own two bytes, so a value below 2 cannot be valid.
    if (length < 2) return Problem(kind, u"Bad JPEG segment length " + DecU(length));
    if (bytes.size() - at < length) return Problem(kind, Truncated(kind, bytes.size(), at + length));
    if (IsFrameMarker(marker)) {
      if (length < 8) return Problem(kind, u"Bad JPEG frame header");
      ImageFacts facts;
      facts.kind = kind;
      // The frame header after the length holds the precision at +2, the height at +3, the width
      // at +5 and the component count at +7. Bit depth is precision times components; for example,
      // 8 × 3 gives 24.
      facts.height = Be16(bytes, at + 3);
      facts.width = Be16(bytes, at + 5);
      facts.bitDepth = uint32_t{bytes[at + 2]} * bytes[at + 7];
      if (facts.width == 0 || facts.height == 0)
        return Problem(kind, u"Bad JPEG image size " + DecU(facts.width) + u" x " + DecU(facts.height));
      return facts;
    }
    // at points at the length field, and the length includes those two bytes, so this lands on the
    // next marker.
    at += length;
  }
}

}  // namespace torv
