// Reading a system library for the look-ups without reading all of it: the
// headers plus chosen address ranges, laid out as a small synthetic image in
// which every other address reads as missing. A 25 MB library then costs a
// few kilobytes of reading instead of 25 MB.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include "document/file_image.h"

namespace torv::platform {

struct RvaRange {
  uint32_t rva = 0;
  uint32_t size = 0;
};

class LibraryFile {
 public:
  // Nothing when the file cannot be read or is not a PE image whose
  // sections allow the cut (then read it whole).
  static std::optional<LibraryFile> Open(std::u16string_view path);

  // Address and size of data directory `index`.
  RvaRange Directory(int index) const;
  // The range from `rva` to the end of the section that holds it, at most `limit` bytes.
  std::optional<RvaRange> RestOfSection(uint32_t rva, uint32_t limit) const;
  // An image holding the headers and the bytes of `ranges` at their
  // addresses; every other address is outside the image.
  std::optional<FileImage> Image(std::vector<RvaRange> ranges);

 private:
  struct Section {
    uint32_t va, extent, raw, rawSize;
  };
  std::u16string path_;
  uint64_t size_ = 0;
  std::vector<uint8_t> head_;  // the original headers
  uint32_t optional_ = 0;      // offset of the optional header in head_
  uint16_t optionalSize_ = 0;
  std::vector<Section> sections_;
};

// The whole file as an image, or nothing.
std::optional<FileImage> ReadLibraryWhole(std::u16string_view path);

}  // namespace torv::platform
