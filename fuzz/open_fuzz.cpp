// libFuzzer target: arbitrary bytes opened as a file, then every view, every
// upper-row detail, the dump regions, filter and sort, and a few edits of
// every cell of both lists. Built by the "fuzz" preset (clang-14, ASan, UBSan);
// any crash, sanitizer report, leak or time-out is a finding.
//
//   build/fuzz/fuzz/torv_open_fuzz -max_len=2097152 CORPUS_DIR SEED_DIR
#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>
#include <vector>

#include <unistd.h>

#include "document/document.h"
#include "document/text.h"
#include "views/navigation.h"

namespace {

using torv::Document;
using torv::ListId;

// Caps that keep one input's work bounded whatever the file claims.
constexpr size_t kMaxInput = 2u << 20;    // bytes
constexpr size_t kMaxNodes = 160;         // views may add children while selected
constexpr size_t kMaxDetailRows = 48;     // upper rows whose detail is built
constexpr size_t kMaxEditRows = 96;       // rows per list whose cells are edited
constexpr size_t kMaxLowerEditRows = 4;   // upper rows whose lower list is edited

constexpr std::array<std::u16string_view, 3> kEditTexts = {u"41", u"FFFFFFFFFFFFFFFF1", u".textbss"};

// Reads every visible cell, as the list controls would when painting.
size_t TouchCells(const torv::ResultList& list, size_t maxRows) {
  size_t total = 0;
  const size_t rows = std::min(list.VisibleCount(), maxRows);
  for (size_t position = 0; position < rows; ++position)
    for (size_t column = 0; column < list.Columns().size(); ++column)
      total += list.CellText(position, column).size();
  return total;
}

void FilterAndSort(Document& doc, ListId id) {
  const auto& list = doc.List(id);
  const size_t columns = list.Columns().size();
  torv::ChangeFilter(doc, id, u"0");
  if (columns > 1) {
    torv::ClickColumn(doc, id, 1);
    torv::ClickColumn(doc, id, 1);  // the other direction
  }
  if (columns > 2) torv::ClickColumn(doc, id, columns - 1);
  TouchCells(doc.List(id), kMaxEditRows);
  torv::ChangeFilter(doc, id, u"");
}

// Tries every edit text on every cell of a list's first rows.
void EditCells(Document& doc, ListId id) {
  const size_t rows = std::min(doc.List(id).VisibleCount(), kMaxEditRows);
  std::vector<int32_t> indexes;
  for (size_t position = 0; position < rows; ++position) indexes.push_back(doc.List(id).IndexAt(position));
  const size_t columns = doc.List(id).Columns().size();
  for (const auto text : kEditTexts)
    for (const int32_t index : indexes)
      for (size_t column = 0; column < columns; ++column) torv::WriteCellValue(doc, id, index, column, text);
  TouchCells(doc.List(id), kMaxEditRows);
}

// Edits on a copy of the document so that they never change what the next
// node sees; the edited bytes are then shown again through Refresh.
void EditNode(const Document& original, int node) {
  Document doc = original;
  EditCells(doc, ListId::Upper);
  const size_t details = std::min(doc.upper.VisibleCount(), kMaxLowerEditRows);
  for (size_t position = 0; position < details; ++position) {
    if (position >= doc.upper.VisibleCount()) break;
    torv::SelectUpperRow(doc, static_cast<int64_t>(position));
    if (doc.lowerExists) EditCells(doc, ListId::Lower);
  }
  torv::Refresh(doc);
  if (static_cast<size_t>(node) < doc.tree.Count()) torv::SelectNode(doc, node);
}

void VisitNode(Document& doc, int node) {
  torv::SelectNode(doc, node);
  TouchCells(doc.upper, kMaxEditRows);
  const size_t rows = std::min(doc.upper.VisibleCount(), kMaxDetailRows);
  for (size_t position = 0; position < rows; ++position) {
    if (position >= doc.upper.VisibleCount()) break;
    torv::SelectUpperRow(doc, static_cast<int64_t>(position));
    (void)torv::DumpRegionFor(doc, doc.upper.IndexAt(position));
    if (doc.lowerExists) {
      TouchCells(doc.lower, kMaxEditRows);
      if (doc.lower.VisibleCount() > 0) torv::SelectLowerRow(doc, 0);
    }
  }
  (void)torv::DumpRegionFor(doc, -1);
  if (doc.lowerExists) FilterAndSort(doc, ListId::Lower);
  FilterAndSort(doc, ListId::Upper);
  EditNode(doc, node);
}

// The certificate view verifies and decodes the file on disk, not the bytes
// in memory: the input is written to a file of this process first.
struct InputFile {
  std::string path =
      (std::filesystem::temp_directory_path() / ("torv-fuzz-" + std::to_string(::getpid()) + ".exe")).string();
  ~InputFile() {
    std::error_code ignored;
    std::filesystem::remove(path, ignored);
  }
};

std::u16string InputOnDisk(const uint8_t* data, size_t size) {
  static const InputFile file;
  std::ofstream out(file.path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
  return out ? torv::Utf8ToUtf16(file.path) : u"fuzz.exe";
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > kMaxInput) return -1;  // not added to the corpus
  Document doc;
  torv::LoadDocument(doc, InputOnDisk(data, size), std::vector<uint8_t>(data, data + size));
  (void)torv::StatusParts(doc);
  for (size_t node = 0; node < doc.tree.Count() && node < kMaxNodes; ++node) VisitNode(doc, static_cast<int>(node));
  return 0;
}
