// Certificate view: not built yet.
#include "document/document.h"
#include "views/views.h"

namespace torv {

void ShowCertificateView(Document&) {}

}  // namespace torv
