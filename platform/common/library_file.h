// Reading a system library for the look-ups without reading all of it: the
// headers plus the one section that holds a given data directory, laid out
// as a small image in which every other section reads as missing. A 25 MB
// library then costs a few kilobytes of reading instead of 25 MB.
#pragma once

#include <optional>
#include <string_view>

#include "document/file_image.h"

namespace torv::platform {

// The compact image, or nothing when the file cannot be read or its layout
// does not allow the cut (then read the whole file instead).
std::optional<FileImage> ReadLibraryPart(std::u16string_view path, int directory);
// The whole file as an image, or nothing.
std::optional<FileImage> ReadLibraryWhole(std::u16string_view path);

}  // namespace torv::platform
