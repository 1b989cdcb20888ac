// Export view: not built yet.
#include "document/document.h"
#include "views/views.h"

namespace torv {

void ShowExportView(Document&) {}

}  // namespace torv
