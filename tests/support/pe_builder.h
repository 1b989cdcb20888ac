// A small PE writer for tests: PE32 and PE32+ images with chosen headers,
// sections and directories. Build() lays the file out; tests then break it
// on purpose with the Put helpers.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace torv::test {

using Bytes = std::vector<uint8_t>;

void Put8(Bytes& b, uint64_t offset, uint8_t v);
void Put16(Bytes& b, uint64_t offset, uint16_t v);
void Put32(Bytes& b, uint64_t offset, uint32_t v);
void Put64(Bytes& b, uint64_t offset, uint64_t v);
uint16_t Get16(const Bytes& b, uint64_t offset);
uint32_t Get32(const Bytes& b, uint64_t offset);

struct SectionSpec {
  std::string name;  // up to 8 bytes
  uint32_t virtualAddress = 0;  // 0: placed after the previous section
  uint32_t virtualSize = 0;     // 0: the data size
  uint32_t characteristics = 0x60000020;  // code, execute, read
  Bytes data;                   // raw data (padded to the file alignment)
  // Overrides of the computed raw layout; UINT32_MAX keeps the computed value.
  uint32_t pointerToRawData = UINT32_MAX;
  uint32_t sizeOfRawData = UINT32_MAX;
};

// A section of `size` bytes of `fill`, placed after the previous one.
inline SectionSpec FilledSection(std::string name, uint32_t characteristics = 0x60000020, uint8_t fill = 0,
                                 uint32_t size = 0x200) {
  SectionSpec s{std::move(name)};
  s.characteristics = characteristics;
  s.data = Bytes(size, fill);
  return s;
}

struct RichEntry {
  uint16_t productId = 0;
  uint16_t build = 0;
  uint32_t count = 0;
};

class PeBuilder {
 public:
  static PeBuilder Pe32();
  static PeBuilder Pe32Plus();

  PeBuilder& Machine(uint16_t v) { machine_ = v; return *this; }
  PeBuilder& TimeDateStamp(uint32_t v) { timeDateStamp_ = v; return *this; }
  PeBuilder& Characteristics(uint16_t v) { characteristics_ = v; return *this; }
  PeBuilder& Dll() { characteristics_ |= 0x2000; return *this; }
  PeBuilder& Subsystem(uint16_t v) { subsystem_ = v; return *this; }
  PeBuilder& DllCharacteristics(uint16_t v) { dllCharacteristics_ = v; return *this; }
  PeBuilder& ImageBase(uint64_t v) { imageBase_ = v; return *this; }
  PeBuilder& EntryPoint(uint32_t v) { entryPoint_ = v; return *this; }
  PeBuilder& SectionAlignment(uint32_t v) { sectionAlignment_ = v; return *this; }
  PeBuilder& FileAlignment(uint32_t v) { fileAlignment_ = v; return *this; }
  PeBuilder& NumberOfRvaAndSizes(uint32_t v) { numberOfRvaAndSizes_ = v; return *this; }
  PeBuilder& Lfanew(uint32_t v) { lfanew_ = v; return *this; }
  PeBuilder& Directory(int index, uint32_t rva, uint32_t size);
  PeBuilder& AddSection(SectionSpec section);
  // A Rich header between the DOS stub and the NT headers, with the key the
  // linker would compute (or `keyOverride` when non-zero).
  PeBuilder& Rich(std::vector<RichEntry> entries, uint32_t keyOverride = 0);
  // Bytes to place at an RVA inside a section (after sections are laid out).
  PeBuilder& PlaceAt(uint32_t rva, Bytes bytes);
  // Appends `symbolCount` zeroed COFF symbols and a string table holding
  // `names` (the first at offset 4, each after the previous one's zero), and
  // points the file header's PointerToSymbolTable/NumberOfSymbols at them,
  // for long section names such as "/4".
  PeBuilder& CoffStringTable(std::vector<std::string> names, uint32_t symbolCount = 0) {
    stringTable_ = std::move(names);
    symbolCount_ = symbolCount;
    return *this;
  }
  PeBuilder& AppendData(Bytes bytes) { trailer_.insert(trailer_.end(), bytes.begin(), bytes.end()); return *this; }

  Bytes Build() const;

  // Offsets in the built file.
  uint32_t NtOffset() const;
  uint32_t OptionalHeaderOffset() const { return NtOffset() + 24; }
  uint32_t SectionTableOffset() const;
  uint32_t DataDirectoryOffset() const { return OptionalHeaderOffset() + (is64_ ? 112 : 96); }
  uint32_t RvaToFileOffset(uint32_t rva) const;

 private:
  struct Placed {
    uint32_t rva;
    Bytes bytes;
  };
  struct Layout {
    uint32_t va, vsize, raw, rawSize;
  };
  std::vector<Layout> LayoutSections() const;
  uint32_t HeadersEnd() const;
  Bytes RichBlock() const;
  Bytes DosStub() const;

  bool is64_ = false;
  uint16_t machine_ = 0x14C;
  uint32_t timeDateStamp_ = 0x5C7E4DD5;
  uint16_t characteristics_ = 0x0102;
  uint16_t subsystem_ = 2;
  uint16_t dllCharacteristics_ = 0x8140;
  uint64_t imageBase_ = 0x400000;
  uint32_t entryPoint_ = 0x1000;
  uint32_t sectionAlignment_ = 0x1000;
  uint32_t fileAlignment_ = 0x200;
  uint32_t numberOfRvaAndSizes_ = 16;
  uint32_t lfanew_ = 0;  // 0: right after the DOS stub (and the Rich header)
  std::vector<std::pair<uint32_t, uint32_t>> directories_ = std::vector<std::pair<uint32_t, uint32_t>>(16);
  std::vector<SectionSpec> sections_;
  std::vector<RichEntry> rich_;
  uint32_t richKeyOverride_ = 0;
  std::vector<Placed> placed_;
  Bytes trailer_;
  std::vector<std::string> stringTable_;
  uint32_t symbolCount_ = 0;
};

// A temporary directory of this test process alone, removed when it exits.
std::filesystem::path ProcessTempPath();

// Writes bytes to a fresh file in ProcessTempPath(); returns its path.
std::string WriteTempFile(const std::string& name, const Bytes& bytes);

}  // namespace torv::test
