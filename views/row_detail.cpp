// Lower-list details: which view explains a selected upper row.
#include "document/document.h"
#include "views/views.h"

namespace torv {

void ShowRowDetail(Document& doc, int32_t upperIndex) {
  (void)upperIndex;
  switch (doc.nodeId) {
    default:
      break;
  }
}

}  // namespace torv
