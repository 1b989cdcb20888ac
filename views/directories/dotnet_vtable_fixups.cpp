// The "VTableFixups" node: one row per fixup entry (RVA, slot count, type)
// and, for a selected entry, its slots. Slots are 4 bytes wide, or 8 when the
// entry's type says 64-bit; every entry and slot is read through the checked
// reader and ends at the end of the file, so a size or count larger than the
// file ends the list there.
#include "document/document.h"
#include "document/text.h"
#include "views/directories/dotnet.h"

namespace torv::dotnet {

namespace {

constexpr uint16_t k32Bit = 0x01;
constexpr uint16_t k64Bit = 0x02;
constexpr uint16_t kFromUnmanaged = 0x04;
constexpr uint16_t kRetainAppDomain = 0x08;
constexpr uint32_t kEntrySize = 8;

struct FixupTable {
  uint64_t offset = 0;
  uint32_t entries = 0;
};

std::optional<FixupTable> LocateFixups(const FileImage& image) {
  const auto cor = ReadCorHeader(image);
  if (!cor || cor->cb > kCorHeaderSize) return std::nullopt;
  FixupTable table{RvaToOffset(image, cor->rva[kVTableFixups]), cor->size[kVTableFixups] / kEntrySize};
  if (!image.SafeRange(table.offset, kEntrySize)) return std::nullopt;
  return table;
}

}  // namespace

std::u16string VTableFixupTypeText(uint16_t type) {
  std::u16string text;
  // Both size bits set is contradictory; the 64-bit reading wins, as for the slots.
  if (type & k64Bit) text = u"64 bit";
  else if (type & k32Bit) text = u"32 bit";
  if (type & kFromUnmanaged) text += u" Transition from unmanaged code";
  if (type & kRetainAppDomain) text += u" Transition from unmanaged & Current appdomain dispatches the call";
  return text;
}

void ShowVTableFixups(Document& doc) {
  const auto table = LocateFixups(doc.image);
  if (!table) return;
  doc.upper.SetColumns({{u"Indx", 0}, {u"RVA", 100}, {u"Count", 100}, {u"Type", 100}, {u"Comment", 300}});
  for (uint32_t e = 0; e < table->entries; ++e) {
    const uint64_t at = table->offset + uint64_t{e} * kEntrySize;
    if (!doc.image.InFile(at, kEntrySize)) return;
    const uint32_t rva = doc.image.U32(at);
    const uint16_t count = doc.image.U16(at + 4);
    const uint16_t type = doc.image.U16(at + 6);
    const size_t row = doc.upper.AddRow(static_cast<int32_t>(e), {Hex8(rva), Hex4(count), Hex4(type),
                                                                   VTableFixupTypeText(type)});
    doc.upper.SetField(row, 1, CellField::Number(at, 4));
    doc.upper.SetField(row, 2, CellField::Number(at + 4, 2));
    doc.upper.SetField(row, 3, CellField::Number(at + 6, 2));
  }
}

void ShowVTableFixupSlots(Document& doc, int32_t entry) {
  PrepareLowerList(doc, {{u"Indx", 0}, {u"Token", 130}});
  const auto table = LocateFixups(doc.image);
  if (!table || entry < 0 || static_cast<uint32_t>(entry) >= table->entries) return;
  const uint64_t at = table->offset + uint64_t(entry) * kEntrySize;
  if (!doc.image.SafeRange(at, kEntrySize)) return;
  const uint16_t count = doc.image.U16(at + 4);
  const bool wide = (doc.image.U16(at + 6) & k64Bit) != 0;
  const uint64_t step = wide ? 8 : 4;
  const uint64_t slots = RvaToOffset(doc.image, doc.image.U32(at));
  for (uint32_t s = 0; s < count; ++s) {
    const uint64_t slot = slots + s * step;
    if (!doc.image.InFile(slot, step)) return;
    std::u16string text;
    if (wide) {
      const auto value = doc.image.Read<uint64_t>(slot);
      if (!value) return;
      // A token is 32 bits; the upper half is shown only when something is there.
      text = (*value >> 32) == 0 ? Hex8(*value) : Hex16(*value);
    } else {
      const auto value = doc.image.Read<uint32_t>(slot);
      if (!value) return;
      text = Hex8(*value);
    }
    doc.lower.AddRow(static_cast<int32_t>(s), {text});
  }
}

}  // namespace torv::dotnet
