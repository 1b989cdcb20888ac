// Every view the node dispatch can run. Views are plain functions over the
// Document: they read the FileImage and add rows, marks and sub-nodes.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

namespace torv {

struct Document;
struct DumpRegion;

// ---- header views ----------------------------------------------------------
void ShowDosHeader(Document& doc);
void ShowNtSignature(Document& doc);
void ShowRichHeader(Document& doc);
void ShowFileHeader(Document& doc);
void ShowOptionalHeader(Document& doc);
void ShowDataDirectories(Document& doc);
void ShowSectionHeaders(Document& doc);
// Lower list of the section headers view: the section whose row Indx is given.
void ShowSectionDetail(Document& doc, int32_t upperIndex);
// The raw data of the section whose row Indx is given, named after the section.
std::optional<DumpRegion> SectionDumpRegion(const Document& doc, int32_t upperIndex);

// ---- data-directory views --------------------------------------------------
// From a data-directory index (0..15) to its view; the NodeId is already set
// (several nodes share a directory: the IAT node shows the imports view, the
// load-configuration tables and the .NET nodes are told apart by NodeId).
void ShowDirectoryView(Document& doc, int directory);

// Exports (directory 0).
void ShowExportView(Document& doc);
// Imports (directory 1; NodeId 0x108, or 0x11D for the IAT node) and the
// functions of the library whose row Indx is given.
void ShowImportView(Document& doc);
void ShowImportFunctions(Document& doc, int32_t upperIndex);
// Bound imports (directory 11) and the forwarder references of one.
void ShowBoundImportView(Document& doc);
void ShowBoundForwarders(Document& doc, int32_t upperIndex);
// Delay imports (directory 13) and the functions of one library.
void ShowDelayImportView(Document& doc);
void ShowDelayFunctions(Document& doc, int32_t upperIndex);

// Resources (directory 2): the root directory, which adds the type nodes.
void ShowResourceView(Document& doc);
// A resource type node (label begins with a digit): its entries; NodeId stays -1.
void ShowResourceType(Document& doc, std::u16string_view label);
// The detail of a resource entry row of the type list (NodeId becomes 0x121).
void ShowResourceEntry(Document& doc, int32_t upperIndex);
// The bytes of the resource entry whose row Indx is given.
std::optional<DumpRegion> ResourceDumpRegion(const Document& doc, int32_t upperIndex);
// True when the resource directory holds an application manifest.
bool FindManifest(const Document& doc);
// The "AppManifest" node.
void ShowManifest(Document& doc);

// Exceptions (directory 3) and the unwind data of one function entry.
void ShowExceptionView(Document& doc);
void ShowUnwindInfo(Document& doc, int32_t upperIndex);

// Certificates (directory 4).
void ShowCertificateView(Document& doc);

// Base relocations (directory 5) and the entries of one block; debug
// directory (6); TLS (9).
void ShowRelocationView(Document& doc);
void ShowRelocationEntries(Document& doc, int32_t upperIndex);
void ShowDebugView(Document& doc);
void ShowTlsView(Document& doc);

// Load configuration (directory 10, NodeId 0x111) and its tables
// (NodeIds 0x112..0x11B, told apart also by the node's label).
void ShowLoadConfigView(Document& doc);

// .NET (directory 14): the COM descriptor (0x11F), its parts (0x300..0x306)
// and the metadata tables (0x00..0x2C), by NodeId; the detail of one row;
// the dump of a descriptor directory or a stream.
void ShowDotNetView(Document& doc);
void ShowDotNetRow(Document& doc, int32_t upperIndex);
std::optional<DumpRegion> DotNetDumpRegion(const Document& doc, int32_t upperIndex);

// ---- row details -----------------------------------------------------------
// Lower-list details of a selected upper row, by the view's NodeId. The row
// is named by its Indx. Views without details do nothing.
void ShowRowDetail(Document& doc, int32_t upperIndex);

}  // namespace torv
