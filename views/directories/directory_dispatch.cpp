// ShowDirectoryView: from a data-directory index to its view.
#include "document/document.h"
#include "views/views.h"

namespace torv {

void ShowDirectoryView(Document& doc, int directory) {
  switch (directory) {
    case 0: ShowExportView(doc); break;
    case 1: ShowImportView(doc); break;
    case 2: ShowResourceView(doc); break;
    case 3: ShowExceptionView(doc); break;
    case 4: ShowCertificateView(doc); break;
    case 5: ShowRelocationView(doc); break;
    case 6: ShowDebugView(doc); break;
    case 9: ShowTlsView(doc); break;
    case 10: ShowLoadConfigView(doc); break;
    case 11: ShowBoundImportView(doc); break;
    case 13: ShowDelayImportView(doc); break;
    case 14: ShowDotNetView(doc); break;
    default: break;  // 7 (architecture), 8 (global pointer), 12, 15: the empty standard columns
  }
}

}  // namespace torv
