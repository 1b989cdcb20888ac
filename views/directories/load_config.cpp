// Load configuration view and its tables: not built yet.
#include "document/document.h"
#include "views/views.h"

namespace torv {

void ShowLoadConfigView(Document&) {}

}  // namespace torv
