#include "document/file_image.h"

#include <algorithm>
#include <utility>

#include "document/section_index.h"

namespace torv {

namespace {
uint64_t PageRounded(uint64_t size) { return (size + kPageSize - 1) / kPageSize * kPageSize; }
}  // namespace

FileImage::FileImage(std::vector<uint8_t> bytes) : size_(static_cast<uint32_t>(bytes.size())) {
  if (bytes.empty()) return;
  bytes.resize(PageRounded(bytes.size()), 0);
  owned_ = std::move(bytes);
  data_ = owned_.data();
  padded_ = owned_.size();
}

FileImage::FileImage(platform::MappedFile mapped) {
  if (!mapped.mapping || mapped.bytes.empty()) return;
  mapping_ = std::move(mapped.mapping);
  data_ = mapped.bytes.data();
  size_ = static_cast<uint32_t>(mapped.bytes.size());
  padded_ = PageRounded(size_);
}

FileImage::FileImage(const FileImage& other) { CopyFrom(other); }

FileImage& FileImage::operator=(const FileImage& other) {
  if (this != &other) CopyFrom(other);
  return *this;
}

FileImage::FileImage(FileImage&& other) noexcept { *this = std::move(other); }

FileImage& FileImage::operator=(FileImage&& other) noexcept {
  if (this == &other) return *this;
  owned_ = std::move(other.owned_);
  mapping_ = std::move(other.mapping_);
  sectionIndex_ = std::move(other.sectionIndex_);
  data_ = std::exchange(other.data_, nullptr);
  padded_ = std::exchange(other.padded_, 0);
  size_ = std::exchange(other.size_, 0);
  is64 = other.is64;
  imageBase = other.imageBase;
  machine = other.machine;
  isDriver = other.isDriver;
  return *this;
}

void FileImage::CopyFrom(const FileImage& other) {
  owned_.assign(other.data_, other.data_ + other.padded_);
  mapping_.reset();
  data_ = owned_.empty() ? nullptr : owned_.data();
  padded_ = other.padded_;
  size_ = other.size_;
  sectionIndex_ = other.sectionIndex_;
  is64 = other.is64;
  imageBase = other.imageBase;
  machine = other.machine;
  isDriver = other.isDriver;
}

bool FileImage::MapsFile(std::u16string_view path) const {
  return mapping_ && platform::MapsFile(*mapping_, path);
}

void FileImage::HoldInMemory() {
  if (!mapping_) return;
  owned_.assign(data_, data_ + padded_);
  data_ = owned_.data();
  mapping_.reset();
}

bool FileImage::PagesLost() const { return mapping_ && platform::PagesLost(*mapping_); }

bool FileImage::SafeRange(uint64_t offset, uint64_t length) const {
  if (length == 0) return true;
  const uint64_t end = padded_;
  return offset <= end && length <= end - offset;
}

bool FileImage::InFile(uint64_t offset, uint64_t length) const {
  return offset <= size_ && length <= size_ - offset;
}

std::span<const uint8_t> FileImage::Bytes(uint64_t offset, uint64_t length) const {
  if (length == 0 || !SafeRange(offset, length)) return {};
  return {data_ + offset, static_cast<size_t>(length)};
}

bool FileImage::WriteLE(uint64_t offset, unsigned width, uint64_t value) {
  if (width == 0 || width > 8 || !InFile(offset, width)) return false;
  for (unsigned i = 0; i < width; ++i) data_[offset + i] = static_cast<uint8_t>(value >> (8 * i));
  sectionIndex_.reset();
  return true;
}

bool FileImage::WriteBytes(uint64_t offset, std::span<const uint8_t> bytes) {
  if (!InFile(offset, bytes.size())) return false;
  std::copy(bytes.begin(), bytes.end(), data_ + offset);
  if (!bytes.empty()) sectionIndex_.reset();
  return true;
}

// Built lazily from a const FileImage: like every use of the FileImage this
// happens on the user-interface thread only.
const SectionAddressIndex& FileImage::SectionIndex(uint64_t sectionTable, uint64_t last) const {
  if (!sectionIndex_ || sectionIndex_->SectionTable() != sectionTable || !sectionIndex_->Covers(last))
    sectionIndex_ = std::make_shared<const SectionAddressIndex>(SectionAddressIndex::Build(*this, sectionTable, last + 1));
  return *sectionIndex_;
}

std::optional<HeaderLayout> LocateHeaders(const FileImage& image) {
  const auto lfanew = image.Read<uint32_t>(0x3C);
  if (!lfanew) return std::nullopt;
  const int64_t nt = static_cast<int32_t>(*lfanew);
  if (nt < 0) return std::nullopt;
  const uint64_t ntu = static_cast<uint64_t>(nt);
  HeaderLayout layout;
  layout.ntHeaders = nt;
  layout.sectionTable = ntu + 0x18 + image.U16(ntu + 0x14);
  layout.numberOfSections = image.U16(ntu + 6);
  const bool pe32plus = image.U16(ntu + 0x18) == 0x20B;
  layout.dataDirectories = ntu + (pe32plus ? 0x88 : 0x78);
  layout.dataDirectoryCountOffset = ntu + (pe32plus ? 0x84 : 0x74);
  return layout;
}

bool NtHeadersReadable(const FileImage& image) {
  const auto layout = LocateHeaders(image);
  if (!layout) return false;
  const auto nt = static_cast<uint64_t>(layout->ntHeaders);
  if (!image.SafeRange(nt, kNtHeaders32Size)) return false;
  return !image.is64 || image.SafeRange(nt, kNtHeaders64Size);
}

std::optional<uint32_t> SectionIndexOfRva(const FileImage& image, const HeaderLayout& layout, uint32_t rva,
                                          uint32_t last) {
  return image.SectionIndex(layout.sectionTable, last).Find(rva, last);
}

uint32_t LoaderRawStart(uint32_t pointerToRawData, std::optional<uint32_t> fileAlignment, bool severalSections) {
  if (fileAlignment && *fileAlignment >= 0x200) return pointerToRawData & ~0x1FFu;
  if (severalSections && pointerToRawData < 0x200) return 0;
  return pointerToRawData;
}

// Steps, in the loader's order:
//  - below 0x1000 the address is a header offset and comes back unchanged;
//  - the section whose address interval [VA(i), VA(i+1)) holds rva, else the
//    last one (with one section, that one);
//  - its raw pointer rounded down to a multiple of 0x200 when FileAlignment
//    is at least 0x200, as the loader maps it, one section or many (packers
//    set unaligned raw pointers to mislead readers that take them as they
//    stand); with a smaller FileAlignment a raw pointer below 512 counts as 0
//    when there are several sections and is taken as it stands when there
//    is one;
//  - 32-bit wrapping arithmetic; a read outside the buffer gives Size() + 1.
// The section count minus one is taken in 16 bits, so 0 sections walks 65535
// headers, exactly as the loader's reader would; that walk is bounded.
uint64_t RvaToOffset(const FileImage& image, uint32_t rva) {
  if (rva < 0x1000) return rva;
  const uint64_t fault = static_cast<uint64_t>(image.Size()) + 1;
  const auto layout = LocateHeaders(image);
  if (!layout) return fault;
  const uint16_t last = static_cast<uint16_t>(layout->numberOfSections - 1);
  const auto index = SectionIndexOfRva(image, *layout, rva, last);
  if (!index) return fault;
  const uint64_t header = layout->sectionTable + uint64_t{*index} * kSectionHeaderSize;
  const auto va = image.Read<uint32_t>(header + 0x0C);
  const auto raw = image.Read<uint32_t>(header + 0x14);
  if (!va || !raw) return fault;
  const auto fileAlignment = image.Read<uint32_t>(static_cast<uint64_t>(layout->ntHeaders) + 0x3C);
  const uint32_t start = LoaderRawStart(*raw, fileAlignment, last != 0);
  return static_cast<uint32_t>(start - *va + rva);
}

}  // namespace torv
