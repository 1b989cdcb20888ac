// .NET views: not built yet.
#include "document/document.h"
#include "views/views.h"

namespace torv {

void ShowDotNetView(Document&) {}
void ShowDotNetRow(Document&, int32_t) {}
std::optional<DumpRegion> DotNetDumpRegion(const Document&, int32_t) { return std::nullopt; }

}  // namespace torv
