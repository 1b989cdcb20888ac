// The debug directory: the fields of every 28-byte entry and, for the entry
// types we know, the decoded data (CodeView NB10/RSDS with GUID, age and PDB
// path, the miscellaneous name, compiler feature counts, the
// reproducible-build hash). The data is read only where it lies in the file;
// data that does not ends that entry's or the view's rows as noted below.
#include <array>

#include "document/document.h"
#include "document/text.h"
#include "document/time_stamp.h"
#include "views/fit_column.h"
#include "decoders/resource_walk.h"
#include "views/views.h"

namespace torv {

namespace {

constexpr uint32_t kEntrySize = 28;
constexpr uint32_t kCodeView = 2;
constexpr uint32_t kMisc = 4;
constexpr uint32_t kType10 = 10;
constexpr uint32_t kCompilerFeatures = 12;
constexpr uint32_t kReproducible = 16;
constexpr uint32_t kNb10 = 0x3031424E;
constexpr uint32_t kRsds = 0x53445352;
constexpr size_t kPathCapacity = 4095;
constexpr uint32_t kHashBytesShown = 100;

struct EntryField {
  std::u16string_view name;
  uint8_t offset;
  uint8_t width;
};
constexpr std::array<EntryField, 8> kEntryFields = {{{u"Characteristics", 0, 4},
                                                     {u"TimeDateStamp", 4, 4},
                                                     {u"MajorVersion", 8, 2},
                                                     {u"MinorVersion", 10, 2},
                                                     {u"Type", 12, 4},
                                                     {u"SizeOfData", 16, 4},
                                                     {u"AddressOfRawData", 20, 4},
                                                     {u"PointerToRawData", 24, 4}}};

// Bytes widened up to the first byte of 0x1F or less, at most the capacity,
// never past the end of the file.
std::u16string TextUntilControl(const FileImage& image, uint64_t offset, size_t capacity, uint8_t stopAtOrBelow) {
  std::u16string text;
  for (size_t i = 0; i < capacity && image.InFile(offset + i, 1); ++i) {
    const uint8_t b = image.U8(offset + i);
    if (b <= stopAtOrBelow) break;
    text.push_back(static_cast<char16_t>(b));
  }
  return text;
}

std::u16string GuidText(const FileImage& image, uint64_t record) {
  std::u16string text(1, u'{');
  text += Hex8(image.U32(record + 4));
  text += u'-';
  text += Hex4(image.U16(record + 8));
  text += u'-';
  text += Hex4(image.U16(record + 10));
  text += u'-';
  text += Hex2(image.U8(record + 12));
  text += Hex2(image.U8(record + 13));
  text += u'-';
  for (uint64_t i = 14; i < 20; ++i) text += Hex2(image.U8(record + i));
  text += u'}';
  return text;
}

// "%8X": right-aligned in eight places.
std::u16string PaddedHex(uint32_t value) {
  std::u16string text = HexMin(value);
  if (text.size() < 8) text.insert(0, 8 - text.size(), u' ');
  return text;
}

class DebugRows {
 public:
  explicit DebugRows(Document& doc) : doc_(doc) {}
  int32_t Add(std::u16string_view member, std::u16string_view value, std::u16string_view comment = {}) {
    AddRow(doc_, ListId::Upper, row_, member, value, comment);
    return row_++;
  }
  int32_t AddField(std::u16string_view member, std::u16string_view value, std::u16string_view comment,
                   const CellField& field) {
    AddFieldRow(doc_, row_, member, value, comment, field);
    return row_++;
  }

 private:
  Document& doc_;
  int32_t row_ = 0;
};

// The data rows of a CodeView record; false when a field of the record is
// not in the file, which ends the view.
bool AddCodeView(DebugRows& rows, const FileImage& image, uint64_t data) {
  if (!image.InFile(data, 4)) return false;
  rows.Add(u"DebugSignature", WidenUntilNul(image.Bytes(data, 4)));
  const uint32_t signature = image.U32(data);
  if (signature == kNb10) {
    if (!image.InFile(data + 8, 4)) return false;
    rows.Add(u"Signature", HexMin(image.U32(data + 8)));
    if (!image.InFile(data + 12, 4)) return false;
    rows.Add(u"Age", HexMin(image.U32(data + 12)));
    if (!image.InFile(data + 16, 1)) return false;
    rows.Add(u"PDB Path", u"", TextUntilControl(image, data + 16, kPathCapacity, 0x1F));
  } else if (signature == kRsds) {
    if (!image.InFile(data + 4, 16)) return false;
    rows.Add(u"GUID", u"", GuidText(image, data));
    if (!image.InFile(data + 20, 4)) return false;
    rows.Add(u"Age", PaddedHex(image.U32(data + 20)));
    if (!image.InFile(data + 24, 1)) return false;
    rows.Add(u"PDB Path", u"", TextUntilControl(image, data + 24, kPathCapacity, 0x1F));
  }
  return true;
}

std::u16string HashText(std::span<const uint8_t> bytes) {
  std::u16string text;
  for (const uint8_t b : bytes) {
    if (!text.empty()) text.push_back(u' ');
    text += Hex2(b);
  }
  return text;
}

// The data rows of one entry; false when the view ends here.
bool AddEntryData(DebugRows& rows, const FileImage& image, uint64_t entry) {
  const uint32_t type = image.U32(entry + 12);
  const uint32_t pointer = image.U32(entry + 24);
  const uint64_t data = pointer;  // a file offset
  switch (type) {
    case kCodeView: return AddCodeView(rows, image, data);
    case kMisc:
      if (!image.InFile(data, 4) || image.U32(data) != 1) return true;
      if (!image.InFile(data + 12, 1)) return false;
      rows.Add(u"PDB Path", u"", TextUntilControl(image, data + 12, kPathCapacity, 0));
      return true;
    case kType10:
      rows.Add(u"Type", HexMin(type));
      if (!image.InFile(data, 4)) return false;
      rows.Add(u"Sign", HexMin(image.U32(data)));
      return true;
    case kCompilerFeatures: {
      static constexpr std::array<std::u16string_view, 5> kCounts = {
          u"Pre-VC++11 count", u"C/C++ object count", u"Guard Stack count", u"SDL count", u"/GuardN count"};
      // Counts that lie outside the file are not shown.
      for (size_t i = 0; i < kCounts.size() && image.InFile(data + 4 * i, 4); ++i)
        rows.Add(kCounts[i], DecU(image.U32(data + 4 * i)));
      return true;
    }
    case kReproducible: {
      if (pointer == 0 || !image.InFile(data, 4)) return true;
      const uint32_t length = image.U32(data);
      rows.Add(u"Size", Hex8(length));
      if (length > 0) {
        const uint64_t shown = std::min(length, kHashBytesShown);
        const uint64_t available = image.Size() > data + 4 ? image.Size() - (data + 4) : 0;
        rows.Add(u"Reproducible build hash", HashText(image.Bytes(data + 4, std::min(shown, available))));
      }
      return true;
    }
    default: return true;
  }
}

}  // namespace

void ShowDebugView(Document& doc) {
  const FileImage& image = doc.image;
  const auto slot = ReadDirectorySlot(image, 6);
  if (!slot || (slot->rva == 0 && slot->size == 0)) return;
  const uint64_t directory = RvaToOffset(image, slot->rva);
  if (!image.InFile(directory, kEntrySize)) return;
  const bool reproducible = IsReproducibleBuild(image);  // once for the whole view
  DebugRows rows(doc);
  const uint32_t count = slot->size / kEntrySize;
  for (uint32_t j = 0; j < count; ++j) {
    const uint64_t entry = directory + uint64_t{j} * kEntrySize;
    if (!image.InFile(entry, kEntrySize)) break;
    for (const auto& field : kEntryFields) {
      const uint64_t at = entry + field.offset;
      const uint32_t value = field.width == 4 ? image.U32(at) : image.U16(at);
      const std::u16string text = field.width == 4 ? Hex8(value) : Hex4(value);
      StampText stamp;
      if (field.offset == 4 && value != 0 && !reproducible) stamp = FormatTimeStamp(value);
      // The fields of the first entry can be edited.
      const int32_t row = j == 0 ? rows.AddField(field.name, text, stamp.comment, CellField::Number(at, field.width))
                                 : rows.Add(field.name, text, stamp.comment);
      if (stamp.future) {
        MarkCell(doc, row, 0, kOrangeMark);
        MarkCell(doc, row, 3, kOrangeMark);
      }
    }
    // A record cut short ends the view there; the Comment column keeps its width.
    if (!AddEntryData(rows, image, entry)) return;
    rows.Add(u"", u"");
  }
  FitColumnToText(doc.upper, 3);
}

}  // namespace torv
