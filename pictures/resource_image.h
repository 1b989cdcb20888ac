// Resource entries that hold images: icons, cursors and bitmaps by their
// resource type (also through the icon and cursor groups, which name their
// images by ID), and PNG, GIF and JPEG images by their signature in any type.
// For each: the facts the detail row states, and the image as a stand-alone
// file (.ico and .cur with the icon directory rebuilt, .bmp with its file
// header, the others as stored).
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "pictures/image_formats.h"

namespace torv {

inline constexpr uint16_t kRtCursor = 1;
inline constexpr uint16_t kRtBitmap = 2;
inline constexpr uint16_t kRtIcon = 3;
inline constexpr uint16_t kRtGroupCursor = 12;
inline constexpr uint16_t kRtGroupIcon = 14;

// A resource's bytes: the part that lies in the file, and the size its data
// entry claims.
struct ResourceBytes {
  std::span<const uint8_t> bytes;
  uint64_t claimed = 0;
};

// The icon or cursor of a type (kRtIcon, kRtCursor) with an ID, for groups.
using MemberLookup = std::function<std::optional<ResourceBytes>(uint16_t type, uint16_t id)>;

struct SavedImage {
  ImageFacts facts;            // a group states its largest image
  uint32_t images = 1;         // the images of a group that can be shown
  std::vector<uint8_t> file;   // with ImageUse::Save: the stand-alone file; empty when facts.problem says why
  std::u16string extension;    // ".ico", ".cur", ".bmp", ".png", ".gif", ".jpg"
  std::u16string note;         // group members left out, and why
};

enum class ImageUse { Describe, Save };

// What an entry of a resource type (nothing for a named type) holds as an
// image; nothing when it is no image. With ImageUse::Save also the file.
std::optional<SavedImage> ReadResourceImage(std::optional<uint16_t> type, const ResourceBytes& data,
                                            const MemberLookup& members, ImageUse use);

// The facts as the detail row shows them: "32 x 32, 32 bits".
std::u16string ImageSizeText(const ImageFacts& facts);

}  // namespace torv
