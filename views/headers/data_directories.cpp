#include "document/document.h"
#include "views/views.h"

namespace torv {

void ShowDataDirectories(Document& doc) { (void)doc; }

}  // namespace torv
