// Benchmarks of the string scan (Google Benchmark, native builds):
//  - the one-pass scan of a large file for ASCII and UTF-16 with locations,
//    side by side with GNU strings run twice over the same file
//    (`strings -a -n 4 -t x` and `strings -a -n 4 -t x -e l`, output discarded);
//  - the "Strings in file" view, and typing into its filter box;
//  - the "Suspicious" view with the shipped name list.
//
//   build/linux/bench/torv_strings_bench [--benchmark_filter=REGEX]
// Files: Wine's 64-bit mshtml.dll and shell32.dll, or TORV_STRINGS_FILES
// (paths separated by ':'). Benchmarks measure; no test asserts a timing.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "decoders/string_scan.h"
#include "dispatch/navigation.h"
#include "document/document.h"
#include "document/text.h"
#include "scans/scan_views.h"

namespace {

constexpr char kWineDlls[] = "/usr/lib/x86_64-linux-gnu/wine/x86_64-windows/";

std::vector<std::string> BenchFiles() {
  std::vector<std::string> files;
  if (const char* list = std::getenv("TORV_STRINGS_FILES"); list && *list) {
    std::stringstream in(list);
    for (std::string path; std::getline(in, path, ':');)
      if (!path.empty()) files.push_back(path);
    return files;
  }
  return {std::string(kWineDlls) + "mshtml.dll", std::string(kWineDlls) + "shell32.dll"};
}

const std::vector<uint8_t>& FileBytes(const std::string& path) {
  static std::map<std::string, std::vector<uint8_t>> cache;
  auto it = cache.find(path);
  if (it == cache.end()) {
    std::ifstream in(path, std::ios::binary);
    it = cache.emplace(path, std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {})).first;
  }
  return it->second;
}

bool HaveFile(benchmark::State& state, const std::string& path) {
  if (!FileBytes(path).empty()) return true;
  state.SkipWithError(("cannot read " + path).c_str());
  for (auto _ : state) {
  }
  return false;
}

torv::Document OpenDocument(const std::string& path, int32_t minLength) {
  torv::Document doc;
  doc.scanSettings.minStringLength = [minLength] { return minLength; };
  doc.scanSettings.suspiciousPath = torv::Utf8ToUtf16(std::string(TORV_SOURCE_DIR) + "/scans/Suspicious.txt");
  torv::LoadDocument(doc, torv::Utf8ToUtf16(path), FileBytes(path));
  return doc;
}

void SelectLabel(torv::Document& doc, std::u16string_view label) { torv::SelectNode(doc, doc.tree.Find(label)); }

void BM_ScanStrings(benchmark::State& state, const std::string& path) {
  if (!HaveFile(state, path)) return;
  torv::Document doc = OpenDocument(path, 4);
  size_t hits = 0;
  for (auto _ : state) {
    const auto& scan = torv::EnsureStringScan(doc, 4, true);
    hits = scan.ascii.Count() + scan.utf16.Count();
    benchmark::DoNotOptimize(hits);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(FileBytes(path).size()));
  state.counters["hits"] = static_cast<double>(hits);
}

// Both GNU runs of one iteration, wall time (they run as child processes).
void BM_GnuStringsTwice(benchmark::State& state, const std::string& path) {
  if (!HaveFile(state, path)) return;
  const std::string ascii = "strings -a -n 4 -t x '" + path + "' > /dev/null";
  const std::string utf16 = "strings -a -n 4 -t x -e l '" + path + "' > /dev/null";
  for (auto _ : state) {
    const auto start = std::chrono::steady_clock::now();
    if (std::system(ascii.c_str()) != 0 || std::system(utf16.c_str()) != 0) {
      state.SkipWithError("GNU strings failed");
      break;
    }
    state.SetIterationTime(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(FileBytes(path).size()));
}

void BM_StringsInFileView(benchmark::State& state, const std::string& path) {
  if (!HaveFile(state, path)) return;
  torv::Document doc = OpenDocument(path, 4);
  for (auto _ : state) {
    SelectLabel(doc, u"Strings in file");
    benchmark::DoNotOptimize(doc.upper.VisibleCount());
  }
  state.counters["rows"] = static_cast<double>(doc.upper.Store().RowCount() + doc.lower.Store().RowCount());
}

// One keystroke in the upper filter box of "Strings in file" and its removal.
void BM_StringsInFileFilter(benchmark::State& state, const std::string& path) {
  if (!HaveFile(state, path)) return;
  torv::Document doc = OpenDocument(path, 4);
  SelectLabel(doc, u"Strings in file");
  size_t shown = 0;
  for (auto _ : state) {
    torv::ChangeFilter(doc, torv::ListId::Upper, u"dll");
    shown = doc.upper.VisibleCount();
    torv::ChangeFilter(doc, torv::ListId::Upper, u"");
    benchmark::DoNotOptimize(shown);
  }
  state.counters["rows"] = static_cast<double>(doc.upper.Store().RowCount());
  state.counters["shown"] = static_cast<double>(shown);
  state.counters["refills"] = 2;
}

void BM_SuspiciousView(benchmark::State& state, const std::string& path) {
  if (!HaveFile(state, path)) return;
  torv::Document doc = OpenDocument(path, 4);
  for (auto _ : state) {
    SelectLabel(doc, u"Suspicious");
    benchmark::DoNotOptimize(doc.upper.VisibleCount());
  }
  state.counters["hits"] = static_cast<double>(doc.upper.VisibleCount());
}

void RegisterAll() {
  for (const std::string& path : BenchFiles()) {
    const std::string name = path.substr(path.find_last_of('/') + 1);
    benchmark::RegisterBenchmark(("ScanStrings/" + name).c_str(), BM_ScanStrings, path)->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark(("GnuStringsTwice/" + name).c_str(), BM_GnuStringsTwice, path)
        ->UseManualTime()
        ->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark(("StringsInFileView/" + name).c_str(), BM_StringsInFileView, path)
        ->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark(("StringsInFileFilter/" + name).c_str(), BM_StringsInFileFilter, path)
        ->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark(("SuspiciousView/" + name).c_str(), BM_SuspiciousView, path)
        ->Unit(benchmark::kMillisecond);
  }
}

}  // namespace

int main(int argc, char** argv) {
  RegisterAll();
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
