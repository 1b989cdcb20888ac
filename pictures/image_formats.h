// The image formats resources hold, read for their facts (kind, width,
// height, bit depth) or for the reason they cannot be shown. Every size a
// header claims is checked against the bytes that are there before anything
// is taken from them; nothing is allocated by a claim.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace torv {

enum class ImageKind : uint8_t { Icon, Cursor, Bitmap, Png, Gif, Jpeg, IconGroup, CursorGroup };

struct ImageFacts {
  ImageKind kind = ImageKind::Bitmap;
  uint32_t width = 0;
  uint32_t height = 0;
  uint32_t bitDepth = 0;  // bits per pixel
  std::u16string problem;  // why the image cannot be shown; empty when it can
  bool Sound() const { return problem.empty(); }
};

// "Icon", "Cursor", "Bitmap", "PNG image", "GIF image", "JPEG image",
// "Icon group", "Cursor group".
std::u16string_view ImageKindText(ImageKind kind);

// A device-independent bitmap as icons, cursors and bitmap resources store
// it: the header, the colour table and the pixels (for an icon or cursor
// also the AND mask, and a stored height twice the image's).
struct DibLayout {
  uint32_t headerSize = 0;
  uint64_t tableBytes = 0;  // bit masks and colour table, after the header
  uint64_t needed = 0;      // every byte the header claims, header included
};
ImageFacts ReadDib(std::span<const uint8_t> bytes, ImageKind kind, DibLayout* layout = nullptr);

// PNG (every chunk's CRC checked up to IEND), GIF and JPEG as stored.
bool IsPng(std::span<const uint8_t> bytes);
bool IsGif(std::span<const uint8_t> bytes);
bool IsJpeg(std::span<const uint8_t> bytes);
ImageFacts ReadPng(std::span<const uint8_t> bytes);
ImageFacts ReadGif(std::span<const uint8_t> bytes);
ImageFacts ReadJpeg(std::span<const uint8_t> bytes);

// A count with thousands separators: "4,136".
std::u16string GroupedCount(uint64_t value);

}  // namespace torv
