// ShowDirectoryView: from a data-directory index to its view.
#include "document/document.h"
#include "views/views.h"

namespace torv {

void ShowDirectoryView(Document& doc, int directory) {
  (void)doc;
  (void)directory;
}

bool FindManifest(const Document& doc) {
  (void)doc;
  return false;
}

}  // namespace torv
