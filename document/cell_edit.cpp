// WriteCellValue: typed text into the bytes behind a cell, through the field
// the view recorded for it.
#include <algorithm>

#include "document/document.h"
#include "document/text.h"

namespace torv {

namespace {

constexpr size_t kMaxEditLength = 1024;


bool WriteField(FileImage& image, const CellField& field, std::u16string_view text) {
  const uint64_t value = ParseHex(text);
  switch (field.encoding) {
    case FieldEncoding::Number:
      return image.WriteLE(field.offset, field.width, value);
    case FieldEncoding::MinusBias:
    case FieldEncoding::OrdinalMinusBias:
      return image.WriteLE(field.offset, field.width, value - field.bias);
    case FieldEncoding::OrdinalFlag:
      return image.WriteLE(field.offset, field.width, value | (uint64_t{1} << (8 * field.width - 1)));
    case FieldEncoding::RawByte:
      return image.WriteLE(field.offset, 1, value);
    case FieldEncoding::Low12Bits: {
      const auto old = image.Read<uint16_t>(field.offset);
      return old && image.WriteLE(field.offset, 2, (*old & 0xF000u) | (value & 0x0FFFu));
    }
    case FieldEncoding::High4Bits: {
      const auto old = image.Read<uint16_t>(field.offset);
      return old && image.WriteLE(field.offset, 2, (*old & 0x0FFFu) | ((value & 0xFu) << 12));
    }
    case FieldEncoding::Text: {
      std::vector<uint8_t> bytes;
      for (char16_t c : text.substr(0, field.width)) bytes.push_back(static_cast<uint8_t>(c));
      if (bytes.size() < field.width) bytes.push_back(0);
      return image.WriteBytes(field.offset, bytes);
    }
  }
  return false;
}

}  // namespace

bool WriteCellValue(Document& doc, ListId list, int32_t index, size_t column, std::u16string_view text) {
  text = text.substr(0, kMaxEditLength);
  if (text.empty()) return false;
  ResultList& target = doc.List(list);
  const int64_t row = target.StoreRowOfIndex(index);
  if (row < 0) return false;
  const CellField* field = target.Store().Field(static_cast<size_t>(row), column);
  if (!field || !WriteField(doc.image, *field, text)) return false;
  target.MutableStore().SetText(static_cast<size_t>(row), column, text);
  return true;
}

}  // namespace torv
