// The section that holds an RVA is found the way RvaToOffset finds it: by the
// interval [VirtualAddress(i), VirtualAddress(i + 1)), the last section
// taking everything no interval holds. Addresses in the first page belong to
// section 0 (the headers lie before it) and get no position suffix.
#include "views/headers/section_text.h"

#include "document/file_image.h"
#include "document/text.h"

namespace torv {

namespace {

constexpr uint32_t kReadable = 0x40000000;
constexpr uint32_t kWritable = 0x80000000;
constexpr uint32_t kExecutable = 0x20000000;

std::optional<std::u16string> NameAndLetters(const FileImage& image, uint64_t header) {
  const auto name = image.Bytes(header, 8);
  const auto characteristics = image.Read<uint32_t>(header + 0x24);
  if (name.empty() || !characteristics) return std::nullopt;
  std::u16string letters;
  if (*characteristics & kReadable) letters += u'R';
  if (*characteristics & kWritable) letters += u'W';
  if (*characteristics & kExecutable) letters += u'X';
  std::u16string text = WidenUntilNul(name);
  if (!letters.empty()) text += u" [" + letters + u"]";
  return text;
}

}  // namespace

std::optional<std::u16string> TryRvaSectionText(const FileImage& image, uint32_t rva) {
  const auto layout = LocateHeaders(image);
  if (!layout || layout->numberOfSections == 0) return std::nullopt;
  const auto header = [&](uint32_t i) { return layout->sectionTable + uint64_t{i} * kSectionHeaderSize; };
  if (rva < 0x1000) return NameAndLetters(image, header(0));

  const uint32_t last = layout->numberOfSections - 1u;
  const auto index = SectionIndexOfRva(image, *layout, rva, last);
  if (!index) return std::nullopt;
  const uint32_t i = *index;
  auto text = NameAndLetters(image, header(i));
  if (!text) return std::nullopt;
  if (i == 0) return *text + u" (First section)";
  if (i == last) return *text + u" (Last section)";
  return *text + u" (#" + DecU(uint64_t{i} + 1) + u" section)";
}

std::u16string RvaSectionText(const FileImage& image, uint32_t rva) {
  return TryRvaSectionText(image, rva).value_or(std::u16string());
}

}  // namespace torv
