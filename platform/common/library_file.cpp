#include "platform/common/library_file.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <vector>

#include "platform/platform.h"

namespace torv::platform {

namespace {

constexpr uint64_t kHeaderRead = 0x10000;
constexpr uint32_t kMissing = 0xF0000000u;  // a raw pointer far beyond the compact image
constexpr uint32_t kRawAlignment = 0x200;

struct Slice {
  std::ifstream stream;
  uint64_t size = 0;
};

std::optional<Slice> OpenFile(std::u16string_view path) {
  std::error_code error;
  const std::filesystem::path native{std::u16string(path)};
  if (!std::filesystem::is_regular_file(native, error)) return std::nullopt;
  const auto size = std::filesystem::file_size(native, error);
  if (error || size == 0 || size >= (uint64_t{1} << 32)) return std::nullopt;
  Slice slice{std::ifstream(native, std::ios::binary), size};
  if (!slice.stream) return std::nullopt;
  return slice;
}

bool ReadAt(Slice& file, uint64_t offset, std::vector<uint8_t>& out, uint64_t length) {
  const size_t start = out.size();
  out.resize(start + length);
  file.stream.seekg(static_cast<std::streamoff>(offset));
  file.stream.read(reinterpret_cast<char*>(out.data() + start), static_cast<std::streamsize>(length));
  return file.stream.gcount() == static_cast<std::streamsize>(length);
}

uint32_t Get32(const std::vector<uint8_t>& b, uint64_t at) {
  if (at + 4 > b.size()) return 0;
  return b[at] | (uint32_t{b[at + 1]} << 8) | (uint32_t{b[at + 2]} << 16) | (uint32_t{b[at + 3]} << 24);
}
uint16_t Get16(const std::vector<uint8_t>& b, uint64_t at) {
  if (at + 2 > b.size()) return 0;
  return static_cast<uint16_t>(b[at] | (b[at + 1] << 8));
}
void Put32(std::vector<uint8_t>& b, uint64_t at, uint32_t v) {
  for (int i = 0; i < 4; ++i) b[at + i] = static_cast<uint8_t>(v >> (8 * i));
}

}  // namespace

std::optional<FileImage> ReadLibraryWhole(std::u16string_view path) {
  FileContents contents = ReadWholeFile(path);
  if (contents.status != ReadStatus::Ok || contents.bytes.empty()) return std::nullopt;
  return FileImage(std::move(contents.bytes));
}

std::optional<FileImage> ReadLibraryPart(std::u16string_view path, int directory) {
  auto file = OpenFile(path);
  if (!file) return std::nullopt;
  std::vector<uint8_t> head;
  if (!ReadAt(*file, 0, head, std::min(file->size, kHeaderRead))) return std::nullopt;
  const uint32_t nt = Get32(head, 0x3C);
  if (Get16(head, 0) != 0x5A4D || Get32(head, nt) != 0x00004550u) return std::nullopt;
  const uint16_t sections = Get16(head, uint64_t{nt} + 6);
  const uint64_t table = uint64_t{nt} + 0x18 + Get16(head, uint64_t{nt} + 0x14);
  const uint16_t magic = Get16(head, uint64_t{nt} + 0x18);
  const uint64_t entry = uint64_t{nt} + (magic == 0x20B ? 0x88 : 0x78) + static_cast<uint64_t>(directory) * 8;
  const uint64_t tableEnd = table + uint64_t{sections} * 40;
  if (sections == 0 || tableEnd > head.size() || entry + 8 > head.size()) return std::nullopt;
  const uint32_t rva = Get32(head, entry);
  // The section that holds the directory, by its address range.
  std::optional<uint16_t> holder;
  for (uint16_t i = 0; i < sections && !holder; ++i) {
    const uint64_t h = table + uint64_t{i} * 40;
    const uint32_t va = Get32(head, h + 12);
    const uint32_t extent = std::max(Get32(head, h + 8), Get32(head, h + 16));
    if (rva >= va && uint64_t{rva} < uint64_t{va} + extent) holder = i;
  }
  if (!holder) return std::nullopt;
  const uint64_t h = table + uint64_t{*holder} * 40;
  const uint32_t raw = Get32(head, h + 20);
  if (raw < kRawAlignment || raw >= file->size) return std::nullopt;  // the loader's small-pointer rule: read it whole
  const uint64_t rawSize = std::min<uint64_t>(Get32(head, h + 16), file->size - raw);

  std::vector<uint8_t> image(head.begin(), head.begin() + static_cast<std::ptrdiff_t>(tableEnd));
  image.resize((image.size() + kRawAlignment - 1) / kRawAlignment * kRawAlignment, 0);
  const auto newRaw = static_cast<uint32_t>(image.size());
  if (!ReadAt(*file, raw, image, rawSize)) return std::nullopt;
  for (uint16_t i = 0; i < sections; ++i) {
    const uint64_t at = table + uint64_t{i} * 40;
    Put32(image, at + 20, i == *holder ? newRaw : kMissing);
    if (i == *holder) Put32(image, at + 16, static_cast<uint32_t>(rawSize));
  }
  return FileImage(std::move(image));
}

}  // namespace torv::platform
