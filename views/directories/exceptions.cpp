// Exception and unwind view: not built yet.
#include "document/document.h"
#include "views/views.h"

namespace torv {

void ShowExceptionView(Document&) {}
void ShowUnwindInfo(Document&, int32_t) {}

}  // namespace torv
