// The load configuration directory (data directory 10): its two layouts, the
// checked reads of its fields, and the views of the node and of the tables
// and structures its fields point to.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace torv {

class FileImage;
struct Document;

// One field of IMAGE_LOAD_CONFIG_DIRECTORY32/64, in display order.
struct LoadConfigField {
  std::u16string_view name32, name64;
  uint16_t offset32;
  uint8_t width32;
  uint16_t offset64;
  uint8_t width64;
};

// Row numbers of the fields other code reads.
enum LoadConfigRow : int32_t {
  kLcSize = 0,
  kLcCriticalSectionTimeout = 6,
  kLcSecurityCookie = 17,
  kLcSEHandlerTable = 18,
  kLcSEHandlerCount = 19,
  kLcGuardCFCheckFunctionPointer = 20,
  kLcGuardCFFunctionTable = 22,
  kLcGuardCFFunctionCount = 23,
  kLcGuardFlags = 24,
  kLcGuardIatTable = 29,
  kLcGuardIatCount = 30,
  kLcGuardLongJumpTable = 31,
  kLcGuardLongJumpCount = 32,
  kLcDynamicValueRelocTableOffset = 37,
  kLcDynamicValueRelocTableSection = 38,
  kLcEnclaveConfigurationPointer = 43,
  kLcVolatileMetadataPointer = 44,
  kLcGuardEHContinuationTable = 45,
  kLcGuardEHContinuationCount = 46,
  kLcFieldCount = 52,
};

extern const std::array<LoadConfigField, kLcFieldCount> kLoadConfigFields;

// Where the structure lies and how far its own Size says it reaches.
struct LoadConfigLocation {
  uint64_t offset = 0;  // file offset of the structure
  uint32_t size = 0;    // its Size field
  bool is64 = false;
};

// The structure of the open file: nothing when data directory 10 is empty or
// cannot be read, or when the Size field is not readable.
std::optional<LoadConfigLocation> LocateLoadConfig(const FileImage& image);

uint64_t LoadConfigFieldOffset(const LoadConfigLocation& at, int32_t row);
uint8_t LoadConfigFieldWidth(const LoadConfigLocation& at, int32_t row);
// A field's value when its offset lies below Size and its bytes are readable.
std::optional<uint64_t> LoadConfigValue(const FileImage& image, const LoadConfigLocation& at, int32_t row);

// GuardFlags of the open file, 0 when the structure does not reach it.
uint32_t LoadConfigGuardFlags(const FileImage& image);
// Bytes per guard-table entry: a 32-bit RVA plus the metadata bytes that
// GuardFlags bits 28..31 announce (4..19).
uint32_t GuardTableStride(uint32_t guardFlags);

// A virtual address of the load configuration as an RVA: the low 32 bits of
// the address minus the low 32 bits of the image base.
uint32_t VirtualAddressToRva(const FileImage& image, uint64_t va);
// An RVA shown as a virtual address: "%016llX" of RVA + image base in PE32+,
// "%08X" of its low 32 bits in PE32.
std::u16string VirtualAddressText(const FileImage& image, uint64_t rva);

// The name of a dynamic relocation symbol (1..8), or nothing.
std::optional<std::u16string_view> DynamicRelocationName(uint64_t symbol);

// The views of the child nodes, by label; the load configuration's own view.
void ShowLoadConfigFields(Document& doc);
void ShowGuardTable(Document& doc, std::u16string_view label);
void ShowDynamicValueRelocTable(Document& doc);
void ShowEnclaveConfiguration(Document& doc);
void ShowVolatileMetadata(Document& doc);
void ShowVolatileAccessTable(Document& doc);
void ShowVolatileInfoTable(Document& doc);

// An estimate of the pixels a column needs for its widest text and title.
int LoadConfigContentWidth(const Document& doc, size_t column);

}  // namespace torv
