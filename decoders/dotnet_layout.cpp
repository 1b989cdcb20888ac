// Locating .NET metadata in the FileImage: the runtime header, the metadata
// root and its stream headers, the table stream's row counts and where each
// table starts. Counts and sizes are 64-bit and clamped to the file and the
// stream, so a hostile count can neither wrap the walk nor make it long.
#include <algorithm>

#include "decoders/dotnet_metadata.h"
#include "document/file_image.h"
#include "document/text.h"

namespace torv::dotnet {

namespace {

constexpr int kComDirectory = 14;
constexpr uint32_t kRootFixedPart = 16;  // signature, versions, reserved, version length
constexpr uint32_t kMaxStreamName = 32;  // ECMA-335 II.24.2.2: names are at most 32 characters
constexpr uint32_t kTableHeaderSize = 24;
constexpr uint8_t kExtraDataFlag = 0x40;
constexpr size_t kMaxHeapString = 1024;

// [offset, offset + length) cut to the file.
Extent ClampToFile(const FileImage& image, uint64_t offset, uint64_t length) {
  const uint64_t size = image.Size();
  const uint64_t begin = std::min(offset, size);
  return {begin, begin + std::min(length, size - begin)};
}

// One stream header at `at`: nothing when its offset, size or name cannot be read.
std::optional<StreamHeader> ReadStreamHeader(const FileImage& image, uint64_t root, uint64_t at) {
  const auto offset = image.Read<uint32_t>(at);
  const auto size = image.Read<uint32_t>(at + 4);
  if (!offset || !size) return std::nullopt;
  StreamHeader header;
  header.headerOffset = at;
  header.offset = *offset;
  header.size = *size;
  // The name ends at its zero byte; one that runs on ends after 32 bytes as
  // if terminated there, and one cut by the end of the file ends the walk.
  const auto bytes = image.Bytes(at + 8, kMaxStreamName);
  if (bytes.empty()) return std::nullopt;
  const auto zero = std::find(bytes.begin(), bytes.end(), uint8_t{0});
  header.name.assign(bytes.begin(), zero);
  header.nameSpace = (static_cast<uint32_t>(header.name.size()) + 4u) & ~3u;
  header.data = ClampToFile(image, root + *offset, *size);
  return header;
}

void ReadStreamHeaders(const FileImage& image, MetadataRoot& root) {
  uint64_t at = root.offset + kRootFixedPart + root.versionLength + 4;
  for (uint32_t k = 0; k < root.streamCount; ++k) {
    auto header = ReadStreamHeader(image, root.offset, at);
    if (!header) return;
    at += 8 + header->nameSpace;
    if (header->name == "#~" || header->name == "#-") root.tablesStream = static_cast<int>(root.streams.size());
    if (header->name == "#Strings") root.stringsStream = static_cast<int>(root.streams.size());
    root.streams.push_back(std::move(*header));
  }
}

uint8_t IndexWidth(bool wide) { return wide ? 4 : 2; }

}  // namespace

uint64_t CorHeader::DirectoryField(int d) const {
  // MetaData at 8, Flags and EntryPointToken at 16 and 20, then the other six directories from 24.
  return d == kMetaData ? offset + 8 : offset + 24 + uint64_t(d - 1) * 8;
}

std::optional<CorHeader> ReadCorHeader(const FileImage& image) {
  const auto layout = LocateHeaders(image);
  if (!layout) return std::nullopt;
  const auto rva = image.Read<uint32_t>(layout->dataDirectories + kComDirectory * 8);
  if (!rva) return std::nullopt;
  CorHeader header;
  header.offset = RvaToOffset(image, *rva);
  if (!image.SafeRange(header.offset, kCorHeaderSize)) return std::nullopt;
  header.cb = image.U32(header.offset);
  header.flags = image.U32(header.offset + 16);
  for (int d = 0; d < kCorDirectories; ++d) {
    header.rva[d] = image.U32(header.DirectoryField(d));
    header.size[d] = image.U32(header.DirectoryField(d) + 4);
  }
  return header;
}

bool IsKnownStreamName(std::string_view name) {
  return name == "#~" || name == "#-" || name == "#Strings" || name == "#US" || name == "#GUID" || name == "#Blob";
}

std::optional<MetadataRoot> ReadMetadataRoot(const FileImage& image) {
  const auto cor = ReadCorHeader(image);
  if (!cor || cor->cb > kCorHeaderSize) return std::nullopt;
  MetadataRoot root;
  root.offset = RvaToOffset(image, cor->rva[kMetaData]);
  if (!image.SafeRange(root.offset, kRootFixedPart)) return std::nullopt;
  root.versionLength = image.U32(root.offset + 12);
  // The version text ends at its stated length, its zero byte and the end of the file.
  const Extent version = ClampToFile(image, root.offset + kRootFixedPart, root.versionLength);
  root.version = WidenUntilNul(image.Bytes(version.begin, version.Size()));
  const uint64_t flagsAt = root.offset + kRootFixedPart + root.versionLength;
  const auto flags = image.Read<uint16_t>(flagsAt);
  const auto streams = image.Read<uint16_t>(flagsAt + 2);
  if (!flags || !streams) return root;
  root.headerComplete = true;
  root.flags = *flags;
  root.streamCount = *streams;
  ReadStreamHeaders(image, root);
  return root;
}

uint8_t TableLayout::ColumnWidth(const ColumnSpec& column) const {
  switch (column.kind) {
    case ColumnKind::U16: return 2;
    case ColumnKind::U32: return 4;
    case ColumnKind::String: return IndexWidth(heapSizes & 0x01);
    case ColumnKind::Guid: return IndexWidth(heapSizes & 0x02);
    case ColumnKind::Blob: return IndexWidth(heapSizes & 0x04);
    case ColumnKind::Table: return IndexWidth(rows[column.target] > 0xFFFF);
    case ColumnKind::Coded: {
      const CodedIndexSpec& coded = CodedIndexSchema(static_cast<CodedIndex>(column.target));
      uint32_t largest = 0;
      for (const int8_t table : coded.tables)
        if (table >= 0) largest = std::max(largest, rows[static_cast<size_t>(table)]);
      return IndexWidth(uint64_t{largest} >= (uint64_t{1} << (16 - coded.tagBits)));
    }
  }
  return 2;
}

std::optional<TableLayout> ReadTableLayout(const FileImage& image, const MetadataRoot& root) {
  if (root.tablesStream < 0) return std::nullopt;
  const StreamHeader& stream = root.streams[static_cast<size_t>(root.tablesStream)];
  TableLayout layout;
  layout.header = root.offset + stream.offset;
  if (!image.SafeRange(layout.header, kTableHeaderSize)) return std::nullopt;
  layout.stream = stream.data;
  layout.heapSizes = image.U8(layout.header + 6);
  layout.valid = image.U64(layout.header + 8);
  if (root.stringsStream >= 0) layout.strings = root.streams[static_cast<size_t>(root.stringsStream)].data;

  uint64_t at = layout.header + kTableHeaderSize;
  for (int t = 0; t < 64; ++t) {
    if (!layout.Present(t)) continue;
    const auto count = image.Read<uint32_t>(at);
    if (!count) return layout;  // countsRead stays false: no table can be placed
    layout.rows[static_cast<size_t>(t)] = *count;
    at += 4;
  }
  layout.countsRead = true;
  if (layout.heapSizes & kExtraDataFlag) at += 4;

  for (int t = 0; t < kSchemaTables; ++t) {
    const auto table = static_cast<size_t>(t);
    uint32_t width = 0;
    for (const ColumnSpec& column : TableSchema(t).columns) width += layout.ColumnWidth(column);
    layout.width[table] = static_cast<uint8_t>(width);
    if (!layout.Present(t)) continue;
    layout.start[table] = at;
    const uint64_t room = at < layout.stream.end ? layout.stream.end - at : 0;
    layout.available[table] = static_cast<uint32_t>(std::min<uint64_t>(layout.rows[table], room / width));
    at += uint64_t{layout.rows[table]} * width;  // at most 2^32 rows of at most 34 bytes: no wrap
  }
  return layout;
}

std::u16string HeapString(const FileImage& image, const Extent& heap, uint32_t index) {
  if (uint64_t{index} >= heap.Size()) return {};
  const uint64_t at = heap.begin + index;
  return WidenUntilNul(image.Bytes(at, std::min<uint64_t>(heap.end - at, kMaxHeapString)));
}


uint32_t ReadTableField(const FileImage& image, uint64_t at, uint8_t width) {
  return width == 4 ? image.U32(at) : image.U16(at);
}

uint64_t ColumnOffset(const TableLayout& layout, const TableSpec& spec, size_t column) {
  uint64_t offset = 0;
  for (size_t c = 0; c < column; ++c) offset += layout.ColumnWidth(spec.columns[c]);
  return offset;
}

std::optional<uint32_t> TableCell(const FileImage& image, const TableLayout& layout, int table, uint32_t row,
                                  size_t column) {
  if (table < 0 || table >= kSchemaTables || !layout.Present(table)) return std::nullopt;
  const TableSpec& spec = TableSchema(table);
  const auto t = static_cast<size_t>(table);
  if (row >= layout.available[t] || column >= spec.columns.size()) return std::nullopt;
  const uint64_t at = layout.start[t] + uint64_t{row} * layout.width[t] + ColumnOffset(layout, spec, column);
  return ReadTableField(image, at, layout.ColumnWidth(spec.columns[column]));
}

std::optional<Extent> StreamData(const MetadataRoot& root, std::string_view name) {
  for (auto it = root.streams.rbegin(); it != root.streams.rend(); ++it)
    if (it->name == name) return it->data;
  return std::nullopt;
}

}  // namespace torv::dotnet
