// Walking the resource directory: the root, its type entries, the name
// directories under them and the first language of each name. Every read
// goes through the FileImage's checked reader and must lie in the file.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace torv {

class FileImage;

// Address and size of a data directory (0..15) as the optional header states
// them; nothing when the headers cannot be read.
struct DirectorySlot {
  uint32_t rva = 0;
  uint32_t size = 0;
};
std::optional<DirectorySlot> ReadDirectorySlot(const FileImage& image, int index);

inline constexpr uint32_t kResourceDirectorySize = 16;
inline constexpr uint32_t kResourceEntrySize = 8;
inline constexpr uint32_t kResourceDataEntrySize = 16;
inline constexpr uint32_t kHighBit = 0x80000000u;
inline constexpr size_t kResourceNameCapacity = 1023;

// An 8-byte directory entry and where it lies.
struct ResourceEntry {
  uint64_t offset = 0;      // file offset of the entry
  uint32_t name = 0;        // bit 31: offset of a name string; else the ID in bits 0..15
  uint32_t offsetToData = 0;// bit 31: offset of a subdirectory
  bool Named() const { return (name & kHighBit) != 0; }
  uint16_t Id() const { return static_cast<uint16_t>(name); }
};

// The resource directory as the views walk it: every offset inside it is
// taken from the root's file offset.
class ResourceTree {
 public:
  // The root at RvaToOffset(data directory 2); nothing when its 16 bytes do
  // not lie in the file.
  static std::optional<ResourceTree> Open(const FileImage& image);

  uint64_t Root() const { return root_; }
  // NumberOfNamedEntries + NumberOfIdEntries of the directory at `directory`.
  uint32_t EntryCount(uint64_t directory) const;
  // Entry `index` of a directory, when its 8 bytes lie in the file.
  std::optional<ResourceEntry> Entry(uint64_t directory, uint32_t index) const;
  // The directory or data entry an offset field points to (bit 31 masked).
  uint64_t Target(uint32_t offsetField) const { return root_ + (offsetField & ~kHighBit); }

  // The name string of a named entry, its characters as stored, at most
  // `capacity`; nothing when the length word is not in the file. Characters
  // beyond the file end the text.
  std::optional<std::u16string> Name(const ResourceEntry& entry, size_t capacity) const;

  // The type entry a type node's label names ("3) RT_ICON" names entry 2):
  // the number before the first ")" within the first 9 characters.
  std::optional<ResourceEntry> TypeOfLabel(std::u16string_view label) const;
  // File offset of the data entry of a name entry: the language directory's
  // first entry, whose OffsetToData is taken from the root without masking.
  // Nothing when that entry or the 16-byte data entry is not in the file.
  std::optional<uint64_t> FirstDataEntry(const ResourceEntry& nameEntry) const;
  // The first entry of the language directory of a name entry.
  std::optional<ResourceEntry> FirstLanguage(const ResourceEntry& nameEntry) const;

  // Entry `index` of the name directory of the type a type node's label
  // names, with its first language's ID and its data entry.
  struct LabelledEntry {
    ResourceEntry type;
    ResourceEntry name;
    uint16_t language = 0;
    uint64_t dataEntry = 0;
  };
  std::optional<LabelledEntry> EntryOfLabel(std::u16string_view label, int64_t index) const;
  // The data entries of the entries named by ID under the first type entry
  // with ID `type`, by ID (the first entry of an ID counts). One walk.
  std::map<uint16_t, uint64_t> DataEntriesById(uint16_t type) const;

 private:
  explicit ResourceTree(const FileImage& image, uint64_t root) : image_(&image), root_(root) {}
  const FileImage* image_;
  uint64_t root_;
};

// A data entry's fields and the part of its bytes that lies in the file.
struct ResourceData {
  uint32_t offsetToData = 0;  // an RVA
  uint32_t size = 0;
  uint32_t codePage = 0;
  uint32_t reserved = 0;
  uint64_t fileOffset = 0;              // RvaToOffset(offsetToData)
  std::span<const uint8_t> bytes;       // at most `size` bytes, never past the file
};
ResourceData ReadResourceData(const FileImage& image, uint64_t dataEntry);

// The number a type node's label starts with, or nothing.
std::optional<uint32_t> TypeNumberOfLabel(std::u16string_view label);

}  // namespace torv
