/*
 * Finds the PE resource directory through data-directory slot 2 and walks its type, name and
 * language levels by file offset. Open must succeed before any member is used. Entry and
 * EntryCount read directory headers and fixed-size entries, and Target turns an entry field into a
 * file offset. Label lookups take a label's leading number as a 1-based position among root
 * entries, pick a name entry by index and follow only its first language. ReadResourceData then
 * reads the data entry and clips its bytes to the file.
 */
#include "decoders/resource_walk.h"

#include <algorithm>

#include "decoders/entropy.h"
#include "document/file_image.h"

namespace torv {

namespace {
// Reading at most nine digits keeps the value below 10^9. For example, "12abc" gives 12, while
// "abc" gives no number.
constexpr size_t kLabelNumberDigits = 9;
// The offset inside a language directory of the first entry's OffsetToData: the directory header
// plus the entry's 4-byte name or ID field.
constexpr uint64_t kLanguageDataField = kResourceDirectorySize + 4;  // OffsetToData of the first entry
}  // namespace

// Only slots 0..15 are accepted. Each slot is 8 bytes, an RVA then a size, and both reads must
// succeed.
std::optional<DirectorySlot> ReadDirectorySlot(const FileImage& image, int index) {
  const auto layout = LocateHeaders(image);
  if (!layout || index < 0 || index > 15) return std::nullopt;
  const uint64_t slot = layout->dataDirectories + uint64_t(index) * 8;
  const auto rva = image.Read<uint32_t>(slot);
  const auto size = image.Read<uint32_t>(slot + 4);
  if (!rva || !size) return std::nullopt;
  return DirectorySlot{*rva, *size};
}

std::optional<ResourceTree> ResourceTree::Open(const FileImage& image) {
  const auto slot = ReadDirectorySlot(image, 2);
  if (!slot) return std::nullopt;
  const uint64_t root = RvaToOffset(image, slot->rva);
  if (!image.InFile(root, kResourceDirectorySize)) return std::nullopt;
  return ResourceTree(image, root);
}

uint32_t ResourceTree::EntryCount(uint64_t directory) const {
  // The named-entry count at +12 plus the ID-entry count at +14, summed in 32 bits so two counts
  // of 65535 do not wrap. For example, 3 named and 5 ID entries give 8.
  return uint32_t{image_->U16(directory + 12)} + image_->U16(directory + 14);
}

std::optional<ResourceEntry> ResourceTree::Entry(uint64_t directory, uint32_t index) const {
  // Entries start right after the directory header. For example, index 2 is at directory +
  // kResourceDirectorySize + 2·kResourceEntrySize.
  const uint64_t offset = directory + kResourceDirectorySize + uint64_t{index} * kResourceEntrySize;
  if (!image_->InFile(offset, kResourceEntrySize)) return std::nullopt;
  return ResourceEntry{offset, image_->U32(offset), image_->U32(offset + 4)};
}

std::optional<std::u16string> ResourceTree::Name(const ResourceEntry& entry, size_t capacity) const {
  const uint64_t at = Target(entry.name);
  if (!image_->InFile(at, 2)) return std::nullopt;
  // The characters the file holds, at most the stored length and `capacity`,
  // read as one span.
  const uint64_t inFile = (image_->Size() - (at + 2)) / 2;
  // For example, a stored length of 10, a capacity of 64 and 4 bytes left after the length field
  // give inFile 2, so 2 characters are read.
  const size_t length = static_cast<size_t>(std::min<uint64_t>({image_->U16(at), capacity, inFile}));
  const auto bytes = image_->Bytes(at + 2, uint64_t{length} * 2);
  std::u16string text(bytes.size() / 2, u'\0');
  for (size_t i = 0; i < text.size(); ++i)
    text[i] = static_cast<char16_t>(bytes[2 * i] | (bytes[2 * i + 1] << 8));
  return text;
}

std::optional<uint32_t> TypeNumberOfLabel(std::u16string_view label) {
  uint64_t number = 0;
  bool digits = false;
  for (size_t i = 0; i < label.size() && i < kLabelNumberDigits; ++i) {
    const char16_t c = label[i];
    if (c < u'0' || c > u'9') break;
    number = number * 10 + static_cast<uint64_t>(c - u'0');
    digits = true;
  }
  if (!digits || number > UINT32_MAX) return std::nullopt;
  return static_cast<uint32_t>(number);
}

std::optional<ResourceEntry> ResourceTree::TypeOfLabel(std::u16string_view label) const {
  const auto number = TypeNumberOfLabel(label);
  // Type nodes are numbered from 1 in the root's entry order.
  if (!number || *number == 0 || *number > EntryCount(root_)) return std::nullopt;
  // Label "3" selects root entry index 2.
  return Entry(root_, *number - 1);
}

std::optional<ResourceEntry> ResourceTree::FirstLanguage(const ResourceEntry& nameEntry) const {
  return Entry(Target(nameEntry.offsetToData), 0);
}

std::optional<uint64_t> ResourceTree::FirstDataEntry(const ResourceEntry& nameEntry) const {
  const uint64_t languages = Target(nameEntry.offsetToData);
  const auto field = image_->Read<uint32_t>(languages + kLanguageDataField);
  if (!field || !image_->InFile(languages + kLanguageDataField, 4)) return std::nullopt;
  const uint64_t dataEntry = root_ + *field;  // not masked: a subdirectory here is no data entry
  // The whole data entry must lie in the file, not only the field that points at it.
  if (!image_->InFile(dataEntry, kResourceDataEntrySize)) return std::nullopt;
  return dataEntry;
}

std::optional<ResourceTree::LabelledEntry> ResourceTree::EntryOfLabel(std::u16string_view label,
                                                                      int64_t index) const {
  const auto type = TypeOfLabel(label);
  if (!type || index < 0) return std::nullopt;
  const uint64_t names = Target(type->offsetToData);
  if (static_cast<uint64_t>(index) >= EntryCount(names)) return std::nullopt;
  const auto name = Entry(names, static_cast<uint32_t>(index));
  if (!name) return std::nullopt;
  const auto language = FirstLanguage(*name);
  const auto dataEntry = FirstDataEntry(*name);
  if (!language || !dataEntry) return std::nullopt;
  // The result requires both the first language entry and its data entry; failing either gives
  // nullopt even when the name entry exists.
  return LabelledEntry{*type, *name, language->Id(), *dataEntry};
}

// Only the first root entry whose numeric ID matches is searched, since the loop breaks after it.
// Named entries are skipped, a repeated ID keeps its first data entry, and names whose data entry
// is unreadable are left out.
std::map<uint16_t, uint64_t> ResourceTree::DataEntriesById(uint16_t type) const {
  std::map<uint16_t, uint64_t> found;
  const uint32_t types = EntryCount(root_);
  for (uint32_t t = 0; t < types; ++t) {
    const auto entry = Entry(root_, t);
    if (!entry) break;
    if (entry->Named() || entry->Id() != type) continue;
    const uint64_t names = Target(entry->offsetToData);
    const uint32_t count = EntryCount(names);
    for (uint32_t n = 0; n < count; ++n) {
      const auto name = Entry(names, n);
      if (!name) break;
      if (name->Named() || found.count(name->Id())) continue;
      if (const auto data = FirstDataEntry(*name)) found.emplace(name->Id(), *data);
    }
    break;
  }
  return found;
}

ResourceData ReadResourceData(const FileImage& image, uint64_t dataEntry) {
  ResourceData data;
  data.offsetToData = image.U32(dataEntry);
  data.size = image.U32(dataEntry + 4);
  data.codePage = image.U32(dataEntry + 8);
  data.reserved = image.U32(dataEntry + 12);
  // OffsetToData is an RVA, so it is converted before use. FilePart may return fewer bytes than
  // size when the data runs past the file's end.
  data.fileOffset = RvaToOffset(image, data.offsetToData);
  data.bytes = FilePart(image, data.fileOffset, data.size);
  return data;
}

}  // namespace torv
