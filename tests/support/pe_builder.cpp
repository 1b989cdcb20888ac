/*
 * Writes PE32 and PE32+ files from the builder's settings, and provides little-endian patch
 * helpers and per-process temporary files. Build takes the layout from LayoutSections and writes
 * the DOS stub, an optional Rich block, the NT and optional headers, the data directories and the
 * section table into a header area rounded to FileAlignment. It then copies the section data, then
 * the PlaceAt bytes, then the COFF symbols and string table, then the trailer. Offsets such as
 * NtOffset depend on the Rich block's size, so they are recomputed from the current settings on
 * every call.
 */
#include "tests/support/pe_builder.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>

#ifdef _WIN32
#include <process.h>
#else
#include <unistd.h>
#endif

namespace torv::test {

namespace {
// An alignment of 0 returns v unchanged; for example AlignUp(0x1F8, 0x200) is 0x200.
uint32_t AlignUp(uint32_t v, uint32_t a) { return a == 0 ? v : (v + a - 1) / a * a; }
uint32_t Rol(uint32_t v, unsigned n) {
  n &= 31;
  // n == 0 is handled separately because shifting a 32-bit value by 32 is undefined.
  return n == 0 ? v : (v << n) | (v >> (32 - n));
}
constexpr uint32_t kDosStubEnd = 0x80;
}  // namespace

void Put8(Bytes& b, uint64_t o, uint8_t v) {
  // Grows the buffer with zeros when the offset lies past its end, so every Put helper can write
  // beyond the current size.
  if (b.size() < o + 1) b.resize(o + 1);
  b[o] = v;
}
void Put16(Bytes& b, uint64_t o, uint16_t v) {
  for (int i = 0; i < 2; ++i) Put8(b, o + i, static_cast<uint8_t>(v >> (8 * i)));
}
void Put32(Bytes& b, uint64_t o, uint32_t v) {
  for (int i = 0; i < 4; ++i) Put8(b, o + i, static_cast<uint8_t>(v >> (8 * i)));
}
void Put64(Bytes& b, uint64_t o, uint64_t v) {
  for (int i = 0; i < 8; ++i) Put8(b, o + i, static_cast<uint8_t>(v >> (8 * i)));
}
// at() makes reads past the end throw instead of reading stray memory.
uint16_t Get16(const Bytes& b, uint64_t o) { return static_cast<uint16_t>(b.at(o) | (b.at(o + 1) << 8)); }
uint32_t Get32(const Bytes& b, uint64_t o) { return Get16(b, o) | (static_cast<uint32_t>(Get16(b, o + 2)) << 16); }

PeBuilder PeBuilder::Pe32() { return PeBuilder(); }

PeBuilder PeBuilder::Pe32Plus() {
  PeBuilder b;
  b.is64_ = true;
  b.machine_ = 0x8664;
  b.characteristics_ = 0x0022;
  b.imageBase_ = 0x140000000ull;
  return b;
}

PeBuilder& PeBuilder::Directory(int index, uint32_t rva, uint32_t size) {
  directories_.at(static_cast<size_t>(index)) = {rva, size};
  return *this;
}

PeBuilder& PeBuilder::AddSection(SectionSpec section) {
  sections_.push_back(std::move(section));
  return *this;
}

PeBuilder& PeBuilder::Rich(std::vector<RichEntry> entries, uint32_t keyOverride) {
  rich_ = std::move(entries);
  richKeyOverride_ = keyOverride;
  return *this;
}

PeBuilder& PeBuilder::PlaceAt(uint32_t rva, Bytes bytes) {
  placed_.push_back({rva, std::move(bytes)});
  return *this;
}

uint32_t PeBuilder::NtOffset() const {
  // An Lfanew override wins. Otherwise the NT headers follow the 0x80-byte stub and the Rich
  // block.
  if (lfanew_ != 0) return lfanew_;
  return kDosStubEnd + static_cast<uint32_t>(RichBlock().size());
}

uint32_t PeBuilder::SectionTableOffset() const {
  // The fixed optional header (96 or 112 bytes) plus 8 bytes per data directory, capped at 16 even
  // when NumberOfRvaAndSizes is larger.
  return OptionalHeaderOffset() + (is64_ ? 112 : 96) + 8 * std::min<uint32_t>(numberOfRvaAndSizes_, 16);
}

uint32_t PeBuilder::HeadersEnd() const {
  return SectionTableOffset() + 40 * static_cast<uint32_t>(sections_.size());
}

std::vector<PeBuilder::Layout> PeBuilder::LayoutSections() const {
  std::vector<Layout> out;
  // Sections without an address follow one another. For example, with headers ending at 0x1B8, the
  // first gets VA 0x1000 and raw offset 0x200, and a 0x200-byte section moves the next to 0x2000
  // and 0x400.
  uint32_t va = AlignUp(HeadersEnd(), sectionAlignment_);
  uint32_t raw = AlignUp(HeadersEnd(), fileAlignment_);
  for (const auto& s : sections_) {
    Layout l{};
    l.va = s.virtualAddress ? s.virtualAddress : va;
    l.vsize = s.virtualSize ? s.virtualSize : static_cast<uint32_t>(s.data.size());
    l.rawSize = s.sizeOfRawData != UINT32_MAX ? s.sizeOfRawData : AlignUp(static_cast<uint32_t>(s.data.size()), fileAlignment_);
    // A section without data gets PointerToRawData 0 and does not advance the raw cursor.
    l.raw = s.pointerToRawData != UINT32_MAX ? s.pointerToRawData : (s.data.empty() ? 0 : raw);
    if (s.pointerToRawData == UINT32_MAX && !s.data.empty()) raw += AlignUp(static_cast<uint32_t>(s.data.size()), fileAlignment_);
    // max(vsize, 1) makes an empty section still take one alignment unit of address space.
    va = AlignUp(l.va + std::max<uint32_t>(l.vsize, 1), sectionAlignment_);
    out.push_back(l);
  }
  return out;
}

uint32_t PeBuilder::RvaToFileOffset(uint32_t rva) const {
  const auto layout = LayoutSections();
  for (const auto& l : layout)
    if (rva >= l.va && rva < l.va + std::max(l.vsize, l.rawSize)) return l.raw + (rva - l.va);
  if (rva < HeadersEnd()) return rva;
  throw std::out_of_range("rva outside every section");
}

Bytes PeBuilder::DosStub() const {
  Bytes b(kDosStubEnd, 0);
  b[0] = 'M';
  b[1] = 'Z';
  Put16(b, 0x02, 0x90);
  Put16(b, 0x04, 3);
  Put16(b, 0x08, 4);
  Put16(b, 0x0C, 0xFFFF);
  Put16(b, 0x10, 0xB8);
  Put16(b, 0x18, 0x40);
  // e_lfanew stays 0 here: the Rich checksum skips it, Build() writes it.
  static constexpr uint8_t kStub[] = {0x0E, 0x1F, 0xBA, 0x0E, 0x00, 0xB4, 0x09, 0xCD, 0x21, 0xB8, 0x01, 0x4C, 0xCD, 0x21};
  std::copy(std::begin(kStub), std::end(kStub), b.begin() + 0x40);
  const char text[] = "This program cannot be run in DOS mode.\r\r\n$";
  std::copy(text, text + sizeof text - 1, b.begin() + 0x4E);
  return b;
}

Bytes PeBuilder::RichBlock() const {
  if (rich_.empty()) return {};
  // "DanS" + 3 zero dwords, entries, "Rich", key; all but "Rich"/key XORed with the key.
  uint32_t key = richKeyOverride_;
  // A key of 0 means none was given: the key starts at 0x80 and adds each stub byte rotated by its
  // own offset, skipping e_lfanew at 0x3C..0x3F.
  if (key == 0) {
    // Checksum over the DOS header (without e_lfanew) and stub, then the entries.
    const Bytes dos = DosStub();
    key = kDosStubEnd;
    for (uint32_t i = 0; i < kDosStubEnd; ++i) {
      if (i >= 0x3C && i < 0x40) continue;
      key += Rol(dos[i], i);
    }
    // Each entry adds (productId<<16 | build) rotated left by its count.
    for (const auto& e : rich_) key += Rol((static_cast<uint32_t>(e.productId) << 16) | e.build, e.count);
  }
  Bytes block;
  Put32(block, 0, 0x536E6144 ^ key);  // "DanS"
  Put32(block, 4, key);
  Put32(block, 8, key);
  Put32(block, 12, key);
  uint32_t o = 16;
  for (const auto& e : rich_) {
    Put32(block, o, ((static_cast<uint32_t>(e.productId) << 16) | e.build) ^ key);
    Put32(block, o + 4, e.count ^ key);
    o += 8;
  }
  Put32(block, o, 0x68636952);  // "Rich"
  Put32(block, o + 4, key);
  return block;
}

Bytes PeBuilder::Build() const {
  const auto layout = LayoutSections();
  // The header area is rounded to the file alignment; section data begins at that offset.
  Bytes b(AlignUp(HeadersEnd(), fileAlignment_), 0);
  const Bytes dos = DosStub();
  std::copy(dos.begin(), dos.end(), b.begin());
  const uint32_t nt = NtOffset();
  Put32(b, 0x3C, nt);
  const Bytes rich = RichBlock();
  std::copy(rich.begin(), rich.end(), b.begin() + kDosStubEnd);

  Put32(b, nt, 0x00004550);
  Put16(b, nt + 4, machine_);
  Put16(b, nt + 6, static_cast<uint16_t>(sections_.size()));
  Put32(b, nt + 8, timeDateStamp_);
  const uint32_t dirCount = std::min<uint32_t>(numberOfRvaAndSizes_, 16);
  // SizeOfOptionalHeader uses the same capped directory count as SectionTableOffset, so the
  // section table sits where this field says.
  Put16(b, nt + 20, static_cast<uint16_t>((is64_ ? 112 : 96) + 8 * dirCount));
  Put16(b, nt + 22, characteristics_);

  const uint32_t opt = OptionalHeaderOffset();
  Put16(b, opt, is64_ ? 0x20B : 0x10B);
  Put8(b, opt + 2, 14);
  uint32_t sizeOfCode = 0, sizeOfData = 0;
  for (size_t i = 0; i < sections_.size(); ++i) {
    // SizeOfCode and SizeOfInitializedData sum the raw sizes of sections flagged 0x20 and 0x40.
    if (sections_[i].characteristics & 0x20) sizeOfCode += layout[i].rawSize;
    if (sections_[i].characteristics & 0x40) sizeOfData += layout[i].rawSize;
  }
  Put32(b, opt + 4, sizeOfCode);
  Put32(b, opt + 8, sizeOfData);
  Put32(b, opt + 16, entryPoint_);
  Put32(b, opt + 20, layout.empty() ? 0x1000 : layout[0].va);
  if (is64_) {
    Put64(b, opt + 24, imageBase_);
  } else {
    Put32(b, opt + 24, 0);
    Put32(b, opt + 28, static_cast<uint32_t>(imageBase_));
  }
  Put32(b, opt + 32, sectionAlignment_);
  Put32(b, opt + 36, fileAlignment_);
  Put16(b, opt + 40, 6);
  Put16(b, opt + 48, 6);
  uint32_t sizeOfImage = AlignUp(HeadersEnd(), sectionAlignment_);
  // SizeOfImage reaches the end of the highest section, rounded up to the section alignment.
  for (const auto& l : layout) sizeOfImage = std::max(sizeOfImage, AlignUp(l.va + std::max<uint32_t>(l.vsize, 1), sectionAlignment_));
  Put32(b, opt + 56, sizeOfImage);
  Put32(b, opt + 60, AlignUp(HeadersEnd(), fileAlignment_));
  Put16(b, opt + 68, subsystem_);
  Put16(b, opt + 70, dllCharacteristics_);
  const uint32_t sizes = opt + (is64_ ? 72 : 72);
  if (is64_) {
    Put64(b, sizes, 0x100000);
    Put64(b, sizes + 8, 0x1000);
    Put64(b, sizes + 16, 0x100000);
    Put64(b, sizes + 24, 0x1000);
    Put32(b, opt + 108, numberOfRvaAndSizes_);
  } else {
    Put32(b, sizes, 0x100000);
    Put32(b, sizes + 4, 0x1000);
    Put32(b, sizes + 8, 0x100000);
    Put32(b, sizes + 12, 0x1000);
    Put32(b, opt + 92, numberOfRvaAndSizes_);
  }
  // Only the first dirCount directories are written, so entries past NumberOfRvaAndSizes never
  // appear in the file.
  for (uint32_t i = 0; i < dirCount; ++i) {
    Put32(b, DataDirectoryOffset() + 8 * i, directories_[i].first);
    Put32(b, DataDirectoryOffset() + 8 * i + 4, directories_[i].second);
  }

  uint32_t sh = SectionTableOffset();
  for (size_t i = 0; i < sections_.size(); ++i, sh += 40) {
    const auto& s = sections_[i];
    // Names are cut at 8 bytes; shorter ones stay zero-padded.
    for (size_t c = 0; c < 8 && c < s.name.size(); ++c) b[sh + c] = static_cast<uint8_t>(s.name[c]);
    Put32(b, sh + 8, layout[i].vsize);
    Put32(b, sh + 12, layout[i].va);
    Put32(b, sh + 16, layout[i].rawSize);
    Put32(b, sh + 20, layout[i].raw);
    Put32(b, sh + 36, s.characteristics);
  }
  for (size_t i = 0; i < sections_.size(); ++i) {
    const auto& s = sections_[i];
    // A section with an overridden raw pointer gets no data copied; its header points wherever the
    // test chose.
    if (s.data.empty() || s.pointerToRawData != UINT32_MAX) continue;
    const uint32_t end = layout[i].raw + AlignUp(static_cast<uint32_t>(s.data.size()), fileAlignment_);
    if (b.size() < end) b.resize(end, 0);
    std::copy(s.data.begin(), s.data.end(), b.begin() + layout[i].raw);
  }
  for (const auto& p : placed_) {
    // Placed bytes are copied after the section data, so they overwrite it. An RVA outside every
    // section and the headers throws from RvaToFileOffset.
    const uint32_t offset = RvaToFileOffset(p.rva);
    if (b.size() < offset + p.bytes.size()) b.resize(offset + p.bytes.size(), 0);
    std::copy(p.bytes.begin(), p.bytes.end(), b.begin() + offset);
  }
  if (!stringTable_.empty() || symbolCount_ != 0) {
    // The symbols go at the current end of the file, 18 zeroed bytes each. The string table starts
    // with its own 4-byte total size; for example names {"long"} give 4 + 5 = 9.
    const auto symbols = static_cast<uint32_t>(b.size());
    Put32(b, nt + 12, symbols);
    Put32(b, nt + 16, symbolCount_);
    b.resize(b.size() + 18 * static_cast<size_t>(symbolCount_), 0);
    Bytes table(4, 0);
    for (const auto& name : stringTable_) {
      table.insert(table.end(), name.begin(), name.end());
      table.push_back(0);
    }
    Put32(table, 0, static_cast<uint32_t>(table.size()));
    b.insert(b.end(), table.begin(), table.end());
  }
  // The trailer comes last, after any symbols, so it lies beyond every section.
  b.insert(b.end(), trailer_.begin(), trailer_.end());
  return b;
}

namespace {

// Test programs run side by side (one process per test case), so each keeps
// its files in a directory of its own and removes it when it exits.
class ProcessTempDir {
 public:
  ProcessTempDir() {
    const char* dir = std::getenv("TEST_TMPDIR");
    // TEST_TMPDIR is used when set and non-empty, otherwise the system temp directory; the
    // subdirectory is named after the process ID.
    std::filesystem::path base = dir && *dir ? std::filesystem::path(dir) : std::filesystem::temp_directory_path();
#ifdef _WIN32
    const long pid = _getpid();
#else
    const long pid = getpid();
#endif
    path_ = base / ("torv-test-" + std::to_string(pid));
    std::filesystem::create_directories(path_);
  }
  ~ProcessTempDir() {
    // Removal errors are ignored so the destructor never throws at exit.
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
  }
  const std::filesystem::path& Path() const { return path_; }

 private:
  std::filesystem::path path_;
};

}  // namespace

std::filesystem::path ProcessTempPath() {
  // A function-local static is created on first use and destroyed at process exit, which deletes
  // every file written there.
  static const ProcessTempDir dir;
  return dir.Path();
}

std::string WriteTempFile(const std::string& name, const Bytes& bytes) {
  const std::string path = (ProcessTempPath() / ("torv-test-" + name)).string();
  // trunc makes a repeated name overwrite the earlier file.
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  return path;
}

}  // namespace torv::test
