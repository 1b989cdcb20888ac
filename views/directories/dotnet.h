// The .NET views (descriptor, metadata root, tables, vtable fixups) over the
// metadata decoder.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "decoders/dotnet_metadata.h"

namespace torv {

struct Document;
struct DumpRegion;

namespace dotnet {

inline constexpr int32_t kComDescriptorNode = 0x11F;
inline constexpr int32_t kMetadataNode = 0x300;
inline constexpr int32_t kVTableFixupsNode = 0x304;

// ---- views ------------------------------------------------------------------------------

void ShowComDescriptor(Document& doc);
std::optional<DumpRegion> ComDescriptorDumpRegion(const Document& doc, int32_t upperIndex);
void ShowMetadataRoot(Document& doc);
std::optional<DumpRegion> StreamDumpRegion(const Document& doc, int32_t upperIndex);
void ShowMetadataTable(Document& doc, int table);
void ShowMetadataTableRow(Document& doc, int table, int32_t row);
void ShowVTableFixups(Document& doc);
void ShowVTableFixupSlots(Document& doc, int32_t entry);
// The Comment of a fixup entry from its type bits.
std::u16string VTableFixupTypeText(uint16_t type);

}  // namespace dotnet
}  // namespace torv
