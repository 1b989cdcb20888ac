// WriteCellValue: typed text into the bytes behind a cell, through the field
// the view recorded for it.
#include <algorithm>

#include "document/document.h"
#include "document/text.h"

namespace torv {

namespace {

constexpr size_t kMaxEditLength = 1024;
constexpr size_t kMaxLabelName = 64;

// How many bytes a write through the field changes, from its offset.
uint64_t WrittenLength(const CellField& field, std::u16string_view text) {
  switch (field.encoding) {
    case FieldEncoding::RawByte:
      return 1;
    case FieldEncoding::Low12Bits:
    case FieldEncoding::High4Bits:
      return 2;
    case FieldEncoding::Text:
      return std::min<uint64_t>(text.size(), field.width) + (text.size() < field.width ? 1 : 0);
    default:
      // Number, MinusBias, OrdinalMinusBias and OrdinalFlag write exactly `width` bytes.
      return field.width;
  }
}

std::vector<uint8_t> CopyBytes(const FileImage& image, uint64_t offset, uint64_t length) {
  const auto bytes = image.Bytes(offset, length);
  return {bytes.begin(), bytes.end()};
}

// "edit of AddressOfEntryPoint": the Member of a "Value" cell; in a table the
// column's title and the row's first text ("edit of VirtualSize of .text").
std::u16string StepLabel(const ResultList& list, size_t row, size_t column) {
  const std::u16string_view first = list.Store().Text(row, 1);
  const auto& columns = list.Columns();
  const std::u16string title = column < columns.size() ? columns[column].title : std::u16string();
  std::u16string name;
  if (title == u"Value" || title.empty()) {
    name = first;
  } else {
    name = title;
    if (!first.empty()) name += u" of " + std::u16string(first);
  }
  // Names over 64 characters keep their first 64 and get "..." after them; an empty name gives an
  // empty label, and the history then names the step by its byte count and offset.
  if (name.size() > kMaxLabelName) name = name.substr(0, kMaxLabelName) + u"...";
  return name.empty() ? std::u16string() : u"edit of " + name;
}

bool WriteField(FileImage& image, const CellField& field, std::u16string_view text) {
  // Every encoding except Text works on the number ParseHex reads from the text; the width passed
  // to WriteLE keeps only the low bytes.
  const uint64_t value = ParseHex(text);
  switch (field.encoding) {
    case FieldEncoding::Number:
      return image.WriteLE(field.offset, field.width, value);
    case FieldEncoding::MinusBias:
    case FieldEncoding::OrdinalMinusBias:
      // Example: typed 0x401000 with a bias of 0x400000 stores 0x1000.
      return image.WriteLE(field.offset, field.width, value - field.bias);
    case FieldEncoding::OrdinalFlag:
      // The top bit of the thunk is set, e.g. width 4 and typed 5 store 0x80000005.
      return image.WriteLE(field.offset, field.width, value | (uint64_t{1} << (8 * field.width - 1)));
    case FieldEncoding::RawByte:
      return image.WriteLE(field.offset, 1, value);
    case FieldEncoding::Low12Bits: {
      const auto old = image.Read<uint16_t>(field.offset);
      // Only bits 0..11 change: old word 0x3ABC and typed 123 give 0x3123; a word that cannot be
      // read writes nothing and fails.
      return old && image.WriteLE(field.offset, 2, (*old & 0xF000u) | (value & 0x0FFFu));
    }
    case FieldEncoding::High4Bits: {
      const auto old = image.Read<uint16_t>(field.offset);
      return old && image.WriteLE(field.offset, 2, (*old & 0x0FFFu) | ((value & 0xFu) << 12));
    }
    case FieldEncoding::Text: {
      std::vector<uint8_t> bytes;
      // Each character keeps only its low byte, and at most `width` characters are written.
      for (char16_t c : text.substr(0, field.width)) bytes.push_back(static_cast<uint8_t>(c));
      if (bytes.size() < field.width) bytes.push_back(0);
      return image.WriteBytes(field.offset, bytes);
    }
  }
  // Reached only for an encoding value outside the enumerators.
  return false;
}

}  // namespace

bool WriteCellValue(Document& doc, ListId list, int32_t index, size_t column, std::u16string_view text,
                    RecordOutcome* outcome) {
  // Text beyond 1024 characters is dropped before anything else uses it.
  text = text.substr(0, kMaxEditLength);
  if (text.empty()) return false;
  ResultList& target = doc.List(list);
  const int64_t row = target.StoreRowOfIndex(index);
  if (row < 0) return false;
  const CellField* field = target.Store().Field(static_cast<size_t>(row), column);
  if (!field) return false;
  // A copy of the field is used for the write, both byte reads and the history step.
  const CellField written = *field;
  const uint64_t length = WrittenLength(written, text);
  // The bytes are read before the write and again after it over the same length; when the write
  // fails, no step is recorded and the cell text stays.
  std::vector<uint8_t> before = CopyBytes(doc.image, written.offset, length);
  if (!WriteField(doc.image, written, text)) return false;
  StepInfo info{StepLabel(target, static_cast<size_t>(row), column)};
  const RecordOutcome recorded =
      doc.history.Record(written.offset, std::move(before), CopyBytes(doc.image, written.offset, length), std::move(info));
  if (outcome) *outcome = recorded;
  // The cell shows the text as typed (after the 1024-character cut), not the bytes read back.
  target.MutableStore().SetText(static_cast<size_t>(row), column, text);
  return true;
}

}  // namespace torv
