// .NET metadata as every family of views reads it: the runtime header (COM
// descriptor), the metadata root with its stream headers, the table stream's
// layout and the table schema. Everything is located afresh from the
// FileImage bytes on each call; every count read from the file is clamped to
// what the file (and its stream) holds.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace torv {

class FileImage;

namespace dotnet {

inline constexpr uint32_t kCorHeaderSize = 72;
inline constexpr int kSchemaTables = 45;  // tables 0x00..0x2C have a known schema

// ---- runtime header ----------------------------------------------------------

// The runtime header's data-directory entries, in header order.
enum CorDirectory : int { kMetaData, kResources, kStrongName, kCodeManager, kVTableFixups, kExportJumps, kNativeHeader };
inline constexpr int kCorDirectories = 7;

struct CorHeader {
  uint64_t offset = 0;  // file offset of the 72 bytes
  uint32_t cb = 0;
  uint32_t flags = 0;
  std::array<uint32_t, kCorDirectories> rva{};
  std::array<uint32_t, kCorDirectories> size{};
  // File offset of directory d's address field (its size follows).
  uint64_t DirectoryField(int d) const;
};

// The runtime header when its 72 bytes are readable.
std::optional<CorHeader> ReadCorHeader(const FileImage& image);

// ---- metadata root and streams -------------------------------------------------

struct Extent {
  uint64_t begin = 0;  // file offsets, [begin, end), inside the file
  uint64_t end = 0;
  uint64_t Size() const { return end - begin; }
};

struct StreamHeader {
  uint64_t headerOffset = 0;  // file offset of the stream header (offset, size, name)
  uint32_t offset = 0;        // from the root
  uint32_t size = 0;
  std::string name;
  uint32_t nameSpace = 0;  // bytes the name occupies with its padding
  Extent data;             // the stream's bytes, clamped to the file
};

struct MetadataRoot {
  uint64_t offset = 0;  // file offset of the signature
  uint32_t versionLength = 0;
  std::u16string version;
  bool headerComplete = false;  // flags and stream count were readable
  uint16_t flags = 0;
  uint16_t streamCount = 0;
  std::vector<StreamHeader> streams;  // the headers that could be read
  int tablesStream = -1;              // "#~" or "#-" (the last one named so)
  int stringsStream = -1;             // "#Strings" (the last one named so)
};

// The root when the runtime header is readable, its cb is at most 72 and the
// root's first 16 bytes are readable; the stream walk ends at the first
// header that cannot be read.
std::optional<MetadataRoot> ReadMetadataRoot(const FileImage& image);

bool IsKnownStreamName(std::string_view name);

// ---- table schema ---------------------------------------------------------------

enum class ColumnKind : uint8_t { U16, U32, String, Guid, Blob, Table, Coded };

enum class CodedIndex : uint8_t {
  TypeDefOrRef,
  HasConstant,
  HasCustomAttribute,
  HasFieldMarshal,
  HasDeclSecurity,
  MemberRefParent,
  HasSemantics,
  MethodDefOrRef,
  MemberForwarded,
  Implementation,
  CustomAttributeType,
  ResolutionScope,
  TypeOrMethodDef,
};

struct ColumnSpec {
  std::u16string_view name;
  ColumnKind kind;
  uint8_t target = 0;  // table number (Table) or CodedIndex (Coded)
};

struct TableSpec {
  std::u16string_view name;
  std::span<const ColumnSpec> columns;
  bool showsMembers = true;  // FieldPtr lists its rows only
  int nameColumn = -1;       // the column whose #Strings text names a row
};

const TableSpec& TableSchema(int table);
// The tag bits and the tables (by tag) of a coded index; -1 marks an unused tag.
struct CodedIndexSpec {
  uint8_t tagBits;
  std::span<const int8_t> tables;
};
const CodedIndexSpec& CodedIndexSchema(CodedIndex index);

// ---- table stream layout ----------------------------------------------------------

struct TableLayout {
  uint64_t header = 0;  // file offset of the table stream header
  Extent stream;
  uint8_t heapSizes = 0;
  uint64_t valid = 0;
  bool countsRead = false;                      // every row count was readable
  std::array<uint32_t, 64> rows{};              // row counts as stated (0 for absent tables)
  std::array<uint8_t, kSchemaTables> width{};   // row width in bytes
  std::array<uint64_t, kSchemaTables> start{};  // file offset of the first row
  std::array<uint32_t, kSchemaTables> available{};  // rows that lie inside the stream
  Extent strings;                               // the #Strings heap (empty when absent)

  bool Present(int table) const { return (valid >> table) & 1; }
  // Width in bytes (2 or 4) of a column, from the heap flags and the row counts.
  uint8_t ColumnWidth(const ColumnSpec& column) const;
};

// The layout of the table stream when its 24-byte header is readable.
std::optional<TableLayout> ReadTableLayout(const FileImage& image, const MetadataRoot& root);

// The text at `index` of the #Strings heap: ends at its zero byte, at the
// heap's end and after 1024 characters; empty for an index outside the heap.
std::u16string HeapString(const FileImage& image, const Extent& heap, uint32_t index);

// The value of `column` in row `row` (0-based) of a present table, when the
// row lies inside the table stream.
std::optional<uint32_t> TableCell(const FileImage& image, const TableLayout& layout, int table, uint32_t row,
                                  size_t column);
// A field of 2 or 4 bytes.
uint32_t ReadTableField(const FileImage& image, uint64_t at, uint8_t width);
// Offset of a column inside a row.
uint64_t ColumnOffset(const TableLayout& layout, const TableSpec& spec, size_t column);
// The data of the last stream named `name`, if the root has one.
std::optional<Extent> StreamData(const MetadataRoot& root, std::string_view name);

}  // namespace dotnet
}  // namespace torv
