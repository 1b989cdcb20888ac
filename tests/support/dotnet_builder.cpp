/*
 * Builds .NET images for tests. ByteWriter appends little-endian values in chained calls, and
 * StringHeap collects terminated strings and returns their offsets. BuildTableStream writes a
 * table-stream header and rows. BuildMetadata lays out the metadata root, the stream headers, and
 * then the stream data at aligned or forced offsets. BuildDotNetImage places a 72-byte CLI header
 * and the metadata inside the .text section of a PE32.
 */
#include "tests/support/dotnet_builder.h"

#include <bit>

namespace torv::test {

ByteWriter& ByteWriter::U8(uint8_t v) {
  bytes_.push_back(v);
  return *this;
}
// Each wider write emits its low half first, which gives little-endian order.
ByteWriter& ByteWriter::U16(uint16_t v) { return U8(static_cast<uint8_t>(v)).U8(static_cast<uint8_t>(v >> 8)); }
ByteWriter& ByteWriter::U32(uint32_t v) { return U16(static_cast<uint16_t>(v)).U16(static_cast<uint16_t>(v >> 16)); }
ByteWriter& ByteWriter::U64(uint64_t v) { return U32(static_cast<uint32_t>(v)).U32(static_cast<uint32_t>(v >> 32)); }
ByteWriter& ByteWriter::Raw(const Bytes& bytes) {
  bytes_.insert(bytes_.end(), bytes.begin(), bytes.end());
  return *this;
}
ByteWriter& ByteWriter::Text(const std::string& text) {
  bytes_.insert(bytes_.end(), text.begin(), text.end());
  return *this;
}
// multiple must be non-zero; zero would make the modulo undefined.
ByteWriter& ByteWriter::Pad(size_t multiple) {
  while (bytes_.size() % multiple != 0) bytes_.push_back(0);
  return *this;
}

// Returns the offset where the text starts; each string is followed by a zero byte.
uint32_t StringHeap::Add(const std::string& text) {
  const auto at = static_cast<uint32_t>(bytes.size());
  bytes.insert(bytes.end(), text.begin(), text.end());
  bytes.push_back(0);
  return at;
}

Bytes BuildTableStream(const TableStreamSpec& spec) {
  uint64_t valid = 0;
  // Each table number sets its bit in the valid mask.
  for (const auto& [table, count] : spec.rowCounts) valid |= uint64_t{1} << table;
  ByteWriter w;
  // Header: reserved zero, major version, minor zero, heap-size flags, reserved one, then the
  // valid and sorted masks.
  w.U32(0).U8(spec.major).U8(0).U8(spec.heapSizes).U8(1).U64(valid).U64(spec.sorted);
  // Row counts are written in the iteration order of rowCounts.
  for (const auto& [table, count] : spec.rowCounts) w.U32(count);
  // When heapSizes has bit 0x40, an extra four-byte value follows the row counts.
  if (spec.heapSizes & 0x40) w.U32(spec.extraData);
  w.Raw(spec.rows).Pad(4);
  return w.Data();
}

Bytes BuildMetadata(const MetadataSpec& spec) {
  const uint32_t versionLength =
      spec.versionLength.value_or(static_cast<uint32_t>((spec.version.size() + 1 + 3) & ~size_t{3}));
  ByteWriter root;
  root.U32(spec.signature).U16(1).U16(1).U32(0).U32(versionLength);
  // The version field takes exactly its stated length (a huge one gets the text only).
  Bytes version(spec.version.begin(), spec.version.end());
  // resize zero-pads or truncates the text to the stated length; above 0x10000 only the text is
  // written, whatever length is stated.
  if (versionLength <= 0x10000) version.resize(versionLength);
  root.Raw(version);
  root.U16(0).U16(static_cast<uint16_t>(spec.streams.size()));
  size_t headers = root.Size();
  // Each stream header is 8 bytes plus the name and its terminator, rounded up to four. Example:
  // "#~" takes 8+4 and "#Strings" takes 8+12.
  for (const StreamSpec& s : spec.streams) headers += 8 + ((s.name.size() + 4) & ~size_t{3});
  uint32_t next = static_cast<uint32_t>((headers + 3) & ~size_t{3});
  std::vector<uint32_t> offsets;
  for (const StreamSpec& s : spec.streams) {
    // A forced offset is used as given and does not advance next for later streams.
    const uint32_t offset = s.offset.value_or(next);
    offsets.push_back(offset);
    if (!s.offset) next += static_cast<uint32_t>((s.data.size() + 3) & ~size_t{3});
    root.U32(offset).U32(s.size.value_or(static_cast<uint32_t>(s.data.size()))).Text(s.name).U8(0).Pad(4);
  }
  Bytes out = root.Data();
  for (size_t k = 0; k < spec.streams.size(); ++k) {
    const Bytes& data = spec.streams[k].data;
    if (data.empty()) continue;
    // The output grows to fit, zero-filling any gap, and data is copied at its offset even when it
    // overlaps other bytes.
    if (out.size() < offsets[k] + data.size()) out.resize(offsets[k] + data.size());
    std::copy(data.begin(), data.end(), out.begin() + offsets[k]);
  }
  return out;
}

MetadataSpec StandardMetadata(const TableStreamSpec& tables, const StringHeap& strings,
                              const std::string& tableStreamName) {
  MetadataSpec spec;
  spec.streams = {{tableStreamName, BuildTableStream(tables)},
                  {"#Strings", strings.bytes},
                  {"#US", Bytes{0, 0, 0, 0}},
                  {"#GUID", Bytes(16, 0xAB)},
                  {"#Blob", Bytes{0, 0, 0, 0}}};
  return spec;
}

// Example: RVA 0x2008 maps to file offset 0x1208.
uint32_t DotNetFileOffset(uint32_t rva) { return rva - 0x1000 + 0x200; }

Bytes BuildDotNetImage(const DotNetImageSpec& spec) {
  ByteWriter cor;
  cor.U32(spec.cb).U16(spec.major).U16(spec.minor);
  cor.U32(kMetadataRva).U32(static_cast<uint32_t>(spec.metadata.size()));
  cor.U32(spec.flags).U32(spec.entryPointToken);
  // Directory pairs 1 to 6 follow; pair 4 is replaced by the fixups' RVA and size when fixups are
  // given.
  for (int d = 1; d <= 6; ++d) {
    auto entry = spec.directories.count(d) ? spec.directories.at(d) : std::pair<uint32_t, uint32_t>{0, 0};
    if (d == 4 && !spec.vtableFixups.empty()) entry = {kFixupsRva, static_cast<uint32_t>(spec.vtableFixups.size())};
    cor.U32(entry.first).U32(entry.second);
  }
  // Example: metadata of 0x500 bytes needs 0x100+0x500+0x200 = 0x800, and bit_ceil keeps that at
  // 0x800.
  const uint32_t size = std::bit_ceil(static_cast<uint32_t>(0x100 + spec.metadata.size() + 0x200));
  PeBuilder builder = PeBuilder::Pe32();
  // Directory 14 gets size 72, the bytes cor holds: 4+2+2+8+4+4 plus six 8-byte pairs.
  builder.AddSection(FilledSection(".text", 0x60000020, 0, size))
      .Directory(14, kCorHeaderRva, 72)
      .PlaceAt(kCorHeaderRva, cor.Data())
      .PlaceAt(kMetadataRva, spec.metadata);
  if (!spec.vtableFixups.empty()) builder.PlaceAt(kFixupsRva, spec.vtableFixups);
  if (!spec.slots.empty()) builder.PlaceAt(kSlotsRva, spec.slots);
  return builder.Build();
}

}  // namespace torv::test
