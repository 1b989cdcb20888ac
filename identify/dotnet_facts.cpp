// The .NET runtime a managed file was built for: the metadata root's version
// text, and the target framework the compiler recorded in the assembly's
// System.Runtime.Versioning.TargetFrameworkAttribute. The tables are read
// through the .NET views' own layout.
#include <algorithm>

#include "decoders/dotnet_metadata.h"
#include "document/text.h"
#include "identify/facts_parts.h"

namespace torv::facts {

namespace {

using dotnet::CodedIndex;
using dotnet::Extent;
using dotnet::TableLayout;

constexpr int kTypeRef = 0x01;
constexpr int kTypeDef = 0x02;
constexpr int kMethodDef = 0x06;
constexpr int kMemberRef = 0x0A;
constexpr int kCustomAttribute = 0x0C;
constexpr int kAssembly = 0x20;
constexpr uint32_t kIlOnly = 0x01;
constexpr uint32_t kReadyToRunSignature = 0x00525452;  // "RTR"
// An assembly carries a few dozen attributes; a hostile table may claim
// millions with the assembly as parent. Only this many are looked at.
constexpr uint32_t kMaxAssemblyAttributes = 256;
constexpr uint64_t kMaxFrameworkText = 1024;

struct CodedValue {
  int table = -1;
  uint32_t row = 0;  // 1-based; 0 is the null index
};

CodedValue DecodeCoded(CodedIndex kind, uint32_t value) {
  const dotnet::CodedIndexSpec& spec = dotnet::CodedIndexSchema(kind);
  const uint32_t tag = value & ((1u << spec.tagBits) - 1);
  if (tag >= spec.tables.size()) return {};
  return {spec.tables[tag], value >> spec.tagBits};
}

struct Tables {
  const FileImage& image;
  const TableLayout& layout;
  std::optional<uint32_t> Cell(int table, uint32_t row, size_t column) const {
    if (row == 0) return std::nullopt;
    return dotnet::TableCell(image, layout, table, row - 1, column);
  }
  std::u16string String(int table, uint32_t row, size_t column) const {
    const auto index = Cell(table, row, column);
    return index ? dotnet::HeapString(image, layout.strings, *index) : std::u16string();
  }
};

// The TypeDef that owns MethodDef `method`: the last whose MethodList is at
// most `method` (the lists ascend; a hostile table still ends the search).
uint32_t OwningTypeDef(const Tables& tables, uint32_t method) {
  uint32_t low = 1, high = tables.layout.available[kTypeDef], found = 0;
  while (low <= high) {
    const uint32_t middle = low + (high - low) / 2;
    const uint32_t first = tables.Cell(kTypeDef, middle, 5).value_or(UINT32_MAX);
    if (first <= method) {
      found = middle;
      low = middle + 1;
    } else {
      high = middle - 1;
    }
  }
  return found;
}

// True when the attribute's constructor belongs to the type
// System.Runtime.Versioning.TargetFrameworkAttribute (referenced, or defined
// in this assembly as the framework's own libraries do).
bool IsTargetFramework(const Tables& tables, uint32_t typeValue) {
  const CodedValue constructor = DecodeCoded(CodedIndex::CustomAttributeType, typeValue);
  int table = -1;
  uint32_t row = 0;
  if (constructor.table == kMemberRef) {
    const auto parent = tables.Cell(kMemberRef, constructor.row, 0);
    if (!parent) return false;
    const CodedValue type = DecodeCoded(CodedIndex::MemberRefParent, *parent);
    if (type.table != kTypeRef && type.table != kTypeDef) return false;
    table = type.table;
    row = type.row;
  } else if (constructor.table == kMethodDef) {
    table = kTypeDef;
    row = OwningTypeDef(tables, constructor.row);
  } else {
    return false;
  }
  // TypeRef: ResolutionScope, Name, Namespace; TypeDef: Flags, Name, Namespace.
  return tables.String(table, row, 1) == u"TargetFrameworkAttribute" &&
         tables.String(table, row, 2) == u"System.Runtime.Versioning";
}

// An ECMA-335 compressed unsigned integer at `at` inside [at, end); its
// length goes to `width`.
std::optional<uint32_t> CompressedU32(const FileImage& image, uint64_t at, uint64_t end, uint32_t& width) {
  if (at >= end) return std::nullopt;
  const uint8_t first = image.U8(at);
  if ((first & 0x80) == 0) {
    width = 1;
    return first;
  }
  if ((first & 0xC0) == 0x80) {
    if (end - at < 2) return std::nullopt;
    width = 2;
    return (uint32_t{first & 0x3Fu} << 8) | image.U8(at + 1);
  }
  if ((first & 0xE0) == 0xC0) {
    if (end - at < 4) return std::nullopt;
    width = 4;
    return (uint32_t{first & 0x1Fu} << 24) | (uint32_t{image.U8(at + 1)} << 16) | (uint32_t{image.U8(at + 2)} << 8) |
           image.U8(at + 3);
  }
  return std::nullopt;
}

// The first fixed argument of a custom attribute value blob: the prolog
// 0x0001, then a SerString (compressed length, UTF-8 bytes).
std::optional<std::u16string> FirstSerString(const FileImage& image, const Extent& blobHeap, uint32_t index,
                                             uint64_t& blobOffset) {
  if (index >= blobHeap.Size()) return std::nullopt;
  uint32_t width = 0;
  const uint64_t at = blobHeap.begin + index;
  const auto length = CompressedU32(image, at, blobHeap.end, width);
  if (!length) return std::nullopt;
  blobOffset = at;
  const uint64_t begin = at + width;
  const uint64_t end = std::min<uint64_t>(begin + *length, blobHeap.end);
  if (end - begin < 3 || image.U16(begin) != 0x0001) return std::nullopt;
  const auto textLength = CompressedU32(image, begin + 2, end, width);
  if (!textLength) return std::nullopt;  // 0xFF (a null string) lands here too
  const uint64_t text = begin + 2 + width;
  const uint64_t textEnd = std::min<uint64_t>({text + *textLength, end, text + kMaxFrameworkText});
  const auto bytes = image.Bytes(text, textEnd - text);
  return Utf8ToUtf16(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
}

struct TargetFramework {
  std::u16string name;
  uint32_t row = 0;
  uint64_t blobOffset = 0;
};

std::optional<TargetFramework> FindTargetFramework(const FileImage& image, const dotnet::MetadataRoot& root) {
  const auto layout = dotnet::ReadTableLayout(image, root);
  const auto blobs = dotnet::StreamData(root, "#Blob");
  if (!layout || !layout->countsRead || !blobs || !layout->Present(kCustomAttribute)) return std::nullopt;
  const Tables tables{image, *layout};
  uint32_t looked = 0;
  const uint32_t rows = layout->available[kCustomAttribute];
  for (uint32_t row = 1; row <= rows && looked < kMaxAssemblyAttributes; ++row) {
    const auto parent = tables.Cell(kCustomAttribute, row, 0);
    if (!parent || DecodeCoded(CodedIndex::HasCustomAttribute, *parent).table != kAssembly) continue;
    ++looked;
    const auto type = tables.Cell(kCustomAttribute, row, 1);
    if (!type || !IsTargetFramework(tables, *type)) continue;
    const auto value = tables.Cell(kCustomAttribute, row, 2);
    uint64_t blobOffset = 0;
    const auto text = value ? FirstSerString(image, *blobs, *value, blobOffset) : std::nullopt;
    if (text && !text->empty()) return TargetFramework{*text, row, blobOffset};
  }
  return std::nullopt;
}

// "IL only", "mixed mode (native code)" and "ReadyToRun" as far as the
// runtime header tells.
std::u16string CodeKind(const FileImage& image, const dotnet::CorHeader& cor) {
  std::u16string text = (cor.flags & kIlOnly) ? u"IL only" : u"mixed mode: native code beside IL (not ILONLY)";
  const uint32_t nativeHeader = cor.rva[dotnet::kNativeHeader];
  if (nativeHeader == 0) return text;
  const uint64_t at = RvaToOffset(image, nativeHeader);
  if (image.InFile(at, 8) && image.U32(at) == kReadyToRunSignature) {
    AppendParts(text, {u"; ReadyToRun native code (ManagedNativeHeader at ", OffsetText(at), u", \"RTR\" "});
    AppendDecU(text, image.U16(at + 4));
    text += u'.';
    AppendDecU(text, image.U16(at + 6));
    text += u')';
  }
  return text;
}

}  // namespace

void AddDotNetFacts(const FileImage& image, std::vector<Finding>& out) {
  const auto layout = LocateHeaders(image);
  if (!layout) return;
  const auto header = ReadOptionalHeaderFacts(image, *layout);
  constexpr uint32_t kComDirectory = 14;
  if (!header || header->directoryCount <= kComDirectory) return;
  if (image.U32(layout->dataDirectories + 8ull * kComDirectory) == 0) return;
  const auto cor = dotnet::ReadCorHeader(image);
  if (!cor) return;
  const auto root = dotnet::ReadMetadataRoot(image);
  Finding runtime{FindingKind::DotNetRuntime, u".NET metadata version"};
  if (root) {
    runtime.version = root->version;
    AppendParts(runtime.evidence, {u"Metadata root at ", OffsetText(root->offset), u"; "});
  } else {
    AppendParts(runtime.evidence, {u"COM descriptor at ", OffsetText(cor->offset), u", metadata root unreadable; "});
  }
  runtime.evidence += CodeKind(image, *cor);
  out.push_back(std::move(runtime));
  if (!root) return;
  const auto framework = FindTargetFramework(image, *root);
  if (!framework) return;
  Finding target{FindingKind::DotNetRuntime, u"Target framework", framework->name};
  AppendParts(target.evidence, {u"TargetFrameworkAttribute on the assembly: CustomAttribute row "});
  AppendDecU(target.evidence, framework->row);
  AppendParts(target.evidence, {u", value blob at ", OffsetText(framework->blobOffset)});
  out.push_back(std::move(target));
}

}  // namespace torv::facts
