// Crafted .NET images for tests: a metadata root with chosen streams, a table
// stream with chosen row counts and raw rows, and a PE32 file whose COM
// descriptor points at them.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "tests/support/pe_builder.h"

namespace torv::test {

// Little-endian byte appender for table rows and heaps.
class ByteWriter {
 public:
  ByteWriter& U8(uint8_t v);
  ByteWriter& U16(uint16_t v);
  ByteWriter& U32(uint32_t v);
  ByteWriter& U64(uint64_t v);
  ByteWriter& Raw(const Bytes& bytes);
  ByteWriter& Text(const std::string& text);  // without a terminator
  ByteWriter& Pad(size_t multiple);           // zeros to a multiple of `multiple`
  const Bytes& Data() const { return bytes_; }
  size_t Size() const { return bytes_.size(); }

 private:
  Bytes bytes_;
};

// A #Strings heap: the empty string at 0, then each text with its zero.
struct StringHeap {
  Bytes bytes{0};
  uint32_t Add(const std::string& text);
};

struct TableStreamSpec {
  uint8_t major = 2;
  uint8_t heapSizes = 0;
  std::map<int, uint32_t> rowCounts;  // stated row count per present table
  uint64_t sorted = 0;
  uint32_t extraData = 0;  // written after the counts when heapSizes has 0x40
  Bytes rows;              // the tables' rows, in table order
};
Bytes BuildTableStream(const TableStreamSpec& spec);

struct StreamSpec {
  std::string name;
  Bytes data;
  std::optional<uint32_t> offset;  // from the root; default: laid out after the headers
  std::optional<uint32_t> size;    // default: data size
};

struct MetadataSpec {
  uint32_t signature = 0x424A5342;
  std::string version = "v4.0.30319";
  std::optional<uint32_t> versionLength;  // default: the text with its zero, padded to 4
  std::vector<StreamSpec> streams;
};
Bytes BuildMetadata(const MetadataSpec& spec);

// The usual five streams around a table stream and a #Strings heap.
MetadataSpec StandardMetadata(const TableStreamSpec& tables, const StringHeap& strings,
                              const std::string& tableStreamName = "#~");

struct DotNetImageSpec {
  Bytes metadata;
  uint32_t cb = 72;
  uint16_t major = 2, minor = 5;
  uint32_t flags = 0x01;
  uint32_t entryPointToken = 0x06000001;
  Bytes vtableFixups;  // the fixup entries (placed, and named in the header, when not empty)
  Bytes slots;         // placed at kSlotsRva when not empty
  std::map<int, std::pair<uint32_t, uint32_t>> directories;  // other runtime-header directories by index 1..6
};

inline constexpr uint32_t kCorHeaderRva = 0x1000;
inline constexpr uint32_t kMetadataRva = 0x1100;
inline constexpr uint32_t kFixupsRva = 0x1048;
inline constexpr uint32_t kSlotsRva = 0x10C0;

// A PE32 file with one .text section at 0x1000 holding the runtime header,
// the fixups and slots, and the metadata at 0x1100.
Bytes BuildDotNetImage(const DotNetImageSpec& spec);
// The file offset of an RVA in a BuildDotNetImage file.
uint32_t DotNetFileOffset(uint32_t rva);

}  // namespace torv::test
