#include "document/document.h"
#include "views/views.h"

namespace torv {

void ShowSectionHeaders(Document& doc) { (void)doc; }

std::optional<DumpRegion> SectionDumpRegion(const Document& doc, int32_t upperIndex) {
  (void)doc;
  (void)upperIndex;
  return std::nullopt;
}

void ShowSectionDetail(Document& doc, int32_t upperIndex) {
  (void)doc;
  (void)upperIndex;
}

}  // namespace torv
