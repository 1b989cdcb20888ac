// Version strings without the Windows version API: the version resource
// (type 16, name 1) is found in the file's resource directory with the
// checked reader and its VS_VERSIONINFO blocks are walked the way
// VerQueryValueW walks them (keys compared without regard to case).
#include <optional>

#include "document/file_image.h"
#include "document/text.h"
#include "platform/file_facts.h"
#include "platform/platform.h"

namespace torv::platform {

namespace {

constexpr uint32_t kResourceDirectoryIndex = 2;
constexpr uint32_t kVersionType = 16;
constexpr uint32_t kVersionName = 1;
constexpr uint32_t kMaxDirectoryEntries = 4096;

struct DirectoryEntry {
  uint32_t id;
  uint32_t target;  // offset of the entry's data or subdirectory, from the resource section's start
};

// The entries of one resource directory that are named by number.
std::vector<DirectoryEntry> IdEntries(const FileImage& image, uint64_t base, uint64_t directory) {
  std::vector<DirectoryEntry> out;
  if (!image.InFile(directory, 16)) return out;
  const uint32_t named = image.U16(directory + 12);
  const uint32_t ids = image.U16(directory + 14);
  for (uint32_t i = named; i < named + ids && i < kMaxDirectoryEntries; ++i) {
    const uint64_t entry = directory + 16 + uint64_t{i} * 8;
    if (!image.InFile(entry, 8)) break;
    out.push_back({image.U32(entry), image.U32(entry + 4)});
  }
  return out;
}

std::optional<DirectoryEntry> Subdirectory(const FileImage& image, uint64_t base, uint64_t directory, uint32_t id) {
  for (const DirectoryEntry& e : IdEntries(image, base, directory))
    if (e.id == id && (e.target & 0x80000000u)) return e;
  return std::nullopt;
}

// The language entry the loader's default search picks: neutral, then
// US English, then the first one.
std::optional<DirectoryEntry> LanguageEntry(const FileImage& image, uint64_t base, uint64_t directory) {
  std::vector<DirectoryEntry> entries = IdEntries(image, base, directory);
  std::erase_if(entries, [](const DirectoryEntry& e) { return (e.target & 0x80000000u) != 0; });
  if (entries.empty()) return std::nullopt;
  for (const uint32_t language : {0x000u, 0x400u, 0x800u, 0x409u})
    for (const DirectoryEntry& e : entries)
      if (e.id == language) return e;
  return entries.front();
}

std::span<const uint8_t> VersionResource(const FileImage& image) {
  const auto layout = LocateHeaders(image);
  if (!layout || !NtHeadersReadable(image)) return {};
  const uint64_t directoryEntry = layout->dataDirectories + kResourceDirectoryIndex * 8;
  const uint32_t rva = image.U32(directoryEntry);
  if (rva == 0 || !image.InFile(directoryEntry, 8)) return {};
  const uint64_t base = RvaToOffset(image, rva);
  const auto type = Subdirectory(image, base, base, kVersionType);
  if (!type) return {};
  const auto name = Subdirectory(image, base, base + (type->target & 0x7FFFFFFF), kVersionName);
  if (!name) return {};
  const auto language = LanguageEntry(image, base, base + (name->target & 0x7FFFFFFF));
  if (!language) return {};
  const uint64_t data = base + language->target;
  if (!image.InFile(data, 16)) return {};
  const uint64_t offset = RvaToOffset(image, image.U32(data));
  const uint32_t size = image.U32(data + 4);
  if (!image.InFile(offset, size)) return {};
  return image.Bytes(offset, size);
}

// One block of a VS_VERSIONINFO tree: key, value and the span of its children.
struct Block {
  std::u16string key;
  std::span<const uint8_t> value;  // raw bytes of the value
  uint16_t valueLength = 0;        // as stored: bytes for binary values, characters for text
  std::span<const uint8_t> children;
};

uint16_t U16(std::span<const uint8_t> b, size_t at) { return static_cast<uint16_t>(b[at] | b[at + 1] << 8); }
size_t Align4(size_t n) { return (n + 3) & ~size_t{3}; }

std::optional<Block> ParseBlock(std::span<const uint8_t> bytes) {
  if (bytes.size() < 6) return std::nullopt;
  const size_t length = std::min<size_t>(U16(bytes, 0), bytes.size());
  if (length < 6) return std::nullopt;
  bytes = bytes.first(length);
  Block block;
  block.valueLength = U16(bytes, 2);
  const bool text = U16(bytes, 4) == 1;
  size_t at = 6;
  while (at + 1 < bytes.size() && U16(bytes, at) != 0) {
    block.key += static_cast<char16_t>(U16(bytes, at));
    at += 2;
  }
  at = Align4(at + 2);
  const size_t valueBytes = text ? size_t{block.valueLength} * 2 : block.valueLength;
  if (at > bytes.size()) return block;
  block.value = bytes.subspan(at, std::min(valueBytes, bytes.size() - at));
  at = Align4(at + valueBytes);
  if (at < bytes.size()) block.children = bytes.subspan(at);
  return block;
}

// The child of `children` whose key matches, compared without case.
std::optional<Block> Child(std::span<const uint8_t> children, std::u16string_view key) {
  const std::u16string wanted = FoldCase(key);
  while (children.size() >= 6) {
    const size_t length = U16(children, 0);
    if (length < 6) break;
    const auto block = ParseBlock(children);
    if (!block) break;
    if (FoldCase(block->key) == wanted) return block;
    const size_t step = Align4(length);
    if (step >= children.size()) break;
    children = children.subspan(step);
  }
  return std::nullopt;
}

std::u16string TextValue(const Block& block) {
  std::u16string out;
  for (size_t at = 0; at + 1 < block.value.size(); at += 2) {
    const char16_t c = U16(block.value, at);
    if (c == 0) break;
    out += c;
  }
  return out;
}

}  // namespace

VersionStrings ReadVersionStrings(std::u16string_view path, std::span<const std::u16string_view> names) {
  VersionStrings result;
  FileContents contents = ReadWholeFile(path);
  if (contents.status != ReadStatus::Ok || contents.bytes.empty()) return result;
  const FileImage image(std::move(contents.bytes));
  const auto root = ParseBlock(VersionResource(image));
  if (!root) return result;
  result.status = VersionStatus::NoTranslation;
  const auto varInfo = Child(root->children, u"VarFileInfo");
  const auto translation = varInfo ? Child(varInfo->children, u"Translation") : std::nullopt;
  if (!translation || translation->value.size() < 4) return result;
  result.status = VersionStatus::Found;
  const std::u16string table = Hex4(U16(translation->value, 0)) + Hex4(U16(translation->value, 2));
  const auto stringInfo = Child(root->children, u"StringFileInfo");
  const auto strings = stringInfo ? Child(stringInfo->children, table) : std::nullopt;
  if (!strings) return result;
  for (const std::u16string_view name : names) {
    const auto entry = Child(strings->children, name);
    if (!entry) continue;
    std::u16string value = TextValue(*entry);
    if (!value.empty()) result.values.emplace_back(std::u16string(name), std::move(value));
  }
  return result;
}

}  // namespace torv::platform
