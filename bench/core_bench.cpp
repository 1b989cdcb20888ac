// Benchmarks of the core (Google Benchmark, native builds):
//  - opening the largest corpus file: FileImage + BuildTree from bytes in
//    memory, the open command from disk (OpenDocument), and selecting every
//    node of its tree once;
//  - a ResultList of one million four-column rows: Refilter with a filter
//    text, Refilter with an empty filter, Sort by a column.
//
//   build/linux/bench/torv_bench [--benchmark_filter=REGEX]
// The file comes from TORV_BENCH_FILE, else the corpus in build/corpus.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "dispatch/navigation.h"
#include "document/document.h"
#include "document/result_list.h"
#include "document/text.h"

namespace {

std::string BenchFilePath() {
  if (const char* path = std::getenv("TORV_BENCH_FILE"); path && *path) return path;
  return std::string(TORV_SOURCE_DIR) + "/build/corpus/deb_libmono-corlib4.5-dll_mscorlib.dll";
}

const std::vector<uint8_t>& BenchFileBytes() {
  static const std::vector<uint8_t> bytes = [] {
    std::ifstream in(BenchFilePath(), std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }();
  return bytes;
}

bool HaveBenchFile(benchmark::State& state) {
  if (!BenchFileBytes().empty()) return true;
  state.SkipWithError(("no file to open: set TORV_BENCH_FILE or fetch the corpus (" + BenchFilePath() + ")").c_str());
  for (auto _ : state) {
  }
  return false;
}

void BM_OpenAndBuildTree(benchmark::State& state) {
  if (!HaveBenchFile(state)) return;
  const auto& bytes = BenchFileBytes();
  for (auto _ : state) {
    torv::Document doc;
    torv::LoadDocument(doc, u"bench.dll", bytes);
    benchmark::DoNotOptimize(doc.tree.Count());
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(bytes.size()));
  state.counters["bytes"] = static_cast<double>(bytes.size());
}
BENCHMARK(BM_OpenAndBuildTree)->Unit(benchmark::kMillisecond);

// The open command itself: the file mapped (or read) from disk, the tree
// built and "DOS Header" shown.
void BM_OpenDocument(benchmark::State& state) {
  if (!HaveBenchFile(state)) return;
  const std::u16string path = torv::Utf8ToUtf16(BenchFilePath());
  for (auto _ : state) {
    torv::Document doc;
    if (torv::OpenDocument(doc, path) != torv::OpenStatus::Opened) state.SkipWithError("the file did not open");
    benchmark::DoNotOptimize(doc.tree.Count());
  }
  state.counters["bytes"] = static_cast<double>(BenchFileBytes().size());
}
BENCHMARK(BM_OpenDocument)->Unit(benchmark::kMillisecond);

void BM_SelectEveryNode(benchmark::State& state) {
  if (!HaveBenchFile(state)) return;
  torv::Document doc;
  torv::LoadDocument(doc, u"bench.dll", BenchFileBytes());
  size_t rows = 0;
  for (auto _ : state) {
    rows = 0;
    for (size_t node = 0; node < doc.tree.Count() && node < 1000; ++node) {
      torv::SelectNode(doc, static_cast<int>(node));
      rows += doc.upper.VisibleCount();
    }
    benchmark::DoNotOptimize(rows);
  }
  state.counters["nodes"] = static_cast<double>(doc.tree.Count());
  state.counters["rows"] = static_cast<double>(rows);
}
BENCHMARK(BM_SelectEveryNode)->Unit(benchmark::kMillisecond);

// One million rows as a big string or import list would give: a name, an
// 8-digit value and a comment.
constexpr int32_t kRows = 1000000;

torv::ResultList& MillionRows() {
  static torv::ResultList list = [] {
    torv::ResultList l;
    l.SetColumns({{u"Indx", 0}, {u"Member", 178}, {u"Value", 132}, {u"Comment", 350}});
    static const char16_t* const kWords[] = {u"Kernel32", u"CreateFileW", u"ReadFile", u"http://example.org/",
                                             u"Software\\Microsoft", u"GetProcAddress", u"LoadLibraryA", u"beef"};
    for (int32_t i = 0; i < kRows; ++i) {
      const uint32_t value = static_cast<uint32_t>(i) * 2654435761u;
      std::u16string member = std::u16string(kWords[value % 8]) + u"_" + torv::Dec(i);
      l.AddRow(i, {member, torv::Hex8(value), kWords[(value >> 8) % 8]});
    }
    l.Refilter();
    return l;
  }();
  return list;
}

void BM_RefilterText(benchmark::State& state) {
  auto& list = MillionRows();
  size_t shown = 0;
  for (auto _ : state) {
    list.SetFilter(u"createfile");
    shown = list.Refilter();
    benchmark::DoNotOptimize(shown);
  }
  state.counters["shown"] = static_cast<double>(shown);
  list.SetFilter(u"");
  list.Refilter();
}
BENCHMARK(BM_RefilterText)->Unit(benchmark::kMillisecond);

void BM_RefilterEmpty(benchmark::State& state) {
  auto& list = MillionRows();
  list.SetFilter(u"");
  size_t shown = 0;
  for (auto _ : state) {
    shown = list.Refilter();
    benchmark::DoNotOptimize(shown);
  }
  state.counters["shown"] = static_cast<double>(shown);
}
BENCHMARK(BM_RefilterEmpty)->Unit(benchmark::kMillisecond);

void BM_SortByColumn(benchmark::State& state) {
  auto& list = MillionRows();
  list.SetFilter(u"");
  const size_t column = static_cast<size_t>(state.range(0));
  for (auto _ : state) {
    state.PauseTiming();
    list.Refilter();  // file order again, so every iteration sorts the same input
    state.ResumeTiming();
    list.Sort(column, torv::SortDirection::Ascending);
    benchmark::DoNotOptimize(list.VisibleCount());
  }
}
BENCHMARK(BM_SortByColumn)->Arg(1)->Arg(2)->ArgName("column")->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
