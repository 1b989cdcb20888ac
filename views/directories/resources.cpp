// Resource views: not built yet.
#include "document/document.h"
#include "views/views.h"

namespace torv {

void ShowResourceView(Document&) {}
void ShowResourceType(Document&, std::u16string_view) {}
void ShowResourceEntry(Document&, int32_t) {}
std::optional<DumpRegion> ResourceDumpRegion(const Document&, int32_t) { return std::nullopt; }
bool FindManifest(const Document&) { return false; }
void ShowManifest(Document&) {}

}  // namespace torv
