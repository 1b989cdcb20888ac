// Every view the node dispatch can run. Views are plain functions over the
// Document: they read the FileImage and add rows, marks and sub-nodes.
#pragma once

#include <cstdint>
#include <optional>

namespace torv {

struct Document;
struct DumpRegion;

// Header views.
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

// Data-directory views, by directory index (0..15); views not built yet show
// the empty standard columns.
void ShowDirectoryView(Document& doc, int directory);

// Lower-list details of a selected upper row, by the view's NodeId. The row
// is named by its Indx. Views without details do nothing.
void ShowRowDetail(Document& doc, int32_t upperIndex);

// True when the resource directory holds an application manifest.
bool FindManifest(const Document& doc);

}  // namespace torv
