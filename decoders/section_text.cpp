// The section that holds an RVA is found the way RvaToOffset finds it: by the
// interval [VirtualAddress(i), VirtualAddress(i + 1)), the last section
// taking everything no interval holds. Addresses in the first page belong to
// section 0 (the headers lie before it) and get no position suffix.
#include "decoders/section_text.h"

#include <algorithm>

#include "document/file_image.h"
#include "document/text.h"

namespace torv {

namespace {

constexpr uint32_t kReadable = 0x40000000;
constexpr uint32_t kWritable = 0x80000000;
constexpr uint32_t kExecutable = 0x20000000;

// Appends "name [RWX]" and returns true, or returns false when the header
// cannot be read.
bool AppendNameAndLetters(std::u16string& out, const FileImage& image, uint64_t header) {
  const auto name = image.Bytes(header, 8);
  const auto characteristics = image.Read<uint32_t>(header + 0x24);
  if (name.empty() || !characteristics) return false;
  for (uint8_t c : name) {
    if (c == 0) break;
    out.push_back(static_cast<char16_t>(c));
  }
  const uint32_t flags = *characteristics;
  if (!(flags & (kReadable | kWritable | kExecutable))) return true;
  out.append(u" [");
  if (flags & kReadable) out.push_back(u'R');
  if (flags & kWritable) out.push_back(u'W');
  if (flags & kExecutable) out.push_back(u'X');
  out.push_back(u']');
  return true;
}

}  // namespace

SectionNamer::SectionNamer(const FileImage& image) : image_(image), layout_(LocateHeaders(image)) {}

bool SectionNamer::AppendName(std::u16string& out, uint32_t index) {
  for (size_t i = 0; i < rememberedCount_; ++i) {
    const Remembered& known = remembered_[i];
    if (known.index != index) continue;
    if (known.readable) out.append(known.name);
    return known.readable;
  }
  Remembered& slot = remembered_[nextSlot_];
  nextSlot_ = (nextSlot_ + 1) % remembered_.size();
  rememberedCount_ = std::min(rememberedCount_ + 1, remembered_.size());
  slot.index = index;
  slot.name.clear();
  slot.readable = AppendNameAndLetters(slot.name, image_, layout_->sectionTable + uint64_t{index} * kSectionHeaderSize);
  if (slot.readable) out.append(slot.name);
  return slot.readable;
}

bool SectionNamer::Append(std::u16string& out, uint32_t rva) {
  if (!layout_ || layout_->numberOfSections == 0) return false;
  if (rva < 0x1000) return AppendName(out, 0);
  const uint32_t last = layout_->numberOfSections - 1u;
  const auto index = SectionIndexOfRva(image_, *layout_, rva, last);
  if (!index) return false;
  const uint32_t i = *index;
  if (!AppendName(out, i)) return false;
  if (i == 0) {
    out.append(u" (First section)");
  } else if (i == last) {
    out.append(u" (Last section)");
  } else {
    out.append(u" (#");
    AppendDecU(out, uint64_t{i} + 1);
    out.append(u" section)");
  }
  return true;
}

void SectionNamer::AppendAddress(std::u16string& out, uint32_t rva, int digits) {
  AppendHex(out, rva, digits);
  out.append(u"  -  ");
  Append(out, rva);
}

std::optional<std::u16string> TryRvaSectionText(const FileImage& image, uint32_t rva) {
  std::u16string text;
  if (!SectionNamer(image).Append(text, rva)) return std::nullopt;
  return text;
}

std::u16string RvaSectionText(const FileImage& image, uint32_t rva) {
  std::u16string text;
  SectionNamer(image).Append(text, rva);
  return text;
}

}  // namespace torv
