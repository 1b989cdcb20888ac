// Node selection: the common preparation of the lists, the header gate and
// the recognition of a node by its label; then the upper-row detail dispatch.
#include <array>

#include "code/code_views.h"
#include "dispatch/navigation.h"
#include "document/document.h"
#include "document/text.h"
#include "identify/identify_views.h"
#include "pictures/picture_views.h"
#include "scans/scan_views.h"
#include "views/views.h"

namespace torv {

namespace {

// substr clamps to the label's length, so a label shorter than the prefix never matches. An empty
// prefix matches every label.
bool StartsWith(std::u16string_view label, std::u16string_view prefix) {
  return label.substr(0, prefix.size()) == prefix;
}

// c16 and c18 are compared with the label's characters 16 and 18. `directory` is the
// data-directory index passed to ShowDirectoryView.
struct LabelRoute {
  char16_t c16, c18;
  int directory;
};

// "DIRECTORY_ENTRY_..." labels are told apart by their characters 16 and 18.
constexpr std::array<LabelRoute, 3> kFirstDirectories = {{{u'E', u'P', 0}, {u'I', u'P', 1}, {u'R', u'S', 2}}};
// There is no entry for index 12. The label with 'I' and 'T' at 16 and 18 is handled separately in
// RunHeaderGatedView, with directory 1's view under NodeId 0x11D.
constexpr std::array<LabelRoute, 11> kLaterDirectories = {{{u'E', u'C', 3},
                                                           {u'S', u'C', 4},
                                                           {u'B', u'S', 5},
                                                           {u'D', u'B', 6},
                                                           {u'A', u'C', 7},
                                                           {u'G', u'O', 8},
                                                           {u'T', u'S', 9},
                                                           {u'L', u'A', 10},
                                                           {u'B', u'U', 11},
                                                           {u'D', u'L', 13},
                                                           {u'C', u'M', 14}}};

// Matched as label prefixes in this order. Each position also indexes kIds in LoadConfigTableId,
// so a new name needs its ID at the same index.
constexpr std::array<std::u16string_view, 10> kLoadConfigTables = {
    u"Safe SEH",          u"Guard Function (GFIDS)", u"Guarded Taken IAT",       u"Guarded Long Jump",
    u"Dynamic Value Reloc Table", u"Enclave Configuration", u"Volatile Metadata", u"Guarded EH Continuation",
    u"Volatile Access Table", u"Volatile Info Table"};

// Position i becomes NodeId 0x300 + i, so "MetaData" is 0x300 and "ManagedNativeHeader" is 0x306.
constexpr std::array<std::u16string_view, 7> kDotNetParts = {u"MetaData",         u"Resources",
                                                             u"StrongNameSignature", u"CodeManagerTable",
                                                             u"VTableFixups",     u"ExportAddressTableJumps",
                                                             u"ManagedNativeHeader"};

// The table number is used directly as the view's NodeId (0x00..0x2C). ShowRowDetail sends this
// same range to ShowDotNetRow.
struct TableRoute {
  std::u16string_view prefix;
  int32_t table;
};
// Tested as label prefixes in this order, so longer names come before their prefixes.
constexpr std::array<TableRoute, 45> kMetadataTables = {{
    {u"ModuleRef", 0x1A},      {u"Module", 0x00},         {u"TypeRef", 0x01},
    {u"TypeDef", 0x02},        {u"FieldMarshal", 0x0D},   {u"FieldLayout", 0x10},
    {u"FieldRVA", 0x1D},       {u"FieldPtr", 0x03},       {u"Field", 0x04},
    {u"MethodSemantics", 0x18},{u"MethodSpec", 0x2B},     {u"MethodPtr", 0x05},
    {u"MethodImpl", 0x19},     {u"Method", 0x06},         {u"ParamPtr", 0x07},
    {u"Param", 0x08},          {u"InterfaceImpl", 0x09},  {u"MemberRef", 0x0A},
    {u"Constant", 0x0B},       {u"CustomAttribute", 0x0C},{u"DeclSecurity", 0x0E},
    {u"ClassLayout", 0x0F},    {u"StandAloneSig", 0x11},  {u"EventMap", 0x12},
    {u"EventPtr", 0x13},       {u"Event", 0x14},          {u"PropertyMap", 0x15},
    {u"PropertyPtr", 0x16},    {u"Property", 0x17},       {u"TypeSpec", 0x1B},
    {u"ImplMap", 0x1C},        {u"ENCLog", 0x1E},         {u"ENCMap", 0x1F},
    {u"AssemblyRefProcessor", 0x24}, {u"AssemblyProcessor", 0x21}, {u"AssemblyRefOS", 0x25},
    {u"AssemblyRef", 0x23},    {u"AssemblyOS", 0x22},     {u"Assembly", 0x20},
    {u"File", 0x26},           {u"ExportedType", 0x27},   {u"ManifestResource", 0x28},
    {u"NestedClass", 0x29},    {u"GenericParamConstraint", 0x2C}, {u"GenericParam", 0x2A},
}};

// Sets the view's NodeId and empties its mark chain before the view adds marks.
void EnterView(Document& doc, int32_t nodeId) {
  doc.nodeId = nodeId;
  doc.marks.ClearChain(nodeId);
}

// Directories 3..10 follow 0x107 + index; the bound imports, delay imports
// and COM descriptor have their own numbers.
int32_t DirectoryNodeId(int directory) {
  // Worked values: directory 3 gives 0x10A, 5 gives 0x10C and 10 gives 0x111. ShowRowDetail
  // switches on these numbers.
  switch (directory) {
    case 11: return 0x11C;
    case 13: return 0x11E;
    case 14: return 0x11F;
    default: return 0x107 + directory;
  }
}

int32_t LoadConfigTableId(std::u16string_view label) {
  static constexpr std::array<int32_t, 10> kIds = {0x112, 0x113, 0x114, 0x115, 0x119,
                                                   0x118, 0x119, 0x116, 0x11A, 0x11B};
  for (size_t i = 0; i < kLoadConfigTables.size(); ++i)
    if (StartsWith(label, kLoadConfigTables[i])) return kIds[i];
  // kNoNode tells RunHeaderGatedView to go on to the .NET routes.
  return kNoNode;
}

// Views that are reached through the header gate, recognised by label.
bool RunHeaderGatedView(Document& doc, std::u16string_view label) {
  // Each test compares characters at a few fixed positions, and the first test that matches wins.
  // Reordering the tests can therefore change which view a label reaches.
  const auto at = [&](size_t i) { return LabelAt(label, i); };
  // For example, "DOS Header" has 'O' at 1 and 'S' at 2.
  if (at(1) == u'O' && at(2) == u'S') {
    EnterView(doc, 0x100);
    ShowDosHeader(doc);
    return true;
  }
  if (at(0) == u'R' && at(5) == u'H') {
    EnterView(doc, 0x101);
    ShowRichHeader(doc);
    return true;
  }
  if (at(0) == u'N' && at(1) == u'T') {
    EnterView(doc, 0x102);
    ShowNtSignature(doc);
    return true;
  }
  if (at(0) == u'F' && at(5) == u'H') {
    EnterView(doc, 0x103);
    ShowFileHeader(doc);
    return true;
  }
  if (at(0) == u'O' && at(1) == u'p') {
    EnterView(doc, 0x104);
    ShowOptionalHeader(doc);
    return true;
  }
  if (at(0) == u'D' && at(1) == u'a') {
    EnterView(doc, 0x105);
    ShowDataDirectories(doc);
    return true;
  }
  // For example, "Section Headers" has 'e' at 1 and a space at 7.
  if (at(1) == u'e' && at(7) == u' ') {
    EnterView(doc, 0x106);
    ShowSectionHeaders(doc);
    return true;
  }
  // "DIRECTORY_ENTRY_" is 16 characters long, so characters 16 and 18 are the first and third
  // letters of the directory name. For example, "DIRECTORY_ENTRY_EXPORT" gives 'E' and 'P', which
  // routes to directory 0 and NodeId 0x107.
  for (const auto& route : kFirstDirectories) {
    if (at(16) == route.c16 && at(18) == route.c18) {
      EnterView(doc, 0x107 + route.directory);
      ShowDirectoryView(doc, route.directory);
      return true;
    }
  }
  // This test comes before the later directories. The node's NodeId stays kNoNode, so
  // ShowRowDetail later recognises it by the same first-digit test.
  if (at(0) >= u'1' && at(0) <= u'9') {  // a resource type node: NodeId stays -1
    ShowResourceType(doc, label);
    return true;
  }
  for (const auto& route : kLaterDirectories) {
    if (at(16) == route.c16 && at(18) == route.c18) {
      EnterView(doc, DirectoryNodeId(route.directory));
      // The bound imports replace the standard columns set by SelectNode, and this must happen
      // before the view adds its rows.
      if (route.directory == 11)
        doc.upper.SetColumns({{u"Indx", 0},
                              {u"NameOffset", 80},
                              {u"Name", 150},
                              {u"#Forwarders", 80},
                              {u"TimeDateStamp", 100},
                              {u"Comment", 250},
                              {u"Description (Read from file)", 250}});
      ShowDirectoryView(doc, route.directory);
      if (route.directory == 14) doc.childrenAdded.comDescriptor = true;
      return true;
    }
  }
  if (at(16) == u'I' && at(18) == u'T') {
    EnterView(doc, 0x11D);
    ShowDirectoryView(doc, 1);
    return true;
  }
  // Each load-config table is shown through directory 10's view, under the table's own NodeId.
  if (const int32_t table = LoadConfigTableId(label); table != kNoNode) {
    EnterView(doc, table);
    ShowDirectoryView(doc, 10);
    return true;
  }
  for (size_t i = 0; i < kDotNetParts.size(); ++i) {
    if (StartsWith(label, kDotNetParts[i])) {
      EnterView(doc, 0x300 + static_cast<int32_t>(i));
      ShowDirectoryView(doc, 14);
      // The flag is set only after the view has run.
      if (i == 0) doc.childrenAdded.metadataTables = true;
      return true;
    }
  }
  // The first prefix that matches wins. That is why "ModuleRef" is listed before "Module" and
  // "AssemblyRef" before "Assembly".
  for (const auto& table : kMetadataTables) {
    if (StartsWith(label, table.prefix)) {
      EnterView(doc, table.table);
      ShowDirectoryView(doc, 14);
      return true;
    }
  }
  if (StartsWith(label, u"AppManifest")) {
    EnterView(doc, 0x122);
    ShowManifest(doc);
    return true;
  }
  return false;
}

// The string-scan nodes work also when the header gate failed.
void RunStringScanView(Document& doc, std::u16string_view label) {
  const auto at = [&](size_t i) { return LabelAt(label, i); };
  // For example, "Strings in file" has 't' at 1 and 'i' at 8. DropScanCaches uses the same test to
  // decide whether to keep the scan.
  if (at(1) == u't' && at(8) == u'i') {
    EnterView(doc, kStringsInFileNode);
    ShowStringsInFile(doc);
  } else if (at(0) == u'A' && at(1) == u'S') {
    EnterView(doc, kAsciiStringsNode);
    ShowAsciiStrings(doc);
  } else if (at(0) == u'U' && at(1) == u'N') {
    EnterView(doc, kUnicodeStringsNode);
    ShowUnicodeStrings(doc);
  } else if (StartsWith(label, u"URL")) {
    EnterView(doc, kUrlStringsNode);
    ShowUrlStrings(doc);
  } else if (StartsWith(label, u"Reg")) {
    EnterView(doc, kRegistryStringsNode);
    ShowRegistryStrings(doc);
  } else if (StartsWith(label, u"Sus")) {
    EnterView(doc, kSuspiciousNode);
    // When no label matches, NodeId stays kNoNode and the upper list stays empty with the standard
    // columns.
    ShowSuspicious(doc);
  }
}

// The identification and picture nodes are nodes of the builder, at the first level.
bool RunIdentificationView(Document& doc, int node, std::u16string_view label) {
  // Only root nodes are considered, so a nested node with one of these labels falls through to the
  // other views.
  if (doc.tree.Node(node).parent != -1) return false;
  if (label == kIdentificationLabel) {
    EnterView(doc, kIdentificationNode);
    ShowIdentification(doc);
    return true;
  }
  if (label == kYaraLabel) {
    EnterView(doc, kYaraNode);
    ShowYara(doc);
    return true;
  }
  if (label == kEntropyLabel) {
    EnterView(doc, kEntropyNode);
    ShowEntropy(doc);
    return true;
  }
  if (label == kFileMapLabel) {
    EnterView(doc, kFileMapNode);
    ShowFileMap(doc);
    return true;
  }
  return false;
}

// The code nodes: "Disassembly" at the first level, "Import references" under it.
bool RunCodeView(Document& doc, int node, std::u16string_view label) {
  const int parent = doc.tree.Node(node).parent;
  if (label == kDisassemblyLabel && parent == -1) {
    EnterView(doc, kDisassemblyNode);
    ShowDisassembly(doc);
    return true;
  }
  // "Import references" counts only directly under the "Disassembly" node. Elsewhere it falls
  // through.
  if (label == kImportReferencesLabel && parent >= 0 && doc.tree.Node(parent).label == kDisassemblyLabel) {
    EnterView(doc, kImportReferencesNode);
    ShowImportReferences(doc);
    return true;
  }
  return false;
}

// Only "Strings in file" keeps the string-scan cache, only "Suspicious"
// the suspicious-name hits and only "YARA" its scan; any other selection
// frees them, unless the document keeps its scan for all the string nodes.
void DropScanCaches(Document& doc, std::u16string_view label) {
  if (!doc.keepStringScan && !(LabelAt(label, 1) == u't' && LabelAt(label, 8) == u'i')) doc.stringScan.Clear();
  if (!StartsWith(label, u"Sus")) doc.suspicious.Clear();
  // This is reset at every selection, including a new selection of "YARA" itself.
  doc.yara.reset();  // "YARA" scans anew at each selection
}

}  // namespace

// An out-of-range node is ignored. Every per-view field is reset before any view runs, so a view
// always starts from empty lists, the standard columns, no selection and NodeId kNoNode.
void SelectNode(Document& doc, int node) {
  if (node < 0 || static_cast<size_t>(node) >= doc.tree.Count()) return;
  doc.tree.SetSelected(node);
  const std::u16string label = doc.tree.Node(node).label;
  DropScanCaches(doc, label);
  doc.nodeId = kNoNode;
  doc.lower.Clear();
  doc.lowerExists = false;
  // The gate is evaluated once, before the lists are reset and any view runs.
  const bool gateOpen = NtHeadersReadable(doc.image);
  doc.upper.Clear();
  doc.upper.MutableStore().SetByteBudget(ListByteBudget(doc.image.Size()));
  doc.upper.SetColumns(StandardColumns());
  // Each owner records the image generation and NodeId its list was built for. ChangeFilter
  // compares these to choose between refiltering and rebuilding.
  doc.lowerOwner = {doc.imageGeneration, kNoNode, -2};
  doc.upperOwner = {doc.imageGeneration, kNoNode, -1};
  doc.selection = {};
  doc.builtLabel = label;
  doc.building = true;
  // Identification views run whether or not the gate is open. Code and header views run only when
  // it is open. The string scans run when the gate is closed or when no gated view matched.
  if (!RunIdentificationView(doc, node, label) && !(gateOpen && RunCodeView(doc, node, label)) &&
      (!gateOpen || !RunHeaderGatedView(doc, label)))
    RunStringScanView(doc, label);
  doc.building = false;
  // The NodeId is copied only after the view has set it; for a resource type node it stays
  // kNoNode.
  doc.upperOwner.nodeId = doc.nodeId;
}

void SelectUpperRow(Document& doc, int64_t position) {
  if (position < 0 || static_cast<size_t>(position) >= doc.upper.VisibleCount()) return;
  doc.selection.selectedPosition = position;
  doc.selection.upperPosition = position;
  // A visible position maps to the row's Indx. Indx -1 shows no detail and leaves lowerOwner
  // untouched.
  doc.selection.selectedIndex = doc.upper.IndexAt(static_cast<size_t>(position));
  doc.selection.upperIndex = doc.selection.selectedIndex;
  if (doc.selection.selectedIndex == -1) return;
  doc.lowerOwner = {doc.imageGeneration, doc.nodeId, doc.selection.selectedIndex};
  ShowRowDetail(doc, doc.selection.selectedIndex);
}

// Selecting a lower row only records its position and Indx; no view runs.
void SelectLowerRow(Document& doc, int64_t position) {
  if (!doc.lowerExists || position < 0 || static_cast<size_t>(position) >= doc.lower.VisibleCount()) return;
  doc.selection.selectedPosition = position;
  doc.selection.selectedIndex = doc.lower.IndexAt(static_cast<size_t>(position));
}

void ChangeFilter(Document& doc, ListId list, std::u16string_view text) {
  ResultList& target = doc.List(list);
  target.SetFilter(text);
  // RefillScanList runs first; when it returns true, nothing more is done.
  if (RefillScanList(doc, list)) return;
  if (list == ListId::Upper) {
    const int selected = doc.tree.Selected();
    // Refiltering is enough only when the list was built for this image generation and NodeId, and
    // the selected node still has the label it was built under.
    const bool ownerMatches = doc.upperOwner.image == doc.imageGeneration && doc.upperOwner.nodeId == doc.nodeId &&
                              selected >= 0 && doc.tree.Node(selected).label == doc.builtLabel;
    if (ownerMatches) {
      target.Refilter();
      return;
    }
    const bool hadLower = doc.lowerExists;
    // The position is saved before SelectNode, because SelectNode resets doc.selection.
    const int64_t position = doc.selection.upperPosition;
    if (selected >= 0) SelectNode(doc, selected);
    if (hadLower) SelectUpperRow(doc, position);
    return;
  }
  if (!doc.lowerExists) return;
  const bool ownerMatches = doc.lowerOwner.image == doc.imageGeneration && doc.lowerOwner.nodeId == doc.nodeId &&
                            (doc.lowerOwner.upperIndex == -1 || doc.lowerOwner.upperIndex == doc.selection.upperIndex);
  if (ownerMatches) {
    target.Refilter();
    return;
  }
  // Position 0 is used when no upper row was ever selected.
  SelectUpperRow(doc, doc.selection.upperPosition >= 0 ? doc.selection.upperPosition : 0);
}

void ExpandAllNodes(Document& doc) {
  // Views add their sub-nodes under the selected node the first time they are
  // shown, so selecting every node once, new ones included, reaches them all.
  // Nodes whose views add none are passed by.
  for (size_t node = 0; node < doc.tree.Count(); ++node)
    if (!doc.tree.Node(static_cast<int>(node)).addsNoChildren) SelectNode(doc, static_cast<int>(node));
  // Count() is read on every pass, so nodes added during the loop are reached too. Node 0 is
  // reselected at the end.
  if (doc.tree.Count() > 0) SelectNode(doc, 0);
}

int FindNode(Document& doc, std::u16string_view label) {
  int node = doc.tree.Find(label);
  if (node >= 0) return node;
  // The tree is expanded only on a miss, and expanding leaves node 0 selected.
  ExpandAllNodes(doc);
  return doc.tree.Find(label);
}

}  // namespace torv
