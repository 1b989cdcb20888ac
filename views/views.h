// Every view the node dispatch can run. Views are plain functions over the
// Document: they read the FileImage and add rows, marks and sub-nodes.
#pragma once

#include <cstdint>

namespace torv {

struct Document;

// Header views.
void ShowDosHeader(Document& doc);
void ShowNtSignature(Document& doc);

// Data-directory views, by directory index (0..15); views not built yet show
// the empty standard columns.
void ShowDirectoryView(Document& doc, int directory);

// Lower-list details of a selected upper row, by the view's NodeId. The row
// is named by its Indx. Views without details do nothing.
void ShowRowDetail(Document& doc, int32_t upperIndex);

// True when the resource directory holds an application manifest.
bool FindManifest(const Document& doc);

}  // namespace torv
