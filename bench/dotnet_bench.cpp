// Benchmarks of the .NET table views on mscorlib (Google Benchmark, native):
//  - selecting the Param table node (35,647 rows named from #Strings);
//  - the member list of one Param row;
//  - filtering the Param rows by a word.
//
//   build/linux/bench/torv_dotnet_bench [--benchmark_filter=REGEX]
// The file comes from TORV_BENCH_FILE, else the corpus in build/corpus.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "dispatch/navigation.h"
#include "document/document.h"

namespace {

std::string BenchFilePath() {
  if (const char* path = std::getenv("TORV_BENCH_FILE"); path && *path) return path;
  return std::string(TORV_SOURCE_DIR) + "/build/corpus/deb_libmono-corlib4.5-dll_mscorlib.dll";
}

// A document of the file with its largest table node found; nullptr without a file.
torv::Document* LoadedDocument(int& largestTable) {
  static torv::Document doc;
  static int node = -1;
  static bool tried = false;
  if (!tried) {
    tried = true;
    std::ifstream in(BenchFilePath(), std::ios::binary);
    std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (!bytes.empty()) {
      torv::LoadDocument(doc, u"bench.dll", std::move(bytes));
      torv::ExpandAllNodes(doc);
      size_t most = 0;
      for (size_t n = 0; n < doc.tree.Count(); ++n) {
        const std::u16string& label = doc.tree.Node(static_cast<int>(n)).label;
        if (label.rfind(u"Param(", 0) != 0) continue;
        torv::SelectNode(doc, static_cast<int>(n));
        if (doc.upper.VisibleCount() > most) most = doc.upper.VisibleCount(), node = static_cast<int>(n);
      }
    }
  }
  largestTable = node;
  return node >= 0 ? &doc : nullptr;
}

torv::Document* Ready(benchmark::State& state, int& node) {
  torv::Document* doc = LoadedDocument(node);
  if (!doc) {
    state.SkipWithError(("no assembly with a Param table: set TORV_BENCH_FILE (" + BenchFilePath() + ")").c_str());
    for (auto _ : state) {
    }
  }
  return doc;
}

void BM_SelectParamTable(benchmark::State& state) {
  int node = -1;
  torv::Document* doc = Ready(state, node);
  if (!doc) return;
  for (auto _ : state) {
    torv::SelectNode(*doc, node);
    benchmark::DoNotOptimize(doc->upper.VisibleCount());
  }
  state.counters["rows"] = static_cast<double>(doc->upper.VisibleCount());
}
BENCHMARK(BM_SelectParamTable)->Unit(benchmark::kMillisecond);

void BM_ParamRowMembers(benchmark::State& state) {
  int node = -1;
  torv::Document* doc = Ready(state, node);
  if (!doc) return;
  torv::SelectNode(*doc, node);
  const int64_t last = static_cast<int64_t>(doc->upper.VisibleCount()) - 1;
  for (auto _ : state) {
    torv::SelectUpperRow(*doc, last);
    benchmark::DoNotOptimize(doc->lower.VisibleCount());
  }
}
BENCHMARK(BM_ParamRowMembers)->Unit(benchmark::kMicrosecond);

void BM_FilterParamRows(benchmark::State& state) {
  int node = -1;
  torv::Document* doc = Ready(state, node);
  if (!doc) return;
  torv::SelectNode(*doc, node);
  for (auto _ : state) {
    torv::ChangeFilter(*doc, torv::ListId::Upper, u"value");
    benchmark::DoNotOptimize(doc->upper.VisibleCount());
    torv::ChangeFilter(*doc, torv::ListId::Upper, u"");
  }
}
BENCHMARK(BM_FilterParamRows)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
