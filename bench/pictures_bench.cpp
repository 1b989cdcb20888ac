// Benchmarks of the picture nodes (Google Benchmark, native builds):
//  - the "Entropy" node's numbers (block entropies and locations) over a
//    large file, side by side with a plain one-pass whole-file entropy loop
//    of the kind `ent` runs (one byte histogram, one sum of logarithms);
//  - the whole "Entropy" node (its rows);
//  - building the entropy graph and the file map as shapes (what the
//    window's picture pane redraws) and writing them as SVG.
//
//   build/linux/bench/torv_pictures_bench [--benchmark_filter=REGEX]
// File: Wine's 64-bit mshtml.dll, or TORV_PICTURES_FILE. Benchmarks measure;
// no test asserts a timing.
#include <benchmark/benchmark.h>

#include <array>
#include <cmath>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "dispatch/navigation.h"
#include "document/document.h"
#include "pictures/entropy_profile.h"
#include "pictures/file_layout.h"
#include "pictures/picture.h"
#include "pictures/picture_views.h"

namespace {

std::string BenchFile() {
  if (const char* path = std::getenv("TORV_PICTURES_FILE"); path && *path) return path;
  return "/usr/lib/x86_64-linux-gnu/wine/x86_64-windows/mshtml.dll";
}

const std::vector<uint8_t>& Bytes() {
  static const std::vector<uint8_t> bytes = [] {
    std::ifstream in(BenchFile(), std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
  }();
  return bytes;
}

bool HaveFile(benchmark::State& state) {
  if (!Bytes().empty()) return true;
  state.SkipWithError(("cannot read " + BenchFile()).c_str());
  for (auto _ : state) {
  }
  return false;
}

// The peer: one histogram of the whole file and one entropy, as `ent` does.
void BM_WholeFileEntropyOnePass(benchmark::State& state) {
  if (!HaveFile(state)) return;
  const auto& bytes = Bytes();
  for (auto _ : state) {
    std::array<uint64_t, 256> counts{};
    for (const uint8_t b : bytes) ++counts[b];
    double h = 0;
    for (const uint64_t c : counts) {
      if (c == 0) continue;
      const double p = static_cast<double>(c) / static_cast<double>(bytes.size());
      h -= p * std::log2(p);
    }
    benchmark::DoNotOptimize(h);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * bytes.size()));
}
BENCHMARK(BM_WholeFileEntropyOnePass)->Unit(benchmark::kMillisecond);

// The node's numbers: every block's entropy and its location.
void BM_EntropyBlocksAndLocations(benchmark::State& state) {
  if (!HaveFile(state)) return;
  torv::Document doc;
  torv::LoadDocument(doc, u"bench.dll", std::vector<uint8_t>(Bytes()));
  for (auto _ : state) {
    const torv::EntropyProfile profile = torv::ComputeEntropyProfile(doc.image.FileBytes());
    const torv::FileLayout layout = torv::ReadFileLayout(doc.image);
    torv::LocationNamer where(layout);
    size_t named = 0;
    for (const auto& block : profile.blocks) named += where.At(block.offset).size();
    benchmark::DoNotOptimize(named);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * Bytes().size()));
}
BENCHMARK(BM_EntropyBlocksAndLocations)->Unit(benchmark::kMillisecond);

// The whole node as the window and torv-cli run it: the rows of the list.
void BM_EntropyNode(benchmark::State& state) {
  if (!HaveFile(state)) return;
  torv::Document doc;
  torv::LoadDocument(doc, u"bench.dll", std::vector<uint8_t>(Bytes()));
  const int node = doc.tree.Find(torv::kEntropyLabel);
  for (auto _ : state) {
    torv::SelectNode(doc, node);
    benchmark::DoNotOptimize(doc.upper.VisibleCount());
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * Bytes().size()));
}
BENCHMARK(BM_EntropyNode)->Unit(benchmark::kMillisecond);

// A redraw of the graph builds its shapes from the kept numbers (the pane
// keeps the profile and layout of the shown node).
void BM_EntropyGraphShapes(benchmark::State& state) {
  if (!HaveFile(state)) return;
  torv::Document doc;
  torv::LoadDocument(doc, u"bench.dll", std::vector<uint8_t>(Bytes()));
  const torv::EntropyProfile profile = torv::ComputeEntropyProfile(doc.image.FileBytes());
  const torv::FileLayout layout = torv::ReadFileLayout(doc.image);
  for (auto _ : state) benchmark::DoNotOptimize(torv::EntropyPicture(profile, layout, 1600, 400).shapes.size());
}
BENCHMARK(BM_EntropyGraphShapes)->Unit(benchmark::kMicrosecond);

void BM_FileMapShapes(benchmark::State& state) {
  if (!HaveFile(state)) return;
  torv::Document doc;
  torv::LoadDocument(doc, u"bench.dll", std::vector<uint8_t>(Bytes()));
  const torv::FileLayout layout = torv::ReadFileLayout(doc.image);
  for (auto _ : state) benchmark::DoNotOptimize(torv::FileMapPicture(layout, 1200, 800).shapes.size());
}
BENCHMARK(BM_FileMapShapes)->Unit(benchmark::kMicrosecond);

void BM_EntropySvg(benchmark::State& state) {
  if (!HaveFile(state)) return;
  torv::Document doc;
  torv::LoadDocument(doc, u"bench.dll", std::vector<uint8_t>(Bytes()));
  const torv::EntropyProfile profile = torv::ComputeEntropyProfile(doc.image.FileBytes());
  const torv::Picture picture = torv::EntropyPicture(profile, torv::ReadFileLayout(doc.image), 1200, 360);
  for (auto _ : state) benchmark::DoNotOptimize(torv::PictureSvg(picture).size());
}
BENCHMARK(BM_EntropySvg)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
