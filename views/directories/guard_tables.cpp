// The handler and guard tables of the load configuration: Safe SEH, the CFG
// function table, the address-taken IAT, long-jump and EH-continuation
// tables. Each entry is a 32-bit RVA, shown as a virtual address; the guard
// tables may carry metadata bytes after it, as GuardFlags bits 28..31 say.
#include <array>

#include "document/document.h"
#include "document/text.h"
#include "views/directories/load_config.h"

namespace torv {

namespace {

struct GuardTableSpec {
  std::u16string_view label;
  int32_t tableRow;
  int32_t countRow;
  std::u16string_view column;
  bool guard;  // needs GuardFlags and honours its stride; Safe SEH does neither
};

constexpr std::array<GuardTableSpec, 5> kGuardTables = {{
    {u"Safe SEH", kLcSEHandlerTable, kLcSEHandlerCount, u"Table Handler", false},
    {u"Guard Function (GFIDS)", kLcGuardCFFunctionTable, kLcGuardCFFunctionCount, u"CFG call targets", true},
    {u"Guarded Taken IAT", kLcGuardIatTable, kLcGuardIatCount, u"Table Handler", true},
    {u"Guarded Long Jump", kLcGuardLongJumpTable, kLcGuardLongJumpCount, u"Table Handler", true},
    {u"Guarded EH Continuation", kLcGuardEHContinuationTable, kLcGuardEHContinuationCount, u"Table Handler", true},
}};

constexpr uint32_t kEntryRvaSize = 4;

const GuardTableSpec* SpecFor(std::u16string_view label) {
  for (const GuardTableSpec& spec : kGuardTables)
    if (label.substr(0, spec.label.size()) == spec.label) return &spec;
  return nullptr;
}

// Adds one entry row; false when the entry cannot be read.
bool AddEntryRow(Document& doc, int32_t index, uint64_t entry, bool withInfo) {
  const FileImage& image = doc.image;
  const auto rva = image.Read<uint32_t>(entry);
  const auto info = withInfo ? image.Read<uint8_t>(entry + kEntryRvaSize) : std::optional<uint8_t>(0);
  if (!rva || !info) return false;
  const std::u16string address = VirtualAddressText(image, *rva);
  const size_t row = withInfo ? doc.upper.AddRow(index, {address, HexMin(*info)}) : doc.upper.AddRow(index, {address});
  doc.upper.SetField(row, 1, {entry, 4, FieldEncoding::MinusBias, image.imageBase});
  if (withInfo) doc.upper.SetField(row, 2, CellField::Number(entry + kEntryRvaSize, 1));
  return true;
}

}  // namespace

void ShowGuardTable(Document& doc, std::u16string_view label) {
  const GuardTableSpec* spec = SpecFor(label);
  if (!spec) return;
  const FileImage& image = doc.image;
  const uint32_t guardFlags = LoadConfigGuardFlags(image);
  // Entries wider than the RVA carry metadata; the first byte of it is shown.
  const uint32_t stride = spec->guard ? GuardTableStride(guardFlags) : kEntryRvaSize;
  const bool withInfo = stride > kEntryRvaSize;
  doc.upper.SetColumns({{u"Indx", 0}, {std::u16string(spec->column), 150}});
  if (withInfo) doc.upper.AddColumn(u"Info", 150);
  if (spec->guard && guardFlags == 0) return;

  const auto at = LocateLoadConfig(image);
  if (!at) return;
  const uint64_t table = LoadConfigValue(image, *at, spec->tableRow).value_or(0);
  const uint64_t count = LoadConfigValue(image, *at, spec->countRow).value_or(0);
  // A null table pointer holds no entries, whatever the count says.
  if (table == 0) return;
  const uint64_t start = RvaToOffset(image, VirtualAddressToRva(image, table));
  // The count is not trusted: the first entry that cannot be read ends the list.
  for (uint64_t i = 0; i < count; ++i)
    if (!AddEntryRow(doc, static_cast<int32_t>(i), start + i * stride, withInfo)) break;
}

}  // namespace torv
