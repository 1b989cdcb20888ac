// Benchmarks of the exception view (Google Benchmark, native builds): the
// function table of a large x64 file (two section names per row) and the
// unwind detail of every entry, one after the other.
//
//   build/linux/bench/torv_exceptions_bench
// The file comes from TORV_EXCEPTIONS_BENCH_FILE, else the corpus file with
// the largest function table (npm_rollup-win32-x64-msvc.node, 8948 entries).
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "dispatch/navigation.h"
#include "document/document.h"
#include "views/views.h"

namespace {

std::string FilePath() {
  if (const char* path = std::getenv("TORV_EXCEPTIONS_BENCH_FILE"); path && *path) return path;
  return std::string(TORV_SOURCE_DIR) + "/build/corpus/npm_rollup-win32-x64-msvc.node";
}

// The document opened once, with the exception node's view shown.
torv::Document* OpenedDocument(benchmark::State& state) {
  static torv::Document doc;
  static bool opened = false;
  if (!opened) {
    std::ifstream in(FilePath(), std::ios::binary);
    std::vector<uint8_t> bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    if (!bytes.empty()) torv::LoadDocument(doc, u"bench.dll", std::move(bytes));
    opened = true;
  }
  const int node = doc.tree.Find(u"DIRECTORY_ENTRY_EXCEPTION");
  if (node < 0) {
    state.SkipWithError(("no exception directory in " + FilePath()).c_str());
    for (auto _ : state) {
    }
    return nullptr;
  }
  torv::SelectNode(doc, node);
  return &doc;
}

void BM_FunctionTable(benchmark::State& state) {
  torv::Document* doc = OpenedDocument(state);
  if (!doc) return;
  for (auto _ : state) {
    doc->upper.Clear();
    torv::ShowExceptionView(*doc);
    benchmark::DoNotOptimize(doc->upper.Store().RowCount());
  }
  state.counters["rows"] = static_cast<double>(doc->upper.Store().RowCount());
}
BENCHMARK(BM_FunctionTable)->Unit(benchmark::kMillisecond);

void BM_EveryUnwindDetail(benchmark::State& state) {
  torv::Document* doc = OpenedDocument(state);
  if (!doc) return;
  const auto entries = static_cast<int32_t>(doc->upper.Store().RowCount());
  size_t rows = 0;
  for (auto _ : state) {
    rows = 0;
    for (int32_t i = 0; i < entries; ++i) {
      torv::ShowUnwindInfo(*doc, i);
      rows += doc->lower.Store().RowCount();
    }
    benchmark::DoNotOptimize(rows);
  }
  state.counters["entries"] = entries;
  state.counters["lower rows"] = static_cast<double>(rows);
}
BENCHMARK(BM_EveryUnwindDetail)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
