// The FileImage: the whole opened file in one zero-padded, page-granular
// buffer, plus the header facts derived at open. The buffer is either the
// file mapped copy-on-write (pages read when first touched, writes private
// until saved) or bytes held in memory. Every read of file data goes through
// the checked accessors here; offsets are 64-bit so that adding two 32-bit
// file values can never wrap.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/file_map.h"

namespace torv {

inline constexpr uint64_t kPageSize = 4096;
inline constexpr uint32_t kNtHeaders32Size = 248;  // signature + file header + PE32 optional header
inline constexpr uint32_t kNtHeaders64Size = 264;
inline constexpr uint32_t kSectionHeaderSize = 40;

class SectionAddressIndex;

class FileImage {
 public:
  FileImage() = default;
  // Takes the file's bytes; pads them with zeros to the next page boundary.
  explicit FileImage(std::vector<uint8_t> bytes);
  // Takes a mapped file (the system pads its last page with zeros); a file
  // that was not mapped gives an empty image.
  explicit FileImage(platform::MappedFile mapped);
  // A copy holds its own bytes in memory, so that writes to one never show
  // in the other.
  FileImage(const FileImage& other);
  FileImage& operator=(const FileImage& other);
  // A moved-from image is empty.
  FileImage(FileImage&& other) noexcept;
  FileImage& operator=(FileImage&& other) noexcept;

  bool Loaded() const { return padded_ != 0; }
  // Length of the file in bytes (what was read from disk).
  uint32_t Size() const { return size_; }
  // Length of the readable buffer: Size() rounded up to whole pages.
  uint64_t PaddedSize() const { return padded_; }

  // True while the bytes are a view of the file at `path`.
  bool MapsFile(std::u16string_view path) const;
  // Copies a mapped file's bytes, edits included, into memory and lets the
  // file go. The bytes move: spans taken before are no longer valid.
  void HoldInMemory();
  // True once a page of the mapped file could not be read any more (another
  // program cut the file short): those bytes read as zeros.
  bool PagesLost() const;

  // True when [offset, offset + length) lies inside the page-padded buffer.
  // A zero length is always readable; nothing is readable without a file.
  bool SafeRange(uint64_t offset, uint64_t length) const;
  // The same test against the file's true extent.
  bool InFile(uint64_t offset, uint64_t length) const;

  template <typename T>
  std::optional<T> Read(uint64_t offset) const {
    if (!SafeRange(offset, sizeof(T)) || !Loaded()) return std::nullopt;
    T value = 0;
    for (size_t i = 0; i < sizeof(T); ++i)
      value = static_cast<T>(value | (static_cast<T>(data_[offset + i]) << (8 * i)));
    return value;
  }
  // Little-endian reads that yield 0 outside the buffer; for fields of a
  // structure whose range was already tested.
  uint8_t U8(uint64_t offset) const { return Read<uint8_t>(offset).value_or(0); }
  uint16_t U16(uint64_t offset) const { return Read<uint16_t>(offset).value_or(0); }
  uint32_t U32(uint64_t offset) const { return Read<uint32_t>(offset).value_or(0); }
  uint64_t U64(uint64_t offset) const { return Read<uint64_t>(offset).value_or(0); }
  // The bytes of a range, or an empty span when it is not readable.
  std::span<const uint8_t> Bytes(uint64_t offset, uint64_t length) const;
  // The whole file (without padding).
  std::span<const uint8_t> FileBytes() const { return {data_, size_}; }

  // Writes `width` bytes (1..8) of value little-endian; false when outside the file.
  // Every write drops the section address index.
  bool WriteLE(uint64_t offset, unsigned width, uint64_t value);
  bool WriteBytes(uint64_t offset, std::span<const uint8_t> bytes);

  // The address index of the section table at `sectionTable` that answers for
  // sections 0..last; built on first use, kept until the bytes change.
  const SectionAddressIndex& SectionIndex(uint64_t sectionTable, uint64_t last) const;

  // Header facts derived by the tree builder.
  bool is64 = false;
  uint64_t imageBase = 0;
  uint16_t machine = 0;
  bool isDriver = false;

 private:
  void CopyFrom(const FileImage& other);

  std::vector<uint8_t> owned_;                      // the bytes when held in memory
  std::shared_ptr<platform::FileMapping> mapping_;  // the view when mapped
  uint8_t* data_ = nullptr;                         // owned_.data() or the view
  uint64_t padded_ = 0;
  uint32_t size_ = 0;
  // Derived from the bytes alone; shared between copies, never changed once built.
  mutable std::shared_ptr<const SectionAddressIndex> sectionIndex_;
};

// Opens a file as a FileImage: mapped copy-on-write where the system maps it,
// read into memory otherwise (an empty file, a device, no address space
// left). `image` is replaced on Ok only; an empty file gives Ok and an empty
// image.
platform::ReadStatus OpenFileImage(std::u16string_view path, FileImage& image);

// Writes `length` bytes of the image from `offset` to `path` through a
// temporary file that replaces `path` once it is written whole, so the bytes
// written are those of the view even when `path` is the mapped file itself.
// Where the system will not replace a mapped file, an image that maps `path`
// first takes its bytes into memory (HoldInMemory).
platform::WriteStatus SaveImageBytes(FileImage& image, std::u16string_view path, uint64_t offset, uint64_t length);

// Where the headers lie, recomputed from the bytes on every call.
struct HeaderLayout {
  int64_t ntHeaders = 0;      // e_lfanew (signed, as the loader reads it)
  uint64_t sectionTable = 0;  // ntHeaders + 0x18 + SizeOfOptionalHeader
  uint16_t numberOfSections = 0;
  uint64_t dataDirectories = 0;  // first directory entry
  uint64_t dataDirectoryCountOffset = 0;
};
// Nothing when e_lfanew is unreadable or negative.
std::optional<HeaderLayout> LocateHeaders(const FileImage& image);
// The NT headers offset when they are readable for the bitness of the file
// (248 bytes, and 264 for PE32+): the header gate of the node dispatch.
bool NtHeadersReadable(const FileImage& image);

// The section among 0..last whose address interval [VirtualAddress(i),
// VirtualAddress(i + 1)) holds rva (the lowest such i), else `last`; nothing
// when a section header on the way cannot be read. Sections are taken to be
// in ascending order. Answered from the FileImage's section address index.
std::optional<uint32_t> SectionIndexOfRva(const FileImage& image, const HeaderLayout& layout, uint32_t rva,
                                          uint32_t last);

// Where the loader reads a section's raw data from: PointerToRawData rounded
// down to a multiple of 0x200 when FileAlignment is at least 0x200; with a
// smaller (or unreadable) FileAlignment a pointer below 512 counts as 0 when
// the file has several sections, and stands as it is when it has one.
uint32_t LoaderRawStart(uint32_t pointerToRawData, std::optional<uint32_t> fileAlignment, bool severalSections);

// Relative virtual address to file offset, the loader's way (see file_image.cpp).
// A result greater than Size() means the address is not in the file.
uint64_t RvaToOffset(const FileImage& image, uint32_t rva);

}  // namespace torv
