#include "document/document.h"
#include "views/views.h"

namespace torv {

void ShowRichHeader(Document& doc) { (void)doc; }

}  // namespace torv
