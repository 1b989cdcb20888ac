// The load configuration view: one row per field of IMAGE_LOAD_CONFIG_DIRECTORY
// as far as the structure's own Size reaches, the set GuardFlags bits spelled
// out, and one child node per table or structure a field points to. Also the
// dispatch of the child nodes, which share this directory.
#include "views/directories/load_config.h"

#include <algorithm>

#include "document/document.h"
#include "document/text.h"
#include "views/views.h"
#include "views/fit_column.h"

namespace torv {

// Rows follow the order of the load configuration. Each row gives the 32-bit and 64-bit member
// names, then the offset and width in the 32-bit layout, then the same in the 64-bit one.
// Pointer-sized members take 4 bytes in one layout and 8 in the other, so the offsets drift apart
// from row 7 on: DeCommitFreeBlockThreshold sits at 0x18 in both, while DeCommitTotalFreeThreshold
// sits at 0x1C and 0x20. Rows 12 and 13 name different members per layout because the 64-bit
// structure puts ProcessAffinityMask before ProcessHeapFlags.
const std::array<LoadConfigField, kLcFieldCount> kLoadConfigFields = {{
    {u"Size", u"Size", 0x00, 4, 0x00, 4},
    {u"TimeDateStamp", u"TimeDateStamp", 0x04, 4, 0x04, 4},
    {u"MajorVersion", u"MajorVersion", 0x08, 2, 0x08, 2},
    {u"MinorVersion", u"MinorVersion", 0x0A, 2, 0x0A, 2},
    {u"GlobalFlagsClear", u"GlobalFlagsClear", 0x0C, 4, 0x0C, 4},
    {u"GlobalFlagsSet", u"GlobalFlagsSet", 0x10, 4, 0x10, 4},
    {u"CriticalSectionDefaultTimeout", u"CriticalSectionDefaultTimeout", 0x14, 4, 0x14, 4},
    {u"DeCommitFreeBlockThreshold", u"DeCommitFreeBlockThreshold", 0x18, 4, 0x18, 8},
    {u"DeCommitTotalFreeThreshold", u"DeCommitTotalFreeThreshold", 0x1C, 4, 0x20, 8},
    {u"LockPrefixTable", u"LockPrefixTable", 0x20, 4, 0x28, 8},
    {u"MaximumAllocationSize", u"MaximumAllocationSize", 0x24, 4, 0x30, 8},
    {u"VirtualMemoryThreshold", u"VirtualMemoryThreshold", 0x28, 4, 0x38, 8},
    {u"ProcessHeapFlags", u"ProcessAffinityMask", 0x2C, 4, 0x40, 8},
    {u"ProcessAffinityMask", u"ProcessHeapFlags", 0x30, 4, 0x48, 4},
    {u"CSDVersion", u"CSDVersion", 0x34, 2, 0x4C, 2},
    {u"DependentLoadFlag", u"DependentLoadFlag", 0x36, 2, 0x4E, 2},
    {u"EditList", u"EditList", 0x38, 4, 0x50, 8},
    {u"SecurityCookie", u"SecurityCookie", 0x3C, 4, 0x58, 8},
    {u"SEHandlerTable", u"SEHandlerTable", 0x40, 4, 0x60, 8},
    {u"SEHandlerCount", u"SEHandlerCount", 0x44, 4, 0x68, 8},
    {u"GuardCFCheckFunctionPointer", u"GuardCFCheckFunctionPointer", 0x48, 4, 0x70, 8},
    {u"GuardCFDispatchFunctionPointer", u"GuardCFDispatchFunctionPointer", 0x4C, 4, 0x78, 8},
    {u"GuardCFFunctionTable", u"GuardCFFunctionTable", 0x50, 4, 0x80, 8},
    {u"GuardCFFunctionCount", u"GuardCFFunctionCount", 0x54, 4, 0x88, 8},
    {u"GuardFlags", u"GuardFlags", 0x58, 4, 0x90, 4},
    {u"CodeIntegrityFlags", u"CodeIntegrityFlags", 0x5C, 2, 0x94, 2},
    {u"CodeIntegrityCatalog", u"CodeIntegrityCatalog", 0x5E, 2, 0x96, 2},
    {u"CodeIntegrityCatalogOffset", u"CodeIntegrityCatalogOffset", 0x60, 4, 0x98, 4},
    {u"CodeIntegrityReserved", u"CodeIntegrityReserved", 0x64, 4, 0x9C, 4},
    {u"GuardAddressTakenIatEntryTable", u"GuardAddressTakenIatEntryTable", 0x68, 4, 0xA0, 8},
    {u"GuardAddressTakenIatEntryCount", u"GuardAddressTakenIatEntryCount", 0x6C, 4, 0xA8, 8},
    {u"GuardLongJumpTargetTable", u"GuardLongJumpTargetTable", 0x70, 4, 0xB0, 8},
    {u"GuardLongJumpTargetCount", u"GuardLongJumpTargetCount", 0x74, 4, 0xB8, 8},
    {u"DynamicValueRelocTable", u"DynamicValueRelocTable", 0x78, 4, 0xC0, 8},
    {u"CHPEMetadataPointer", u"CHPEMetadataPointer", 0x7C, 4, 0xC8, 8},
    {u"GuardRFFailureRoutine", u"GuardRFFailureRoutine", 0x80, 4, 0xD0, 8},
    {u"GuardRFFailureRoutineFunctionPointer", u"GuardRFFailureRoutineFunctionPointer", 0x84, 4, 0xD8, 8},
    {u"DynamicValueRelocTableOffset", u"DynamicValueRelocTableOffset", 0x88, 4, 0xE0, 4},
    {u"DynamicValueRelocTableSection", u"DynamicValueRelocTableSection", 0x8C, 2, 0xE4, 2},
    {u"Reserved2", u"Reserved2", 0x8E, 2, 0xE6, 2},
    {u"GuardRFVerifyStackPointerFunctionPointer", u"GuardRFVerifyStackPointerFunctionPointer", 0x90, 4, 0xE8, 8},
    {u"HotPatchTableOffset", u"HotPatchTableOffset", 0x94, 4, 0xF0, 4},
    {u"Reserved3", u"Reserved3", 0x98, 4, 0xF4, 4},
    {u"EnclaveConfigurationPointer", u"EnclaveConfigurationPointer", 0x9C, 4, 0xF8, 8},
    {u"VolatileMetadataPointer", u"VolatileMetadataPointer", 0xA0, 4, 0x100, 8},
    {u"GuardEHContinuationTable", u"GuardEHContinuationTable", 0xA4, 4, 0x108, 8},
    {u"GuardEHContinuationCount", u"GuardEHContinuationCount", 0xA8, 4, 0x110, 8},
    {u"GuardXFGCheckFunctionPointer", u"GuardXFGCheckFunctionPointer", 0xAC, 4, 0x118, 8},
    {u"GuardXFGDispatchFunctionPointer", u"GuardXFGDispatchFunctionPointer", 0xB0, 4, 0x120, 8},
    {u"GuardXFGTableDispatchFunctionPointer", u"GuardXFGTableDispatchFunctionPointer", 0xB4, 4, 0x128, 8},
    {u"CastGuardOsDeterminedFailureMode", u"CastGuardOsDeterminedFailureMode", 0xB8, 4, 0x130, 8},
    {u"GuardMemcpyFunctionPointer", u"GuardMemcpyFunctionPointer", 0xBC, 4, 0x138, 8},
}};

namespace {

// Index of the load configuration in the data directories; each directory entry is 8 bytes.
constexpr int kLoadConfigDirectory = 10;
// NodeId of the load configuration node itself; its child nodes use the ids dispatched in
// ShowLoadConfigView.
constexpr int32_t kLoadConfigNode = 0x111;

// Linker symbols the fields normally point to.
struct SymbolComment {
  int32_t row;
  std::u16string_view text;
};
// Shown in the Comment column of these rows whatever their value.
constexpr std::array<SymbolComment, 4> kSymbolComments = {{
    {kLcSecurityCookie, u"___security_cookie"},
    {kLcSEHandlerTable, u"___safe_se_handler_table"},
    {kLcGuardCFCheckFunctionPointer, u"___guard_check_icall_fptr"},
    {kLcGuardCFFunctionTable, u"___guard_fids_table"},
}};

// The child node a non-zero field brings, in row order.
struct ChildNode {
  int32_t row;
  std::u16string_view label;
};
// The Safe SEH and guard labels must begin with the labels that kGuardTables matches by prefix,
// and "Dynamic Value Reloc Table" with the one ShowLoadConfigView tests, since node labels decide
// which table is shown. Count rows bring the guard nodes, so a table pointer with a zero count
// gives no node; the EH continuation node follows its table row instead.
constexpr std::array<ChildNode, 8> kChildNodes = {{
    {kLcSEHandlerCount, u"Safe SEH"},
    {kLcGuardCFFunctionCount, u"Guard Function (GFIDS)"},
    {kLcGuardIatCount, u"Guarded Taken IAT"},
    {kLcGuardLongJumpCount, u"Guarded Long Jump"},
    {kLcDynamicValueRelocTableOffset, u"Dynamic Value Reloc Table"},
    {kLcEnclaveConfigurationPointer, u"Enclave Configuration"},
    {kLcVolatileMetadataPointer, u"Volatile Metadata"},
    {kLcGuardEHContinuationTable, u"Guarded EH Continuation"},
}};

struct GuardFlagText {
  uint32_t bit;
  std::u16string_view text;
};
// Flag rows appear in this order, not in bit order; bits not listed here, including the stride
// bits 28..31, show no row.
constexpr std::array<GuardFlagText, 16> kGuardFlagTexts = {{
    {0x00000100, u"   CF integrity check"},
    {0x00000200, u"   CF and write integrity check"},
    {0x00800000, u"   eXtended Flow Guard (XFG) enabled using /guard:xfg"},
    {0x00000400, u"   Contains control flow target metadata"},
    {0x00000800, u"   Not using /GS"},
    {0x00001000, u"   Read only (Protected) delayload IAT"},
    {0x00002000, u"   Delayload IAT in its own section"},
    {0x00004000, u"   Contains suppressed export information"},
    {0x00010000, u"   Contains longjmp target information"},
    {0x00400000, u"   Contains EH continuation target information"},
    {0x00020000, u"   Return flow protection check"},
    {0x00040000, u"   Return flow protection check enabled"},
    {0x00080000, u"   Return flow protection check enabled in strict mode"},
    {0x00100000, u"   Built with retpoline support"},
    {0x01000000, u"   CastGuard protection check"},
    {0x02000000, u"   Guarded Memcpy protection check"},
}};

// 2-byte fields show 4 digits, 8-byte fields 16, and all others 8.
std::u16string HexOfWidth(uint64_t value, unsigned width) {
  switch (width) {
    case 2: return Hex4(value);
    case 8: return Hex16(value);
    default: return Hex8(value);
  }
}

bool StartsWith(std::u16string_view label, std::u16string_view prefix) {
  return label.substr(0, prefix.size()) == prefix;
}

// Row 38: the section number names a section only between 1 and
// NumberOfSections; 0 is greyed, a number above the table is red.
std::u16string DvrtSectionComment(Document& doc, uint64_t section) {
  const auto layout = LocateHeaders(doc.image);
  // Without readable headers the count is 0, so any non-zero number is marked red.
  const uint16_t count = layout ? layout->numberOfSections : 0;
  if (section == 0) {
    MarkCell(doc, kLcDynamicValueRelocTableSection, 0, kGreyMark);
    return {};
  }
  if (section > count) {
    MarkCell(doc, kLcDynamicValueRelocTableSection, 0, kRedMark);
    return {};
  }
  // Section numbers are 1-based: section 2 reads the second header, whose first 8 bytes are its
  // name, cut at the first NUL.
  const uint64_t header = layout->sectionTable + (section - 1) * kSectionHeaderSize;
  return WidenUntilNul(doc.image.Bytes(header, 8));
}

// Only the first rule that applies gives the comment; rows that match no rule get an empty
// comment.
std::u16string FieldComment(Document& doc, int32_t row, uint64_t value) {
  // CriticalSectionDefaultTimeout is shown as a signed decimal, so 0xFFFFFFFF reads as -1.
  if (row == kLcCriticalSectionTimeout) return Dec(static_cast<int32_t>(static_cast<uint32_t>(value)));
  if (row == kLcDynamicValueRelocTableSection) return DvrtSectionComment(doc, value);
  for (const SymbolComment& symbol : kSymbolComments)
    if (symbol.row == row) return std::u16string(symbol.text);
  return {};
}

// Every child entry that lists this row adds its node, in kChildNodes order.
void AddChildFor(Document& doc, int32_t row) {
  for (const ChildNode& child : kChildNodes)
    if (child.row == row) doc.tree.AddChildNode(child.label);
}

// Field rows 0..51 as far as Size and the file reach; returns the next row number.
int32_t AddFieldRows(Document& doc, const LoadConfigLocation& at) {
  // Child nodes are added only on the first build of this view; ShowLoadConfigFields sets the flag
  // once the rows are in.
  const bool addChildren = !doc.childrenAdded.loadConfig;
  int32_t row = 0;
  for (; row < kLcFieldCount; ++row) {
    const auto value = LoadConfigValue(doc.image, at, row);
    // Stops at the first field that starts at or past Size, or that the file cannot supply, so no
    // later row appears after a gap.
    if (!value) break;
    const LoadConfigField& field = kLoadConfigFields[static_cast<size_t>(row)];
    const uint8_t width = LoadConfigFieldWidth(at, row);
    // The comment depends on the value, and the DVRT section comment also marks that row's cell.
    const std::u16string comment = FieldComment(doc, row, *value);
    if (*value == 0 && row != kLcSize) MarkCell(doc, row, 0, kGreyMark);
    if (*value != 0 && addChildren) AddChildFor(doc, row);
    AddFieldRow(doc, row, at.is64 ? field.name64 : field.name32, HexOfWidth(*value, width), comment,
                CellField::Number(LoadConfigFieldOffset(at, row), width));
  }
  return row;
}

void AddGuardFlagRows(Document& doc, uint32_t flags, int32_t row) {
  // A blank row separates the flag list from the field rows, and the heading follows it.
  AddRow(doc, ListId::Upper, row++, u"", u"", u"");
  AddRow(doc, ListId::Upper, row++, u"GuardFlags:", u"", u"");
  for (const GuardFlagText& flag : kGuardFlagTexts)
    if (flags & flag.bit) AddRow(doc, ListId::Upper, row++, flag.text, u"", u"");
}

}  // namespace

std::optional<LoadConfigLocation> LocateLoadConfig(const FileImage& image) {
  const auto layout = LocateHeaders(image);
  if (!layout) return std::nullopt;
  const uint64_t entry = layout->dataDirectories + uint64_t{kLoadConfigDirectory} * 8;
  const auto rva = image.Read<uint32_t>(entry);
  const auto size = image.Read<uint32_t>(entry + 4);
  // Only a directory entry whose RVA and size are both zero counts as absent. The size used
  // afterwards is the structure's own first dword, not the directory's size.
  if (!rva || !size || (*rva == 0 && *size == 0)) return std::nullopt;
  const uint64_t offset = RvaToOffset(image, *rva);
  const auto structureSize = image.Read<uint32_t>(offset);
  if (!structureSize) return std::nullopt;
  return LoadConfigLocation{offset, *structureSize, image.is64};
}

// Offsets are file offsets: the structure's offset plus the field's offset in the layout the image
// uses.
uint64_t LoadConfigFieldOffset(const LoadConfigLocation& at, int32_t row) {
  const LoadConfigField& field = kLoadConfigFields[static_cast<size_t>(row)];
  return at.offset + (at.is64 ? field.offset64 : field.offset32);
}

uint8_t LoadConfigFieldWidth(const LoadConfigLocation& at, int32_t row) {
  const LoadConfigField& field = kLoadConfigFields[static_cast<size_t>(row)];
  return at.is64 ? field.width64 : field.width32;
}

std::optional<uint64_t> LoadConfigValue(const FileImage& image, const LoadConfigLocation& at, int32_t row) {
  // Rows outside 0..kLcFieldCount-1 give nothing rather than reading past the table.
  if (row < 0 || row >= kLcFieldCount) return std::nullopt;
  const LoadConfigField& field = kLoadConfigFields[static_cast<size_t>(row)];
  // A field exists only when its start offset is below Size. With Size 0x40 on PE32,
  // SecurityCookie at 0x3C is the last row, and SEHandlerTable at 0x40 is absent. A field that
  // starts below Size is read in full, even if it ends past Size.
  if ((at.is64 ? field.offset64 : field.offset32) >= at.size) return std::nullopt;
  const uint64_t offset = LoadConfigFieldOffset(at, row);
  switch (LoadConfigFieldWidth(at, row)) {
    case 2: return image.Read<uint16_t>(offset);
    case 8: return image.Read<uint64_t>(offset);
    default: return image.Read<uint32_t>(offset);
  }
}

uint32_t LoadConfigGuardFlags(const FileImage& image) {
  const auto at = LocateLoadConfig(image);
  if (!at) return 0;
  // No load configuration, or a Size too short to hold GuardFlags, reads as 0, the same as no
  // flags set.
  return static_cast<uint32_t>(LoadConfigValue(image, *at, kLcGuardFlags).value_or(0));
}

// The top 4 bits of GuardFlags count the metadata bytes after each 4-byte RVA: 0x10000500 gives a
// stride of 5, and the largest possible stride is 19.
uint32_t GuardTableStride(uint32_t guardFlags) { return (guardFlags >> 28) + 4; }

uint32_t VirtualAddressToRva(const FileImage& image, uint64_t va) {
  // Both sides are cut to 32 bits before subtracting, so on PE32+ only the low halves of the
  // address and the image base count.
  return static_cast<uint32_t>(va) - static_cast<uint32_t>(image.imageBase);
}

std::u16string VirtualAddressText(const FileImage& image, uint64_t rva) {
  const uint64_t va = rva + image.imageBase;
  // PE32 shows 8 digits of the low 32 bits of the sum.
  return image.is64 ? Hex16(va) : Hex8(static_cast<uint32_t>(va));
}

std::optional<std::u16string_view> DynamicRelocationName(uint64_t symbol) {
  static constexpr std::array<std::u16string_view, 8> kNames = {
      u"IMAGE_DYNAMIC_RELOCATION_GUARD_RF_PROLOGUE",
      u"IMAGE_DYNAMIC_RELOCATION_GUARD_RF_EPILOGUE",
      u"IMAGE_DYNAMIC_RELOCATION_GUARD_IMPORT_CONTROL_TRANSFER",
      u"IMAGE_DYNAMIC_RELOCATION_GUARD_INDIR_CONTROL_TRANSFER",
      u"IMAGE_DYNAMIC_RELOCATION_GUARD_SWITCHTABLE_BRANCH",
      u"IMAGE_DYNAMIC_RELOCATION_ARM64X",
      u"IMAGE_DYNAMIC_RELOCATION_FUNCTION_OVERRIDE",
      u"IMAGE_DYNAMIC_RELOCATION_ARM64_KERNEL_IMPORT_CALL_TRANSFER",
  };
  // Symbols are numbered from 1: symbol 6 names IMAGE_DYNAMIC_RELOCATION_ARM64X, while 0 and
  // anything above 8 give nothing.
  if (symbol < 1 || symbol > kNames.size()) return std::nullopt;
  return kNames[symbol - 1];
}

int LoadConfigContentWidth(const Document& doc, size_t column) { return TextColumnWidth(doc.upper, column); }

void ShowLoadConfigFields(Document& doc) {
  // Columns are set before the directory is located, so a file without one shows an empty list
  // that still has its headings.
  doc.upper.SetColumns({{u"Indx", 0}, {u"Member", 0}, {u"Value", 115}, {u"Comment", 150}});
  const auto at = LocateLoadConfig(doc.image);
  if (!at) return;
  const int32_t next = AddFieldRows(doc, *at);
  const auto flags = LoadConfigValue(doc.image, *at, kLcGuardFlags);
  // Flag rows start right after the last field row that AddFieldRows managed to add.
  if (flags && *flags != 0) AddGuardFlagRows(doc, static_cast<uint32_t>(*flags), next);
  doc.upper.SetColumnWidth(1, LoadConfigContentWidth(doc, 1));
  // The flag is set after the rows, so this first build still adds the child nodes, and rebuilds
  // do not add them again.
  doc.childrenAdded.loadConfig = true;
}

void ShowLoadConfigView(Document& doc) {
  const std::u16string_view label = doc.builtLabel;
  switch (doc.nodeId) {
    case kLoadConfigNode: ShowLoadConfigFields(doc); return;
    case 0x112:
    case 0x113:
    case 0x114:
    case 0x115:
    // These five nodes share ShowGuardTable, which picks the table by the node label.
    case 0x116: ShowGuardTable(doc, label); return;
    case 0x118: ShowEnclaveConfiguration(doc); return;
    // Two nodes share this NodeId: the label tells them apart.
    case 0x119:
      if (StartsWith(label, u"Dynamic Value Reloc Table")) ShowDynamicValueRelocTable(doc);
      else ShowVolatileMetadata(doc);
      return;
    case 0x11A: ShowVolatileAccessTable(doc); return;
    case 0x11B: ShowVolatileInfoTable(doc); return;
    // Node ids not listed here show nothing.
    default: return;
  }
}

}  // namespace torv
