// Lower-list details: which view explains a selected upper row.
#include "dispatch/navigation.h"
#include "code/code_views.h"
#include "document/document.h"
#include "identify/identify_views.h"
#include "views/views.h"

namespace torv {

namespace {

// The image row follows the entry's own rows (0 to 8).
constexpr int32_t kResourceImageRow = 9;

bool IsResourceTypeLabel(const Document& doc) {
  const int selected = doc.tree.Selected();
  if (selected < 0) return false;
  const char16_t first = LabelAt(doc.tree.Node(selected).label, 0);
  return first >= u'1' && first <= u'9';
}

}  // namespace

// The specific NodeIds are handled first. Resource type nodes still have NodeId kNoNode at this
// point, so they fall through to the label test.
void ShowRowDetail(Document& doc, int32_t upperIndex) {
  switch (doc.nodeId) {
    case 0x106: ShowSectionDetail(doc, upperIndex); return;
    case 0x108:
    case 0x11D: ShowImportFunctions(doc, upperIndex); return;
    case 0x10A: ShowUnwindInfo(doc, upperIndex); return;
    case 0x10C: ShowRelocationEntries(doc, upperIndex); return;
    case 0x11C: ShowBoundForwarders(doc, upperIndex); return;
    case 0x11E: ShowDelayFunctions(doc, upperIndex); return;
    case kYaraNode: ShowYaraMatches(doc, upperIndex); return;
    case kDisassemblyNode: ShowFunctionInstructions(doc, upperIndex); return;
    case kImportReferencesNode: ShowImportCallSites(doc, upperIndex); return;
    default: break;
  }
  if (IsResourceTypeLabel(doc)) {
    // NodeId becomes 0x121 here, so DumpRegionFor afterwards picks ResourceDumpRegion for this
    // row.
    doc.nodeId = 0x121;
    ShowResourceEntry(doc, upperIndex);
    // The image row is added only when the entry filled a lower list, at index 9, after the
    // entry's own rows.
    if (doc.lowerExists) AddResourceImageRow(doc, upperIndex, kResourceImageRow);
    return;
  }
  // Metadata tables 0x00..0x2C and .NET parts 0x301..0x306 get ShowDotNetRow. MetaData itself
  // (0x300) gets no detail.
  if ((doc.nodeId >= 0x00 && doc.nodeId <= 0x2C) || (doc.nodeId >= 0x301 && doc.nodeId <= 0x306))
    ShowDotNetRow(doc, upperIndex);
}

}  // namespace torv
