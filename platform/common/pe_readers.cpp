/*
 * Answers two questions from a FileImage: the export names by ordinal, and the FileDescription
 * string of the version resource. DirectoryRva finds a data directory through the MZ and PE
 * headers. FindEntry walks the resource directory levels type, name and language down to the data
 * entry that FindVersionData returns. VersionReader walks the nested version blocks, each with its
 * length, value length, type, key, aligned value and aligned children. With a `complete` pointer,
 * both readers clear it whenever a needed byte was absent or lay below RVA 0x1000, which a partial
 * image from LibraryFile does not hold.
 */
#include "platform/common/pe_readers.h"

#include <array>

#include "document/file_image.h"

namespace torv::platform {

namespace {

// Length caps: export names at 511 characters, descriptions at 1023, version keys at 64.
constexpr size_t kOrdinalNameCapacity = 511;
constexpr size_t kDescriptionCapacity = 1023;
constexpr size_t kVersionKeyCapacity = 64;
constexpr uint32_t kRtVersion = 16;
constexpr uint32_t kVsVersionInfo = 1;

// Directory entry `index` (0..15) of a PE image: its RVA, or nothing without
// MZ and PE signatures or with an optional-header magic we do not know.
std::optional<uint32_t> DirectoryRva(const FileImage& image, int index) {
  if (image.U16(0) != 0x5A4D) return std::nullopt;
  const auto lfanew = image.Read<uint32_t>(0x3C);
  if (!lfanew || image.Read<uint32_t>(*lfanew) != 0x00004550u) return std::nullopt;
  const uint16_t magic = image.U16(uint64_t{*lfanew} + 0x18);
  if (magic != 0x10B && magic != 0x20B) return std::nullopt;
  // Directories start 0x78 (PE32) or 0x88 (PE32+) past e_lfanew: the 4-byte signature, the 20-byte
  // file header, then 0x60 or 0x70 bytes of optional header.
  const uint64_t first = uint64_t{*lfanew} + (magic == 0x20B ? 0x88 : 0x78);
  const auto rva = image.Read<uint32_t>(first + static_cast<uint64_t>(index) * 8);
  // An RVA of 0 means the directory is absent.
  if (!rva || *rva == 0) return std::nullopt;
  return rva;
}

// 8-bit text up to its zero byte, cut at `capacity`; nothing when it runs off the buffer.
std::optional<std::u16string> ReadCText(const FileImage& image, uint64_t offset, size_t capacity) {
  std::u16string text;
  for (size_t i = 0;; ++i) {
    const auto byte = image.Read<uint8_t>(offset + i);
    if (!byte) return std::nullopt;
    if (*byte == 0 || text.size() == capacity) return text;
    text.push_back(static_cast<char16_t>(*byte));
  }
}

// UTF-16 text up to its zero unit or `end`, cut at `capacity`.
std::u16string ReadWideText(const FileImage& image, uint64_t offset, uint64_t end, size_t capacity) {
  std::u16string text;
  for (uint64_t at = offset; at + 2 <= end && text.size() < capacity; at += 2) {
    const auto unit = image.Read<uint16_t>(at);
    if (!unit || *unit == 0) break;
    text.push_back(static_cast<char16_t>(*unit));
  }
  return text;
}

char16_t AsciiLower(char16_t c) { return c >= u'A' && c <= u'Z' ? static_cast<char16_t>(c + 32) : c; }

// Only A to Z are folded, so keys compare case-insensitively in ASCII alone.
bool SameKey(std::u16string_view a, std::u16string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (AsciiLower(a[i]) != AsciiLower(b[i])) return false;
  return true;
}

// ---- resource directory ----------------------------------------------------

struct ResourceEntry {
  uint32_t name = 0;
  uint32_t target = 0;  // high bit: a subdirectory
};

// The entry with numeric id `id` (or the first entry when id is nothing).
std::optional<ResourceEntry> FindEntry(const FileImage& image, uint64_t directory, std::optional<uint32_t> id) {
  const auto named = image.Read<uint16_t>(directory + 12);
  const auto ids = image.Read<uint16_t>(directory + 14);
  if (!named || !ids) return std::nullopt;
  const uint32_t count = uint32_t{*named} + *ids;
  for (uint32_t i = 0; i < count; ++i) {
    const uint64_t at = directory + 16 + uint64_t{i} * 8;
    const auto name = image.Read<uint32_t>(at);
    const auto target = image.Read<uint32_t>(at + 4);
    if (!name || !target) return std::nullopt;
    if (!id || ((*name & 0x80000000u) == 0 && *name == *id)) return ResourceEntry{*name, *target};
  }
  return std::nullopt;
}

}  // namespace

// The data entry of the version resource (type 16, id 1 or else the first, first language).
std::optional<VersionData> FindVersionData(const FileImage& image) {
  const auto rootRva = DirectoryRva(image, 2);
  if (!rootRva) return std::nullopt;
  const uint64_t root = RvaToOffset(image, *rootRva);
  const auto type = FindEntry(image, root, kRtVersion);
  // The type level must lead to a subdirectory; its low 31 bits are an offset from the root.
  if (!type || (type->target & 0x80000000u) == 0) return std::nullopt;
  const uint64_t names = root + (type->target & 0x7FFFFFFFu);
  auto name = FindEntry(image, names, kVsVersionInfo);
  // Without ID 1, the first name entry is used.
  if (!name) name = FindEntry(image, names, std::nullopt);
  if (!name || (name->target & 0x80000000u) == 0) return std::nullopt;
  const auto language = FindEntry(image, root + (name->target & 0x7FFFFFFFu), std::nullopt);
  // The language entry must be a leaf: the offset of the data entry, which holds the RVA and then
  // the size.
  if (!language || (language->target & 0x80000000u) != 0) return std::nullopt;
  const uint64_t dataEntry = root + language->target;
  const auto rva = image.Read<uint32_t>(dataEntry);
  const auto size = image.Read<uint32_t>(dataEntry + 4);
  if (!rva || !size) return std::nullopt;
  return VersionData{*rva, *size};
}

namespace {

struct Span64 {
  uint64_t offset = 0;
  uint64_t size = 0;
};

std::optional<Span64> VersionResource(const FileImage& image, bool* complete) {
  const auto data = FindVersionData(image);
  if (!data) return std::nullopt;
  const uint64_t offset = RvaToOffset(image, data->rva);
  // A part of a library answers only for the addresses it holds, never for headers.
  if (complete && (data->rva < 0x1000 || !image.SafeRange(offset, data->size))) *complete = false;
  // The size is cut to the image: offset 0x900, padded size 0xA00 and a claimed size of 0x400 give
  // 0x100.
  if (offset >= image.PaddedSize()) return std::nullopt;
  return Span64{offset, std::min<uint64_t>(data->size, image.PaddedSize() - offset)};
}

// ---- version blocks: wLength, wValueLength, wType, key, value, children -----

struct VersionBlock {
  // `end`, `value` and `children` are image offsets; `valueBytes` is the value's length in bytes.
  uint64_t end = 0;
  std::u16string key;
  uint64_t value = 0;
  uint64_t valueBytes = 0;
  uint64_t children = 0;
};

class VersionReader {
 public:
  VersionReader(const FileImage& image, uint64_t base) : image_(image), base_(base) {}

  std::optional<VersionBlock> Block(uint64_t start, uint64_t limit) const {
    const auto length = image_.Read<uint16_t>(start);
    const auto valueLength = image_.Read<uint16_t>(start + 2);
    const auto type = image_.Read<uint16_t>(start + 4);
    // A block must be at least its 6-byte header and must end within `limit`.
    if (!length || !valueLength || !type || *length < 6 || start + *length > limit) return std::nullopt;
    VersionBlock block;
    block.end = start + *length;
    block.key = ReadWideText(image_, start + 6, block.end, kVersionKeyCapacity);
    // The value starts after the key and its terminator, aligned to 4: key "Translation" at
    // aligned `start` ends at start + 30, so the value is at start + 32.
    block.value = Align(start + 6 + 2 * (block.key.size() + 1));
    // Type 1 marks text, whose value length counts 16-bit units: 10 becomes 20 bytes.
    block.valueBytes = *type == 1 ? uint64_t{*valueLength} * 2 : *valueLength;
    block.children = Align(block.value + block.valueBytes);
    return block;
  }
  // The child blocks of `parent` whose key is `key`, first one.
  std::optional<VersionBlock> Child(const VersionBlock& parent, std::u16string_view key) const {
    // An unreadable child ends the search; later siblings are not tried.
    for (uint64_t at = parent.children; at + 6 <= parent.end;) {
      const auto child = Block(at, parent.end);
      if (!child) return std::nullopt;
      if (SameKey(child->key, key)) return child;
      at = Align(child->end);  // every block is at least 6 bytes: the walk advances
    }
    return std::nullopt;
  }

 private:
  // Aligns relative to `base_`, the resource start, not to the file: base 0x102 and `at` 0x107
  // give 0x10A.
  uint64_t Align(uint64_t at) const { return base_ + ((at - base_ + 3) & ~uint64_t{3}); }

  const FileImage& image_;
  uint64_t base_;
};

// Four lower-case digits, zero-padded: 0x0409 gives "0409".
std::u16string Hex4Lower(uint16_t value) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::u16string out(4, u'0');
  for (int i = 3; i >= 0; --i, value = static_cast<uint16_t>(value >> 4)) out[static_cast<size_t>(i)] = kDigits[value & 0xF];
  return out;
}

}  // namespace

std::optional<OrdinalNames> ExportNamesByOrdinal(const FileImage& image, bool* complete) {
  if (complete) *complete = true;
  const auto directoryRva = DirectoryRva(image, 0);
  if (!directoryRva) return std::nullopt;
  const uint64_t directory = RvaToOffset(image, *directoryRva);
  if (!image.SafeRange(directory, 40)) return std::nullopt;
  // Export directory fields: Base at +16, NumberOfNames at +24, AddressOfNames at +32,
  // AddressOfNameOrdinals at +36.
  const uint32_t base = image.U32(directory + 16);
  const uint32_t numberOfNames = image.U32(directory + 24);
  const uint64_t names = RvaToOffset(image, image.U32(directory + 32));
  const uint64_t ordinals = RvaToOffset(image, image.U32(directory + 36));
  OrdinalNames result;
  for (uint32_t i = 0; i < numberOfNames; ++i) {
    const auto nameRva = image.Read<uint32_t>(names + uint64_t{i} * 4);
    const auto index = image.Read<uint16_t>(ordinals + uint64_t{i} * 2);
    if (!nameRva || !index) {  // the tables end where the file does
      if (complete) *complete = false;
      break;
    }
    if (complete && *nameRva < 0x1000) *complete = false;  // a part of a library holds no header bytes
    // The stored index is relative to Base: Base 1 and index 4 give ordinal 5. Ordinals above
    // 0xFFFF are skipped, and a repeated ordinal keeps its first name.
    const uint64_t ordinal = uint64_t{base} + *index;
    if (ordinal > 0xFFFF || result.contains(static_cast<uint16_t>(ordinal))) continue;
    if (auto name = ReadCText(image, RvaToOffset(image, *nameRva), kOrdinalNameCapacity))
      result.emplace(static_cast<uint16_t>(ordinal), std::move(*name));
    else if (complete)
      *complete = false;
  }
  return result;
}

std::u16string VersionFileDescription(const FileImage& image, bool* complete) {
  if (complete) *complete = true;
  const auto resource = VersionResource(image, complete);
  if (!resource) return {};
  const VersionReader reader(image, resource->offset);
  const auto root = reader.Block(resource->offset, resource->offset + resource->size);
  if (!root) return {};
  const auto varInfo = reader.Child(*root, u"VarFileInfo");
  const auto translation = varInfo ? reader.Child(*varInfo, u"Translation") : std::nullopt;
  // The first translation needs 4 bytes: language, then code page.
  if (!translation || translation->valueBytes < 4) return {};
  // Language 0x0409 and code page 0x04B0 give the table key "040904b0"; SameKey also matches
  // "040904B0".
  const std::u16string table =
      Hex4Lower(image.U16(translation->value)) + Hex4Lower(image.U16(translation->value + 2));
  const auto stringInfo = reader.Child(*root, u"StringFileInfo");
  const auto strings = stringInfo ? reader.Child(*stringInfo, table) : std::nullopt;
  const auto description = strings ? reader.Child(*strings, u"FileDescription") : std::nullopt;
  if (!description) return {};
  // A missing step anywhere along the way gives empty text.
  return ReadWideText(image, description->value, description->end, kDescriptionCapacity);
}

}  // namespace torv::platform
