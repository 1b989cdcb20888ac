/*
 * Reads the headers and chosen address ranges of a PE library and assembles them into a small
 * synthetic PE image. Open reads at most 64 KiB of the file start, checks the MZ and PE
 * signatures, and keeps the optional header's position and size and the section table; it refuses
 * tables that do not fit, small raw pointers and sections out of address order. Directory and
 * RestOfSection answer from the kept headers. Image clips ranges to section raw data, sorts and
 * merges them, writes new headers with the original optional header, then appends each piece as a
 * section followed by an empty one whose raw pointer is kMissing.
 */
#include "platform/common/library_file.h"

#include <algorithm>
#include <filesystem>
#include <fstream>

#include "document/fs_path.h"
#include "platform/platform.h"

namespace torv::platform {

namespace {

// The first 64 KiB: the section table must lie wholly inside it.
constexpr uint64_t kHeaderRead = 0x10000;
constexpr uint32_t kMissing = 0xF0000000u;  // a raw pointer far beyond any synthetic image
constexpr uint32_t kRawAlignment = 0x200;
// Directly after the 64-byte DOS header.
constexpr uint32_t kNt = 0x40;  // e_lfanew of the synthetic image

// Reads past the end give 0, which then fails the signature and count checks.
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
void Put16(std::vector<uint8_t>& b, uint64_t at, uint16_t v) {
  b[at] = static_cast<uint8_t>(v);
  b[at + 1] = static_cast<uint8_t>(v >> 8);
}

// clear() resets the end-of-file and fail flags of an earlier short read, without which seekg and
// read would do nothing. Success means every requested byte arrived.
bool ReadAt(std::ifstream& stream, uint64_t offset, uint8_t* out, uint64_t length) {
  stream.clear();
  stream.seekg(static_cast<std::streamoff>(offset));
  stream.read(reinterpret_cast<char*>(out), static_cast<std::streamsize>(length));
  return stream.gcount() == static_cast<std::streamsize>(length);
}

// Only regular files from 1 byte up to just under 4 GiB qualify.
std::optional<uint64_t> RegularFileSize(const std::filesystem::path& path) {
  std::error_code error;
  if (!std::filesystem::is_regular_file(path, error)) return std::nullopt;
  const auto size = std::filesystem::file_size(path, error);
  if (error || size == 0 || size >= (uint64_t{1} << 32)) return std::nullopt;
  return size;
}

}  // namespace

// A failed read or an empty file gives nothing.
std::optional<FileImage> ReadLibraryWhole(std::u16string_view path) {
  FileContents contents = ReadWholeFile(path);
  if (contents.status != ReadStatus::Ok || contents.bytes.empty()) return std::nullopt;
  return FileImage(std::move(contents.bytes));
}

std::optional<LibraryFile> LibraryFile::Open(std::u16string_view path) {
  const std::filesystem::path native = ToFsPath(path);
  const auto size = RegularFileSize(native);
  if (!size) return std::nullopt;
  std::ifstream stream(native, std::ios::binary);
  LibraryFile file;
  file.path_ = std::u16string(path);
  file.size_ = *size;
  file.head_.resize(std::min(*size, kHeaderRead));
  if (!stream || !ReadAt(stream, 0, file.head_.data(), file.head_.size())) return std::nullopt;
  const auto& h = file.head_;
  // e_lfanew is at 0x3C; the PE signature must be at that offset.
  const uint32_t nt = Get32(h, 0x3C);
  if (Get16(h, 0) != 0x5A4D || Get32(h, nt) != 0x00004550u) return std::nullopt;
  // NumberOfSections is at +6 and SizeOfOptionalHeader at +0x14; the optional header follows the
  // 4-byte signature and the 20-byte file header.
  const uint16_t count = Get16(h, uint64_t{nt} + 6);
  file.optional_ = nt + 0x18;
  file.optionalSize_ = Get16(h, uint64_t{nt} + 0x14);
  const uint64_t table = uint64_t{file.optional_} + file.optionalSize_;
  // Zero sections, an optional header over 0x1000 bytes, or a table of 40-byte entries running
  // past head_ sends the caller to a whole-file read.
  if (count == 0 || table + uint64_t{count} * 40 > h.size() || file.optionalSize_ > 0x1000) return std::nullopt;
  for (uint16_t i = 0; i < count; ++i) {
    const uint64_t at = table + uint64_t{i} * 40;
    // Fields: VirtualAddress (12), the larger of VirtualSize (8) and SizeOfRawData (16),
    // PointerToRawData (20), SizeOfRawData. VirtualSize 0x1800 with 0x2000 raw gives an extent of
    // 0x2000.
    Section s{Get32(h, at + 12), std::max(Get32(h, at + 8), Get32(h, at + 16)), Get32(h, at + 20), Get32(h, at + 16)};
    // The loader's small-pointer rule and unordered sections are the whole file's business.
    if (s.rawSize != 0 && s.raw < kRawAlignment) return std::nullopt;
    // Equal addresses pass; only a descent is refused.
    if (!file.sections_.empty() && s.va < file.sections_.back().va) return std::nullopt;
    file.sections_.push_back(s);
  }
  return file;
}

// The data directories start 0x70 into a PE32+ optional header (magic 0x20B) and 0x60 otherwise, 8
// bytes each. Reads past head_ give {0, 0}.
RvaRange LibraryFile::Directory(int index) const {
  const uint16_t magic = Get16(head_, optional_);
  const uint64_t at = uint64_t{optional_} + (magic == 0x20B ? 0x70 : 0x60) + static_cast<uint64_t>(index) * 8;
  return {Get32(head_, at), Get32(head_, at + 4)};
}

// Uses the first section holding `rva`. A section at 0x3000 with extent 0x2000, rva 0x3800 and
// limit 0x10000 gives {0x3800, 0x1800}.
std::optional<RvaRange> LibraryFile::RestOfSection(uint32_t rva, uint32_t limit) const {
  for (const auto& s : sections_) {
    if (rva >= s.va && uint64_t{rva} < uint64_t{s.va} + s.extent) {
      const uint64_t rest = uint64_t{s.va} + s.extent - rva;
      return RvaRange{rva, static_cast<uint32_t>(std::min<uint64_t>(rest, limit))};
    }
  }
  return std::nullopt;
}

std::optional<FileImage> LibraryFile::Image(std::vector<RvaRange> ranges) {
  // Clip each range to the raw data of the section that holds it.
  struct Piece {
    uint32_t rva, size;
    uint64_t offset;
  };
  std::vector<Piece> pieces;
  for (const auto& r : ranges) {
    for (const auto& s : sections_) {
      if (r.rva < s.va || uint64_t{r.rva} >= uint64_t{s.va} + s.extent) continue;
      const uint64_t into = r.rva - s.va;
      // A range that starts past its section's raw data, or past the file end, contributes
      // nothing.
      if (into >= s.rawSize || s.raw + into >= size_) break;
      // Only the section where the range starts is used, so a range is cut at that section's raw
      // end and at the file end.
      const uint64_t size = std::min<uint64_t>({r.size, s.rawSize - into, size_ - s.raw - into});
      if (size > 0) pieces.push_back({r.rva, static_cast<uint32_t>(size), s.raw + into});
      break;
    }
  }
  std::sort(pieces.begin(), pieces.end(), [](const Piece& a, const Piece& b) { return a.rva < b.rva; });
  // Merge overlaps so the synthetic sections ascend.
  std::vector<Piece> merged;
  for (const auto& p : pieces) {
    // Touching pieces merge too: a piece starting exactly at the previous end extends it.
    if (!merged.empty() && p.rva <= uint64_t{merged.back().rva} + merged.back().size) {
      Piece& last = merged.back();
      const uint64_t end = std::max<uint64_t>(uint64_t{last.rva} + last.size, uint64_t{p.rva} + p.size);
      // The merged piece is read as one stretch, so file distance must equal address distance;
      // otherwise no image is built at all.
      if (p.offset - last.offset != uint64_t{p.rva} - last.rva) return std::nullopt;  // not one stretch of the file
      last.size = static_cast<uint32_t>(end - last.rva);
    } else {
      merged.push_back(p);
    }
  }
  // Headers: MZ, e_lfanew, PE signature, file header, the original optional
  // header, then one section per piece, each followed by a missing one.
  const auto sectionCount = static_cast<uint16_t>(merged.size() * 2 + 1);
  const uint64_t table = kNt + 0x18 + uint64_t{optionalSize_};
  std::vector<uint8_t> image(table + uint64_t{sectionCount} * 40, 0);
  Put16(image, 0, 0x5A4D);
  Put32(image, 0x3C, kNt);
  Put32(image, kNt, 0x00004550u);
  Put16(image, kNt + 6, sectionCount);
  Put16(image, kNt + 0x14, optionalSize_);
  // The copy stops at the end of head_.
  std::copy_n(head_.begin() + optional_, std::min<uint64_t>(optionalSize_, head_.size() - optional_), image.begin() + kNt + 0x18);
  // The headers are padded to 0x200, so the first piece starts at an aligned raw offset.
  image.resize((image.size() + kRawAlignment - 1) / kRawAlignment * kRawAlignment, 0);
  std::ifstream stream(ToFsPath(path_), std::ios::binary);
  if (!stream) return std::nullopt;
  // Section 0 covers the addresses below the first piece: missing.
  uint64_t header = table;
  // Virtual size equals raw size, and `header` steps through the table 40 bytes at a time.
  const auto addSection = [&](uint32_t va, uint32_t raw, uint32_t rawSize) {
    Put32(image, header + 8, rawSize);
    Put32(image, header + 12, va);
    Put32(image, header + 16, rawSize);
    Put32(image, header + 20, raw);
    header += 40;
  };
  addSection(0, kMissing, 0);
  for (const auto& p : merged) {
    // Each piece is appended at the current end of the image, so its raw pointer is that size.
    const auto raw = static_cast<uint32_t>(image.size());
    image.resize(image.size() + p.size);
    if (!ReadAt(stream, p.offset, image.data() + raw, p.size)) return std::nullopt;
    addSection(p.rva, raw, p.size);
    // Addresses after a piece, up to the next section, fall in this empty section and read as
    // missing.
    addSection(p.rva + p.size, kMissing, 0);
  }
  return FileImage(std::move(image));
}

}  // namespace torv::platform
