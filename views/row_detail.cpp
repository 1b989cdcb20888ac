// Lower-list details: which view explains a selected upper row.
#include "document/document.h"
#include "views/views.h"

namespace torv {

void ShowRowDetail(Document& doc, int32_t upperIndex) {
  switch (doc.nodeId) {
    case 0x106:
      ShowSectionDetail(doc, upperIndex);
      break;
    default:
      break;
  }
}

}  // namespace torv
