// The .NET view entry points: the node's NodeId picks the COM descriptor, the
// metadata root, the vtable fixups or one metadata table.
#include "document/document.h"
#include "views/directories/dotnet.h"
#include "views/views.h"

namespace torv {

namespace {

bool IsTableNode(int32_t nodeId) { return nodeId >= 0 && nodeId < dotnet::kSchemaTables; }

}  // namespace

void ShowDotNetView(Document& doc) {
  switch (doc.nodeId) {
    case dotnet::kComDescriptorNode: dotnet::ShowComDescriptor(doc); return;
    case dotnet::kMetadataNode: dotnet::ShowMetadataRoot(doc); return;
    case dotnet::kVTableFixupsNode: dotnet::ShowVTableFixups(doc); return;
    default: break;
  }
  if (IsTableNode(doc.nodeId)) dotnet::ShowMetadataTable(doc, doc.nodeId);
}

void ShowDotNetRow(Document& doc, int32_t upperIndex) {
  if (doc.nodeId == dotnet::kVTableFixupsNode) dotnet::ShowVTableFixupSlots(doc, upperIndex);
  else if (IsTableNode(doc.nodeId)) dotnet::ShowMetadataTableRow(doc, doc.nodeId, upperIndex);
}

std::optional<DumpRegion> DotNetDumpRegion(const Document& doc, int32_t upperIndex) {
  if (doc.nodeId == dotnet::kComDescriptorNode) return dotnet::ComDescriptorDumpRegion(doc, upperIndex);
  if (doc.nodeId == dotnet::kMetadataNode) return dotnet::StreamDumpRegion(doc, upperIndex);
  return std::nullopt;
}

}  // namespace torv
