// Import, bound-import and delay-import views: not built yet.
#include "document/document.h"
#include "views/views.h"

namespace torv {

void ShowImportView(Document&) {}
void ShowImportFunctions(Document&, int32_t) {}
void ShowBoundImportView(Document&) {}
void ShowBoundForwarders(Document&, int32_t) {}
void ShowDelayImportView(Document&) {}
void ShowDelayFunctions(Document&, int32_t) {}

}  // namespace torv
