// Relocation, debug and TLS views: not built yet.
#include "document/document.h"
#include "views/views.h"

namespace torv {

void ShowRelocationView(Document&) {}
void ShowRelocationEntries(Document&, int32_t) {}
void ShowDebugView(Document&) {}
void ShowTlsView(Document&) {}

}  // namespace torv
