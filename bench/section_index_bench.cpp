// The section address look-ups (RvaToOffset, SectionIndexOfRva,
// RvaSectionText) answered from the FileImage's index, next to the plain walk
// over the section table they replaced, on:
//  - a crafted file of 65,535 sections (ascending, every one 0x1000 long);
//  - a real large file, Wine's mshtml.dll, or TORV_BENCH_PE.
// Building the index once (after a write drops it) is measured on its own.
//
//   build/linux/bench/torv_section_index_bench [--benchmark_filter=REGEX]
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "decoders/section_text.h"
#include "document/file_image.h"

namespace {

using torv::FileImage;

// Where the crafted headers start; the value is also stored at 0x3C below.
constexpr uint32_t kNt = 0x40;
// The largest count the two-byte field written at kNt + 6 can hold.
constexpr uint32_t kCraftedSections = 65535;

std::vector<uint8_t> CraftedSections() {
  // The section table follows 0x18 bytes at kNt and then the 0xE0 bytes whose size is written at
  // kNt + 0x14; the buffer ends with the last section header, so no section data is stored.
  const uint64_t table = kNt + 0x18 + 0xE0;
  std::vector<uint8_t> b(table + uint64_t{kCraftedSections} * torv::kSectionHeaderSize, 0);
  const auto put = [&](uint64_t at, uint64_t v, unsigned width) {
    for (unsigned i = 0; i < width; ++i) b[at + i] = static_cast<uint8_t>(v >> (8 * i));
  };
  put(0, 0x5A4D, 2);
  put(0x3C, kNt, 4);
  put(kNt, 0x4550, 4);
  put(kNt + 6, kCraftedSections, 2);
  put(kNt + 0x14, 0xE0, 2);
  put(kNt + 0x18, 0x10B, 2);
  for (uint64_t i = 0; i < kCraftedSections; ++i) {
    const uint64_t h = table + i * torv::kSectionHeaderSize;
    put(h, 0x7865742E, 4);  // ".tex"
    // Section i starts at 0x1000 * (i + 1), from 0x1000 up to 0xFFFF000, and its raw data is
    // declared at 0x400 + 0x200 * i; RVA 0x3010 falls in section 2 and maps to 0x800 - 0x3000 +
    // 0x3010 = 0x810.
    put(h + 0x0C, 0x1000 * (i + 1), 4);
    put(h + 0x14, 0x400 + 0x200 * i, 4);
    put(h + 0x24, 0x60000020, 4);
  }
  return b;
}

std::vector<uint8_t> RealFile() {
  const char* path = std::getenv("TORV_BENCH_PE");
  std::ifstream in(path && *path ? path : "/usr/lib/x86_64-linux-gnu/wine/x86_64-windows/mshtml.dll", std::ios::binary);
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

const FileImage& Crafted() {
  static const FileImage image(CraftedSections());
  return image;
}
// Built once on first use; an unreadable file gives empty bytes, and benchmarks on it go through
// Have.
const FileImage& Real() {
  static const FileImage image(RealFile());
  return image;
}

// The walk the index replaced: every pair of headers up to the match.
uint64_t WalkRvaToOffset(const FileImage& image, uint32_t rva) {
  // Addresses below 0x1000 are returned unchanged; a failed read gives Size() + 1, which is past
  // every byte of the file.
  if (rva < 0x1000) return rva;
  const uint64_t fault = static_cast<uint64_t>(image.Size()) + 1;
  const auto layout = torv::LocateHeaders(image);
  if (!layout) return fault;
  const uint16_t last = static_cast<uint16_t>(layout->numberOfSections - 1);
  const auto va = [&](uint32_t i) {
    return image.Read<uint32_t>(layout->sectionTable + uint64_t{i} * torv::kSectionHeaderSize + 0x0C);
  };
  uint32_t index = last;
  // Finds the first pair of neighbouring starts around rva and otherwise falls back to the last
  // section; an address in section i costs 2(i + 1) reads, about 131,000 near the top of the
  // crafted file.
  for (uint32_t i = 0; i < last; ++i) {
    const auto a = va(i);
    const auto b = va(i + 1);
    if (!a || !b) return fault;
    if (rva >= *a && rva < *b) {
      index = i;
      break;
    }
  }
  const uint64_t header = layout->sectionTable + uint64_t{index} * torv::kSectionHeaderSize;
  const auto a = image.Read<uint32_t>(header + 0x0C);
  const auto raw = image.Read<uint32_t>(header + 0x14);
  if (!a || !raw) return fault;
  // With more than one section and a raw pointer below 0x200, the result is the distance of rva
  // into the section.
  if (last != 0 && *raw < 0x200) return static_cast<uint32_t>(rva - *a);
  return static_cast<uint32_t>(*raw - *a + rva);
}

// 1,000 addresses spread over the image's sections.
std::vector<uint32_t> SpreadAddresses(const FileImage& image) {
  const auto layout = torv::LocateHeaders(image);
  // top is the highest section start, at least 0x2000; for the crafted file it is 0xFFFF000.
  uint32_t top = 0x2000;
  if (layout)
    for (uint32_t i = 0; i < layout->numberOfSections; ++i)
      top = std::max(top, image.U32(layout->sectionTable + uint64_t{i} * torv::kSectionHeaderSize + 0x0C));
  std::vector<uint32_t> rvas;
  // The product is taken in 64 bits since 0xFFFF000 * 999 overflows 32; k = 500 gives 0x1000 +
  // 0x7FFF800 = 0x8000800.
  for (uint32_t k = 0; k < 1000; ++k) rvas.push_back(0x1000 + static_cast<uint32_t>(uint64_t{top} * k / 1000));
  return rvas;
}

bool Have(benchmark::State& state, const FileImage& image) {
  if (image.Loaded()) return true;
  state.SkipWithError("no file: set TORV_BENCH_PE");
  for (auto _ : state) {
  }
  return false;
}

// sum carries over iterations and goes through DoNotOptimize so no look-up is dropped; each
// iteration counts 1,000 items.
template <typename Lookup>
void RunLookups(benchmark::State& state, const FileImage& image, Lookup lookup) {
  if (!Have(state, image)) return;
  const auto rvas = SpreadAddresses(image);
  uint64_t sum = 0;
  for (auto _ : state) {
    for (uint32_t rva : rvas) sum += lookup(image, rva);
    benchmark::DoNotOptimize(sum);
  }
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * rvas.size()));
}

uint64_t IndexedRvaToOffset(const FileImage& image, uint32_t rva) { return torv::RvaToOffset(image, rva); }
// Returns the text's length so the result can be added to sum.
uint64_t IndexedSectionText(const FileImage& image, uint32_t rva) { return torv::RvaSectionText(image, rva).size(); }

void BM_Crafted65535_Walk(benchmark::State& state) { RunLookups(state, Crafted(), WalkRvaToOffset); }
void BM_Crafted65535_RvaToOffset(benchmark::State& state) { RunLookups(state, Crafted(), IndexedRvaToOffset); }
void BM_Crafted65535_RvaSectionText(benchmark::State& state) { RunLookups(state, Crafted(), IndexedSectionText); }
void BM_RealFile_Walk(benchmark::State& state) { RunLookups(state, Real(), WalkRvaToOffset); }
void BM_RealFile_RvaToOffset(benchmark::State& state) { RunLookups(state, Real(), IndexedRvaToOffset); }
void BM_RealFile_RvaSectionText(benchmark::State& state) { RunLookups(state, Real(), IndexedSectionText); }
BENCHMARK(BM_Crafted65535_Walk)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Crafted65535_RvaToOffset)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Crafted65535_RvaSectionText)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_RealFile_Walk)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_RealFile_RvaToOffset)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_RealFile_RvaSectionText)->Unit(benchmark::kMicrosecond);

// One write drops the index; the next look-up builds it again.
void BM_Crafted65535_BuildIndex(benchmark::State& state) {
  // A copy, so the shared Crafted() image keeps its index for the other benchmarks.
  FileImage image = Crafted();
  for (auto _ : state) {
    // Writes 'M' over the byte already holding it (the low byte of 0x5A4D), so the content stays
    // the same while the write drops the index and RvaToOffset builds it again.
    image.WriteLE(0, 1, 'M');
    benchmark::DoNotOptimize(torv::RvaToOffset(image, 0x5000));
  }
}
BENCHMARK(BM_Crafted65535_BuildIndex)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
