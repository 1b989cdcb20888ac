#include "document/document.h"
#include "views/views.h"

namespace torv {

void ShowFileHeader(Document& doc) { (void)doc; }

}  // namespace torv
