// Cell edits: the input picks one of a few crafted images, then a sequence of
// edits, each naming a node, an upper row, optionally a lower row of that
// row's detail, a column and the text typed. Every edit is followed by a
// read of the lists; a refresh, an undo or a redo now and then shows the
// edited bytes again. At the end, undoing every edit must give back the
// image as it was loaded. The number of edits per input is capped.
#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "dispatch/navigation.h"
#include "document/document.h"
#include "fuzz/harness/exercise.h"
#include "tests/support/load_config_image.h"
#include "tests/support/pe_builder.h"

namespace {

using torv::Document;
using torv::ListId;
namespace test = torv::test;

// Each edit may show another node and re-read its lists, so the edits are
// the bulk of an input's time; eight still chain edits on edited bytes (and
// a refresh between them), and the fuzzer runs more inputs than with more.
constexpr size_t kMaxEdits = 8;
constexpr size_t kMaxText = 24;
constexpr size_t kTouchRows = 16;

class Reader {
 public:
  Reader(const uint8_t* data, size_t size) : data_(data), size_(size) {}
  bool More() const { return at_ < size_; }
  uint8_t Byte() { return at_ < size_ ? data_[at_++] : 0; }

 private:
  const uint8_t* data_;
  size_t size_;
  size_t at_ = 0;
};

test::Bytes HeaderImage(bool is64) {
  auto builder = is64 ? test::PeBuilder::Pe32Plus() : test::PeBuilder::Pe32();
  builder.Rich({{0x0104, 30729, 5}, {0x0093, 30729, 17}})
      .AddSection(test::FilledSection(".text", 0x60000020, 0xCC))
      .AddSection(test::FilledSection(".rdata", 0x40000040, 0x00))
      .AddSection(test::FilledSection(".data", 0xC0000040, 0x11))
      .Directory(5, 0x3000, 0x10)
      .Directory(9, 0x2000, is64 ? 0x28 : 0x18);
  return builder.Build();
}

test::Bytes LoadConfig(bool is64) {
  test::LoadConfigImage image(is64, is64 ? 0x140 : 0xC0);
  image.Field(is64 ? 0x90 : 0x58, 4, 0x10417500);
  image.Pointer(is64 ? 0x80 : 0x50, 0x2200).Count(is64 ? 0x88 : 0x54, 3);
  image.Place(0x2200, test::Bytes{0x00, 0x10, 0, 0, 1, 0x10, 0x10, 0, 0, 2, 0x20, 0x10, 0, 0, 3});
  return image.Build();
}

test::Bytes BuildTemplate(uint8_t choice) {
  switch (choice % 4) {
    case 0: return HeaderImage(false);
    case 1: return HeaderImage(true);
    case 2: return LoadConfig(false);
    default: return LoadConfig(true);
  }
}

// The images are built once; each input edits its own copy.
test::Bytes Template(uint8_t choice) {
  static const std::array<test::Bytes, 4> kTemplates = {BuildTemplate(0), BuildTemplate(1), BuildTemplate(2),
                                                        BuildTemplate(3)};
  return kTemplates[choice % 4];
}

// Characters that parse as values, that end them, and a few that do not fit
// an 8-bit field or a code page.
char16_t TextCharacter(uint8_t byte) {
  static constexpr char16_t kAlphabet[] = u"0123456789ABCDEFabcdef xX-.:/\\\"\u00E9\u4E2D";
  constexpr size_t kCount = sizeof kAlphabet / sizeof kAlphabet[0] - 1;
  if (byte < 0xF0) return kAlphabet[byte % kCount];
  if (byte == 0xF0) return 0;
  if (byte == 0xF1) return 0xD800;  // a lone surrogate
  return byte;
}

std::u16string Text(Reader& in) {
  std::u16string text;
  for (size_t n = in.Byte() % (kMaxText + 1); n > 0; --n) text += TextCharacter(in.Byte());
  return text;
}

void Edit(Reader& in, Document& doc) {
  const int node = static_cast<int>(in.Byte() % doc.tree.Count());
  if (doc.tree.Selected() != node) torv::SelectNode(doc, node);
  const uint8_t where = in.Byte();
  const uint8_t column = in.Byte();
  std::u16string text = Text(in);
  if (doc.upper.VisibleCount() == 0) return;
  const size_t upperRow = (where & 0x7F) % doc.upper.VisibleCount();
  ListId list = ListId::Upper;
  int32_t index = doc.upper.IndexAt(upperRow);
  if (where & 0x80) {
    torv::SelectUpperRow(doc, static_cast<int64_t>(upperRow));
    if (doc.lowerExists && doc.lower.VisibleCount() > 0) {
      list = ListId::Lower;
      index = doc.lower.IndexAt(column % doc.lower.VisibleCount());
    }
  }
  const size_t columns = doc.List(list).Columns().size();
  if (columns == 0) return;
  torv::WriteCellValue(doc, list, index, column % columns, text);
  torv::fuzz::TouchCells(doc.upper, kTouchRows);
  if (doc.lowerExists) torv::fuzz::TouchCells(doc.lower, kTouchRows);
}

}  // namespace

// What follows an edit: 0xFF a refresh, 0xFE an undo, 0xFD a redo,
// 0xFC an undo and a redo.
void AfterEdit(uint8_t step, Document& doc) {
  switch (step) {
    case 0xFF: torv::Refresh(doc); break;
    case 0xFE: torv::UndoEdit(doc); break;
    case 0xFD: torv::RedoEdit(doc); break;
    case 0xFC:
      torv::UndoEdit(doc);
      torv::RedoEdit(doc);
      break;
    default: break;
  }
  if (doc.lowerExists) torv::fuzz::TouchCells(doc.lower, kTouchRows);
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  Reader in(data, size);
  Document doc;
  const test::Bytes original = Template(in.Byte());
  torv::LoadDocument(doc, u"fuzz.exe", original);
  for (size_t edits = 0; in.More() && edits < kMaxEdits && doc.tree.Count() > 0; ++edits) {
    Edit(in, doc);
    AfterEdit(in.Byte(), doc);
  }
  (void)torv::StatusParts(doc);
  while (torv::UndoEdit(doc)) {
  }
  const auto now = doc.image.FileBytes();
  if (doc.history.Modified() || !std::equal(now.begin(), now.end(), original.begin(), original.end())) std::abort();
  return 0;
}
