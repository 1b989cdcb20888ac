// The code nodes: one function's lower list of 10,000 instructions (a
// crafted x64 image: mov, lea of a string, call through an import slot, add,
// a conditional branch, repeated), and the "Disassembly" node with its
// analysis on a big file (TORV_BENCH_CODE_FILE, else Wine's mshtml.dll).
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <vector>

#include "code/code_views.h"
#include "dispatch/navigation.h"
#include "document/document.h"

namespace {

using torv::Document;

// Copies v's four bytes in the machine's byte order; operator[] does not check, so at + 4 must
// stay within b.
void Put32(std::vector<uint8_t>& b, size_t at, uint32_t v) { std::memcpy(&b[at], &v, 4); }

// PE32+: headers, .text at 0x1000 (the function at its start), .rdata at
// 0x100000 (an import descriptor of KERNEL32.dll!Sleep and a string).
std::vector<uint8_t> LongFunctionImage(uint32_t instructions) {
  std::vector<uint8_t> code;
  // RVAs inside .rdata, which starts at 0x100000: offset 0x40 is the import slot filled at the
  // end, and offset 0x80 holds the copied string.
  const uint32_t slot = 0x100040, text = 0x100080;
  // Stops after instructions - 1 entries, leaving one for the closing byte, or once the code
  // reaches 0xF0000 bytes, so .text (0x1000 plus the code) ends before .rdata at 0x100000; for
  // 10000 that is 9999 entries, 1999 full rounds of 26 bytes plus 24, so 51,998 bytes.
  for (uint32_t i = 0; code.size() < 0xF0000 && i + 1 < instructions; ++i) {
    const uint32_t rva = 0x1000 + static_cast<uint32_t>(code.size());
    switch (i % 5) {
      // The displacement counts from the end of the 7-byte instruction: the first one, at RVA
      // 0x1000, gets 0x100040 - 0x1007 = 0xFF039.
      case 0: code.insert(code.end(), {0x48, 0x8B, 0x05, 0, 0, 0, 0}); Put32(code, code.size() - 4, slot - (rva + 7)); break;
      case 1: code.insert(code.end(), {0x48, 0x8D, 0x0D, 0, 0, 0, 0}); Put32(code, code.size() - 4, text - (rva + 7)); break;
      case 2: code.insert(code.end(), {0xFF, 0x15, 0, 0, 0, 0}); Put32(code, code.size() - 4, slot - (rva + 6)); break;
      case 3: code.insert(code.end(), {0x48, 0x83, 0xC0, 0x08}); break;
      // A zero displacement lands on the next instruction, so both ways of the branch continue in
      // line.
      default: code.insert(code.end(), {0x75, 0x00}); break;
    }
  }
  code.push_back(0xC3);
  std::vector<uint8_t> file(0x400, 0);
  file[0] = 'M', file[1] = 'Z';
  Put32(file, 0x3C, 0x80);
  Put32(file, 0x80, 0x4550);
  const size_t fh = 0x84, oh = 0x98;
  file[fh] = 0x64, file[fh + 1] = 0x86, file[fh + 2] = 2, file[fh + 16] = 0xF0, file[fh + 18] = 0x22;
  file[oh] = 0x0B, file[oh + 1] = 0x02;
  Put32(file, oh + 16, 0x1000);               // entry point
  Put32(file, oh + 24, 0x40000000), Put32(file, oh + 28, 1);  // image base 0x140000000
  Put32(file, oh + 32, 0x1000), Put32(file, oh + 36, 0x200);
  Put32(file, oh + 56, 0x102000), Put32(file, oh + 60, 0x400);
  file[oh + 68] = 3;
  Put32(file, oh + 108, 16);
  Put32(file, oh + 112 + 8, 0x100000), Put32(file, oh + 112 + 12, 40);  // imports
  // The raw size is the code rounded up to 0x200: 51,999 bytes for 10000 instructions gives
  // 0xCC00.
  const uint32_t textRaw = (static_cast<uint32_t>(code.size()) + 0x1FF) & ~0x1FFu;
  const size_t st = oh + 0xF0;
  std::memcpy(&file[st], ".text", 5);
  Put32(file, st + 8, static_cast<uint32_t>(code.size())), Put32(file, st + 12, 0x1000);
  Put32(file, st + 16, textRaw), Put32(file, st + 20, 0x400), Put32(file, st + 36, 0x60000020);
  std::memcpy(&file[st + 40], ".rdata", 6);
  Put32(file, st + 48, 0x200), Put32(file, st + 52, 0x100000);
  // The raw data of .rdata follows the 0x400 header bytes and the padded code, so its file offset
  // depends on textRaw.
  Put32(file, st + 56, 0x200), Put32(file, st + 60, 0x400 + textRaw), Put32(file, st + 76, 0x40000040);
  code.resize(textRaw, 0xCC);
  file.insert(file.end(), code.begin(), code.end());
  std::vector<uint8_t> rdata(0x200, 0);
  // The descriptor at rdata offset 0 points at offset 0x50, the DLL name at 0xA0 and the slot at
  // 0x40; both 0x40 and 0x50 then point at 0xB0, two zero bytes ahead of the name at 0xB2.
  Put32(rdata, 0, 0x100050), Put32(rdata, 12, 0x1000A0), Put32(rdata, 16, 0x100040);
  Put32(rdata, 0x40, 0x1000B0), Put32(rdata, 0x50, 0x1000B0);
  std::memcpy(&rdata[0x80], "Hello, benchmark", 16);
  std::memcpy(&rdata[0xA0], "KERNEL32.dll", 12);
  std::memcpy(&rdata[0xB2], "Sleep", 5);
  file.insert(file.end(), rdata.begin(), rdata.end());
  return file;
}

void BM_LowerListOf10000Instructions(benchmark::State& state) {
  Document doc;
  torv::LoadDocument(doc, u"long.exe", LongFunctionImage(10000));
  torv::SelectNode(doc, doc.tree.Find(torv::kDisassemblyLabel));
  // The node and the row are set up once, so each iteration times only selecting that row, which
  // fills the lower list.
  const int64_t row = doc.upper.PositionOfIndex(0);
  for (auto _ : state) {
    torv::SelectUpperRow(doc, row);
    benchmark::DoNotOptimize(doc.lower.VisibleCount());
  }
  state.counters["rows"] = static_cast<double>(doc.lower.VisibleCount());
}
BENCHMARK(BM_LowerListOf10000Instructions)->Unit(benchmark::kMillisecond);

void BM_DisassemblyNodeOfABigFile(benchmark::State& state) {
  const char* path = std::getenv("TORV_BENCH_CODE_FILE");
  std::ifstream in(path ? path : "/usr/lib/x86_64-linux-gnu/wine/x86_64-windows/mshtml.dll", std::ios::binary);
  std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (bytes.empty()) {
    state.SkipWithError("no file");
    return;
  }
  for (auto _ : state) {
    Document doc;
    // The bytes are copied each time so every iteration loads and analyses a fresh document;
    // Iterations(3) below bounds how often that costly work runs.
    torv::LoadDocument(doc, u"big.dll", std::vector<uint8_t>(bytes));
    torv::SelectNode(doc, doc.tree.Find(torv::kImportReferencesLabel));
    benchmark::DoNotOptimize(doc.upper.VisibleCount());
  }
}
BENCHMARK(BM_DisassemblyNodeOfABigFile)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace

BENCHMARK_MAIN();
