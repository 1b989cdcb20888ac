#include "document/document.h"
#include "views/views.h"

namespace torv {

void ShowOptionalHeader(Document& doc) { (void)doc; }

}  // namespace torv
